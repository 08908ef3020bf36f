/*
 * One table, kFlags, drives the writing, the reading and the usage text of the worker's options.
 * parseCommandLine fills each option with its table default. It then walks the arguments and sets
 * each flag it finds by name. On any error it returns a CommandLineExit with code 2 and the usage
 * text. formatCommandLine walks the same table in order, so what it writes parses back to the same
 * values.
 */
#include "lookup/contract/command_line.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/text.h"

namespace zerin::lookup {
namespace {

// A row of kFlags: the option name without dashes, the member it fills, and the default and help
// that usage prints.
struct WorkerFlag {
  std::string_view name;
  std::string CommandLine::*text;  // the text field it sets; null for the integer timeout
  std::string_view defaultValue;
  std::string_view help;
};

// In the order the host passes them.
constexpr WorkerFlag kFlags[] = {
    {"name", &CommandLine::name, "", "exact character name"},
    {"job", &CommandLine::job, "", "expected job"},
    {"server", &CommandLine::server, "트리니엘", "server name"},
    {"server-id", &CommandLine::serverId, "2003", "official server ID"},
    {"race", &CommandLine::race, "2", "official race filter"},
    {"race-name", &CommandLine::raceName, "마족", "race name"},
    {"data-path", &CommandLine::dataPath, "", "isolated WebView2 data path"},
    {"output", &CommandLine::output, "", "required JSON report path"},
    {"timeout", nullptr, "120", "timeout seconds"},
    {"profile-url", &CommandLine::profileUrl, "", "optional exact official profile URL"},
};

const WorkerFlag* findFlag(std::string_view name) {
  for (const WorkerFlag& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Takes an optional leading '+' or '-' and nothing after the digits: "+30" gives 30, while "1.5",
// a lone "+" and values beyond int64_t fail.
bool parseInt(std::string_view s, int64_t& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Text flags take any value, empty included. Only the integer timeout can fail: "abc" gives
// "invalid value "abc" for flag -timeout: parse error".
Status set(CommandLine& cl, const WorkerFlag& flag, std::string_view value) {
  if (flag.text != nullptr) {
    cl.*flag.text = std::string(value);
    return {};
  }
  if (!parseInt(value, cl.timeoutSeconds)) {
    return fail("invalid value " + quote(value) + " for flag -" + std::string(flag.name) +
                ": parse error");
  }
  return {};
}

// Exit code 2, with the message on its own line followed by the whole usage text.
CommandLineExit malformed(const std::string& message) { return {2, message + "\n" + usage()}; }

}  // namespace

std::vector<std::string> formatCommandLine(const CommandLine& cl) {
  std::vector<std::string> args;
  for (const WorkerFlag& f : kFlags) {
    std::string value = f.text ? cl.*f.text : std::to_string(cl.timeoutSeconds);
    // Only profile-url is dropped when empty; an empty job or name is still passed, as "--job=".
    if (f.name == "profile-url" && value.empty()) continue;
    args.push_back("--" + std::string(f.name) + "=" + value);
  }
  return args;
}

std::string usage() {
  std::vector<const WorkerFlag*> sorted;
  for (const WorkerFlag& f : kFlags) sorted.push_back(&f);
  // Sorts pointers, so kFlags keeps its order. "race" sorts before "race-name" because a prefix
  // comes first.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::string out = "Usage of kestral:\n";
  for (const WorkerFlag* f : sorted) {
    const bool text = f->text != nullptr;
    out += "  -" + std::string(f->name) + (text ? " string" : " int") + "\n    \t" +
           std::string(f->help);
    // Text defaults are quoted and the integer is not, as in "(default 120)". An empty default
    // prints nothing.
    if (!f->defaultValue.empty()) {
      out += " (default " + (text ? quote(f->defaultValue) : std::string(f->defaultValue)) + ")";
    }
    out += "\n";
  }
  return out;
}

std::variant<CommandLine, CommandLineExit> parseCommandLine(std::span<const std::string> args) {
  CommandLine cl;
  for (const WorkerFlag& f : kFlags) (void)set(cl, f, f.defaultValue);
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A bare "-" or any argument not starting with '-' ends the options, and everything from it on
    // is ignored.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the options
    std::string_view body = arg.substr(dashes);
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return malformed("bad flag syntax: " + std::string(arg));
    }
    size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    // Checked before the table lookup, so "--help=x" also asks for help.
    if (name == "help" || name == "h") return CommandLineExit{0, usage()};
    const WorkerFlag* flag = findFlag(name);
    if (!flag) return malformed("flag provided but not defined: -" + std::string(name));
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = body.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even if it starts with '-'. A repeated flag keeps
      // its last value.
      value = args[++i];
    } else {
      return malformed("flag needs an argument: -" + std::string(name));
    }
    if (auto s = set(cl, *flag, value); !s) return malformed(s.error().text());
  }
  return cl;
}

}  // namespace zerin::lookup
