#pragma once
// Test doubles of the host's tests: a window placement whose answers the test sets, and an
// environment variable set for one test.

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window_placement.h"

namespace zerin::host::testing {

using platform::ScreenRect;

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

// A window whose answers the test sets; any thread may read it.
class FakeWindow : public platform::WindowPlacement {
 public:
  struct Answers {
    bool minimised = false;
    bool maximised = false;
    std::optional<platform::NormalPlacement> placement;
    std::optional<ScreenRect> rect;
  };

  void answer(const Answers& a) {
    std::lock_guard lock(mu_);
    a_ = a;
  }
  // A normal window with outer rectangle `r`.
  void normalAt(const ScreenRect& r) {
    answer({false, false, platform::NormalPlacement{false, r}, r});
  }

  bool minimised() const override { return locked().minimised; }
  bool maximised() const override { return locked().maximised; }
  std::optional<platform::NormalPlacement> placement() const override { return locked().placement; }
  std::optional<ScreenRect> windowRect() const override { return locked().rect; }
  void show(platform::ShowCommand) override {}
  void setWindowRect(const ScreenRect&) override {}
  void settle(std::chrono::milliseconds) override {}

 private:
  Answers locked() const {
    std::lock_guard lock(mu_);
    return a_;
  }
  mutable std::mutex mu_;
  Answers a_;
};

}  // namespace zerin::host::testing
