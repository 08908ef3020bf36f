/*
 * Table-driven checks of FlagSet. parseArgs registers four options over a fresh Parsed, whose
 * fields hold the defaults, and returns the outcome, problem, targets and rest; each case compares
 * these, the targets only when parsing succeeded. A second test pins the exact usage text.
 */
#include "base/flags.h"

#include <gtest/gtest.h>

namespace zerin {
namespace {

struct Parsed {
  FlagSet::Outcome outcome;
  std::string dir, root, problem;
  bool serve = false;
  // 120 is the integer default, so every case that does not set -timeout expects 120.
  int64_t timeout = 120;
  std::vector<std::string> rest;
};

Parsed parseArgs(std::vector<std::string> args) {
  Parsed p;
  // Set before registration, since text() records the target's current value as its default.
  p.dir = "/opt/zerin";
  FlagSet flags("zerin");
  flags.text("base-dir", &p.dir, "application directory");
  flags.text("data-root", &p.root, "data root");
  flags.boolean("serve-only", &p.serve, "start API/UI server without native window");
  flags.integer("timeout", &p.timeout, "timeout seconds");
  p.outcome = flags.parse(args);
  p.problem = flags.problem();
  p.rest = flags.rest();
  return p;
}

TEST(Flags, Parse) {
  using O = FlagSet::Outcome;
  // The rows cover the edge rules: "-" alone and "--" end the options, a switch never consumes the
  // next argument, a text option takes "-x" as its value, and "--help" returns before the
  // undefined "-nope" is reached.
  struct Case {
    std::vector<std::string> args;
    O outcome;
    std::string dir, root;
    bool serve;
    int64_t timeout;
    std::string problem;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, O::kOk, "/opt/zerin", "", false, 120, "", {}},
      {{"-base-dir", "d", "--data-root=r"}, O::kOk, "d", "r", false, 120, "", {}},
      {{"--base-dir=", "-serve-only"}, O::kOk, "", "", true, 120, "", {}},
      {{"-serve-only=false"}, O::kOk, "/opt/zerin", "", false, 120, "", {}},
      {{"-serve-only=T", "-timeout=7"}, O::kOk, "/opt/zerin", "", true, 7, "", {}},
      {{"-serve-only", "x", "-data-root=r"}, O::kOk, "/opt/zerin", "", true, 120, "", {"x", "-data-root=r"}},
      {{"--", "-serve-only"}, O::kOk, "/opt/zerin", "", false, 120, "", {"-serve-only"}},
      {{"-", "-serve-only"}, O::kOk, "/opt/zerin", "", false, 120, "", {"-", "-serve-only"}},
      {{"-data-root", "-x"}, O::kOk, "/opt/zerin", "-x", false, 120, "", {}},
      {{"-h"}, O::kHelp, "/opt/zerin", "", false, 120, "", {}},
      {{"--help", "-nope"}, O::kHelp, "/opt/zerin", "", false, 120, "", {}},
      {{"-nope"}, O::kError, "/opt/zerin", "", false, 120, "flag provided but not defined: -nope", {}},
      {{"-data-root"}, O::kError, "/opt/zerin", "", false, 120, "flag needs an argument: -data-root", {}},
      {{"-serve-only=yes"}, O::kError, "/opt/zerin", "", false, 120,
       "invalid boolean value \"yes\" for -serve-only: parse error", {}},
      {{"-timeout=1.5"}, O::kError, "/opt/zerin", "", false, 120,
       "invalid value \"1.5\" for flag -timeout: parse error", {}},
      {{"---x"}, O::kError, "/opt/zerin", "", false, 120, "bad flag syntax: ---x", {}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    Parsed p = parseArgs(c.args);
    EXPECT_EQ(p.outcome, c.outcome);
    EXPECT_EQ(p.problem, c.problem);
    // Targets are compared only on kOk; for kHelp and kError the outcome and problem text are the
    // whole expectation.
    if (c.outcome != O::kOk) continue;
    EXPECT_EQ(p.dir, c.dir);
    EXPECT_EQ(p.root, c.root);
    EXPECT_EQ(p.serve, c.serve);
    EXPECT_EQ(p.timeout, c.timeout);
    EXPECT_EQ(p.rest, c.rest);
  }
}

TEST(Flags, UsageListsEveryOptionWithItsDefault) {
  std::string dir = "/opt/zerin", root;
  bool serve = false;
  FlagSet flags("zerin");
  flags.text("base-dir", &dir, "application directory");
  flags.text("data-root", &root, "data root");
  flags.boolean("serve-only", &serve, "start API/UI server without native window");
  // data-root shows no default because it is empty, serve-only none because it is false, and
  // base-dir's text default is quoted.
  EXPECT_EQ(flags.usage(),
            "Usage of zerin:\n"
            "  -base-dir string\n    \tapplication directory (default \"/opt/zerin\")\n"
            "  -data-root string\n    \tdata root\n"
            "  -serve-only\n    \tstart API/UI server without native window\n");
}

}  // namespace
}  // namespace zerin
