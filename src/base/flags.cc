/*
 * Binds option names to typed targets: each registration stores the target pointer, its kind and a
 * default text read from the target's current value. parse walks the arguments, splitting
 * "name=value" or taking the next argument, and set converts the value by kind into the target.
 * The first failure stores its message in problem_ and stops, leaving the targets of earlier
 * options already written.
 */
#include "base/flags.h"

#include <charconv>

#include "base/text.h"

namespace zerin {

bool parseBool(std::string_view t, bool& out) {
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") {
    out = true;
    return true;
  }
  if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") {
    out = false;
    return true;
  }
  return false;
}

void FlagSet::text(std::string name, std::string* target, std::string help) {
  flags_[std::move(name)] = Flag{Kind::kText, target, std::move(help), *target};
}

void FlagSet::integer(std::string name, int64_t* target, std::string help) {
  // A zero default leaves the text empty, so usage prints no default; 7 prints "(default 7)".
  std::string def = *target == 0 ? "" : std::to_string(*target);
  flags_[std::move(name)] = Flag{Kind::kInteger, target, std::move(help), def};
}

void FlagSet::boolean(std::string name, bool* target, std::string help) {
  flags_[std::move(name)] = Flag{Kind::kBoolean, target, std::move(help), *target ? "true" : ""};
}

bool FlagSet::set(const std::string& name, Flag& flag, const std::string& value) {
  switch (flag.kind) {
    case Kind::kText:
      *static_cast<std::string*>(flag.target) = value;
      return true;
    case Kind::kInteger: {
      int64_t v = 0;
      std::string_view s = value;
      // from_chars refuses a leading '+', so it is dropped first: "+7" gives 7, while a bare "+"
      // becomes empty and fails below.
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      // Only a complete, in-range integer passes: for "1.5" parsing stops at '.', so end falls
      // short of the text's end.
      if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
        problem_ = "invalid value " + quote(value) + " for flag -" + name + ": parse error";
        return false;
      }
      *static_cast<int64_t*>(flag.target) = v;
      return true;
    }
    case Kind::kBoolean: {
      bool b;
      if (!parseBool(value, b)) {
        problem_ = "invalid boolean value " + quote(value) + " for -" + name + ": parse error";
        return false;
      }
      *static_cast<bool*>(flag.target) = b;
      return true;
    }
  }
  return false;
}

FlagSet::Outcome FlagSet::parse(std::span<const std::string> args) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or an argument without a leading dash ends the options and stays in rest.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {
      ++i;  // "--" ends the options and is consumed
      break;
    }
    std::string name = arg.substr(dashes);
    // "---x" leaves the name "-x" and "-=v" the name "=v"; both are refused.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      problem_ = "bad flag syntax: " + arg;
      return Outcome::kError;
    }
    std::string value;
    bool hasValue = false;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // Help is reported only when no option named h or help is registered, and only once parsing
      // reaches that argument.
      if (name == "h" || name == "help") return Outcome::kHelp;
      problem_ = "flag provided but not defined: -" + name;
      return Outcome::kError;
    }
    Flag& flag = it->second;
    // A switch never takes the next argument as its value: in "-serve-only x", x ends the options.
    if (flag.kind == Kind::kBoolean && !hasValue) {
      value = "true";
      hasValue = true;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        problem_ = "flag needs an argument: -" + name;
        return Outcome::kError;
      }
      // The next argument is taken even when it begins with a dash, so "-data-root -x" sets the
      // value "-x".
      value = args[++i];
    }
    if (!set(name, flag, value)) return Outcome::kError;
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Outcome::kOk;
}

std::string FlagSet::usage() const {
  std::string out = "Usage of " + program_ + ":\n";
  for (const auto& [name, flag] : flags_) {
    out += "  -" + name;
    if (flag.kind == Kind::kText) out += " string";
    if (flag.kind == Kind::kInteger) out += " int";
    out += "\n    \t" + flag.help;
    if (!flag.defaultText.empty()) {
      out += flag.kind == Kind::kText ? " (default " + quote(flag.defaultText) + ")"
                                      : " (default " + flag.defaultText + ")";
    }
    out += "\n";
  }
  return out;
}

}  // namespace zerin
