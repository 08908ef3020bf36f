#pragma once
// Test support: a temporary directory with a lookup working root and the control directory of the
// stand-in worker program (built from stand_in_worker.cc beside this file), which ZERIN_KESTRAL
// points at.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "json/record.h"
#include "lookup/contract/report.h"

namespace zerin::lookup::testing {

// What one run of the stand-in saw, from its runs/<n> file.
struct StandInRun {
  long long pid = 0;
  long long start = 0;  // Unix nanoseconds
  long long end = 0;
  std::string cwd;
  std::string childEnv;
  std::string stdinState;
  std::vector<std::string> args;
  std::vector<long long> children;

  std::string arg(const std::string& name) const {
    for (const auto& a : args) {
      if (a.rfind("--" + name + "=", 0) == 0) return a.substr(name.size() + 3);
    }
    return "<missing>";
  }
};

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(control_);
    ::setenv("ZERIN_KESTRAL", ZERIN_STAND_IN_WORKER, 1);
    ::setenv("ZERIN_STAND_IN_DIR", control_.c_str(), 1);
    ::unsetenv("ZERIN_CI_PLAYNC_PROFILE_URL");
    ::unsetenv("ZERIN_CI_FORCE_FAIL_NAME");
  }
  void TearDown() override {
    ::unsetenv("ZERIN_KESTRAL");
    ::unsetenv("ZERIN_STAND_IN_DIR");
  }

  // plan-<suffix> (or plan when empty): settings lines, then the report if given.
  void plan(const std::string& suffix, const std::string& settings,
            const std::string* report = nullptr) {
    std::ofstream out(control_ + (suffix.empty() ? "/plan" : "/plan-" + suffix));
    out << settings;
    if (!settings.empty() && settings.back() != '\n') out << "\n";
    if (report) out << "report:\n" << *report;
  }
  void plan(const std::string& suffix, const std::string& settings, const std::string& report) {
    plan(suffix, settings, &report);
  }

  std::vector<StandInRun> runs() const {
    std::vector<StandInRun> out;
    for (int n = 1;; ++n) {
      std::ifstream in(control_ + "/runs/" + std::to_string(n));
      if (!in) break;
      StandInRun r;
      std::string line;
      while (std::getline(in, line)) {
        auto sp = line.find(' ');
        std::string key = line.substr(0, sp), value = line.substr(sp + 1);
        if (key == "pid") r.pid = std::stoll(value);
        if (key == "start") r.start = std::stoll(value);
        if (key == "end") r.end = std::stoll(value);
        if (key == "cwd") r.cwd = value;
        if (key == "env") r.childEnv = value;
        if (key == "stdin") r.stdinState = value;
        if (key == "arg") r.args.push_back(value);
        if (key == "child") r.children.push_back(std::stoll(value));
      }
      out.push_back(r);
    }
    return out;
  }

  // Whether a run has started and recorded its arguments (its file exists a moment before).
  bool started() const {
    auto seen = runs();
    return !seen.empty() && !seen[0].args.empty();
  }

  zerin::testing::ScratchDir scratch_;
  std::string dir_ = scratch_.path();
  std::string control_ = scratch_ / "control";
};

// Whether process `pid` exists and is not a zombie (POSIX systems with /proc).
inline bool running(long long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A successful report for `name` on 트리니엘 (2003).
inline Report goodReport(const std::string& name, const std::string& server = "트리니엘") {
  Report r;
  r.ok = true;
  r.state = "success";
  r.name = name;
  r.server = server;
  r.serverId = "2003";
  r.race = "2";
  r.raceName = "마족";
  r.job = "검성";
  r.jobSource = "official-network-or-dom";
  r.level = 45;
  r.itemLevel = 1320;
  r.combatPowerRaw = 123400;
  r.profileUrl = "https://aion2.plaync.com/ko-kr/characters/2003/abc123";
  r.generatedAt = "2026-01-02T03:04:05+09:00";
  return r;
}

inline std::string reportText(const Report& r) {
  return json::writeRecord(r, json::Style::kIndented) + "\n";
}

}  // namespace zerin::lookup::testing
