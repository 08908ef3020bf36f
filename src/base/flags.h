#pragma once
// Command-line options in the familiar single-or-double-dash style: "-name value", "-name=value",
// "--name=value"; a switch is "-name" or "-name=true|false" (also 1/0, t/f, T/F, TRUE/FALSE,
// True/False). Parsing stops at the first argument that is not an option, or after "--".

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zerin {

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // Registers an option bound to `target`, which holds the default and receives the value.
  void text(std::string name, std::string* target, std::string help);
  void integer(std::string name, int64_t* target, std::string help);
  void boolean(std::string name, bool* target, std::string help);

  enum class Outcome { kOk, kHelp, kError };
  // Parses `args` (without the program name). kHelp for -h/-help; kError with the problem in
  // `problem()`. Arguments left after the options are in `rest()`.
  Outcome parse(std::span<const std::string> args);
  const std::string& problem() const { return problem_; }
  const std::vector<std::string>& rest() const { return rest_; }

  // "Usage of PROGRAM:" and one entry per option in name order, with its value kind, help text
  // and default where that is not empty, zero or false.
  std::string usage() const;

 private:
  enum class Kind { kText, kInteger, kBoolean };
  struct Flag {
    Kind kind;
    void* target;
    std::string help;
    std::string defaultText;
  };
  bool set(const std::string& name, Flag& flag, const std::string& value);

  std::string program_;
  std::map<std::string, Flag> flags_;
  std::string problem_;
  std::vector<std::string> rest_;
};

// Parses a switch value; false when `text` is not one of the accepted spellings.
bool parseBool(std::string_view text, bool& out);

}  // namespace zerin
