/*
 * Turns the worker's arguments into Options and an output path, runs the lookup once with Run,
 * writes the Result as an indented JSON report and then picks the exit code. parseCommandLine
 * checks each option name against kFlags, which also drives usage(), and setFlag stores the value;
 * the real defaults are set in parseCommandLine itself. workerMain runs the steps in this order:
 * parse, require --output, fill a data path for the name, force Visible off, run, write the
 * report, and only then print the run's error.
 */
#include "liveprobe/worker.h"

#include <charconv>

#include "base/text.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/user_dirs.h"

namespace zerin::liveprobe {
namespace {

// One row of the option table. findFlag only checks that a name is present, and usage() prints the
// rows. The defaults here are only printed, so changing a default means changing parseCommandLine
// as well.
struct Flag {
  std::string_view name;
  std::string_view kind;  // "string" or "int"
  std::string_view defaultValue;
  std::string_view help;
};

// In the order the summary lists them.
constexpr Flag kFlags[] = {
    {"data-path", "string", "", "isolated WebView2 data path"},
    {"job", "string", "", "expected job"},
    {"name", "string", "", "exact character name"},
    {"output", "string", "", "required JSON report path"},
    {"profile-url", "string", "", "optional exact official profile URL"},
    {"race", "string", "2", "official race filter"},
    {"race-name", "string", "마족", "race name"},
    {"server", "string", "트리니엘", "server name"},
    {"server-id", "string", "2003", "official server ID"},
    {"timeout", "int", "120", "timeout seconds"},
};

const Flag* findFlag(std::string_view name) {
  for (const Flag& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Accepts one optional leading '+', so "+30" gives 30. The end check rejects trailing text such as
// "30s", and an empty string or a lone "+" is rejected. A value beyond int64 makes from_chars
// report out of range, which also fails.
bool parseInt(std::string_view s, int64_t& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// The run's error may carry text from the page; the caller reads it as one line.
std::string oneLine(std::string text) {
  // Each CR and LF becomes one space, so "a\r\nb" becomes "a  b".
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Exit code 2, with the full option summary appended after the message.
CommandLineExit malformed(const std::string& message) { return {2, message + "\n" + usage()}; }

// The name is known here because findFlag has already accepted it. A repeated flag overwrites the
// earlier value. Only timeout can fail, and output goes to the CommandLine rather than to Options.
Status setFlag(CommandLine& cl, std::string_view name, std::string_view value) {
  Options& o = cl.options;
  std::string v(value);
  if (name == "name")
    o.Name = v;
  else if (name == "job")
    o.Job = v;
  else if (name == "server")
    o.Server = v;
  else if (name == "server-id")
    o.ServerID = v;
  else if (name == "race")
    o.Race = v;
  else if (name == "race-name")
    o.RaceName = v;
  else if (name == "profile-url")
    o.ProfileURL = v;
  else if (name == "data-path")
    o.DataPath = v;
  else if (name == "output")
    cl.output = v;
  else if (name == "timeout") {
    if (!parseInt(value, o.TimeoutSeconds)) {
      return fail("invalid value " + quote(value) + " for flag -" + std::string(name) +
                  ": parse error");
    }
  }
  return {};
}

}  // namespace

// Each flag prints as "  -name kind" and then "    \thelp" on its own line. A non-empty default is
// appended: quoted for strings and bare for ints, as in " (default 120)".
std::string usage() {
  std::string out = "Usage of kestral:\n";
  for (const Flag& f : kFlags) {
    out +=
        "  -" + std::string(f.name) + " " + std::string(f.kind) + "\n    \t" + std::string(f.help);
    if (!f.defaultValue.empty()) {
      out += f.kind == "string" ? " (default " + quote(f.defaultValue) + ")"
                                : " (default " + std::string(f.defaultValue) + ")";
    }
    out += "\n";
  }
  return out;
}

std::variant<CommandLine, CommandLineExit> parseCommandLine(std::span<const std::string> args) {
  CommandLine cl;
  cl.options.Server = "트리니엘";
  cl.options.ServerID = "2003";
  cl.options.Race = "2";
  cl.options.RaceName = "마족";
  cl.options.TimeoutSeconds = 120;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" or any argument without a leading dash ends option parsing, and the remaining
    // arguments are ignored.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the options
    std::string_view body = arg.substr(dashes);
    // Rejects forms such as "---x", "-=v" and "--=v".
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return malformed("bad flag syntax: " + std::string(arg));
    }
    // The split happens at the first '=', so "-name=a=b" sets name to "a=b".
    size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    // Help is checked before the table lookup, so "-h" or "--help=x" prints usage with exit code
    // 0.
    if (name == "help" || name == "h") return CommandLineExit{0, usage()};
    if (!findFlag(name)) return malformed("flag provided but not defined: -" + std::string(name));
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = body.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even when it starts with a dash, so "-name -job"
      // sets name to "-job".
      value = args[++i];
    } else {
      return malformed("flag needs an argument: -" + std::string(name));
    }
    if (auto set = setFlag(cl, name, value); !set) return malformed(set.error().text());
  }
  return cl;
}

std::string defaultDataPath(std::string_view name) {
  // The name is one directory level; separators or dot names would lead elsewhere, so those
  // characters are replaced.
  std::string level(name);
  for (char& c : level) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  // Example: a name of "a/b" becomes "a_b", and a name of ".." becomes "_".
  if (level == "." || level == "..") level = "_";
  return platform::joinPath(platform::joinPath(platform::tempDir(), "ZERIN-KESTRAL"), level);
}

int writeReport(const Result& report, const std::string& output, std::ostream& err) {
  std::string bytes;
  try {
    bytes = json::writeRecord(report, json::Style::kIndented);
    // The encoder's output gets a trailing newline. Any exception from encoding maps to exit code
    // 3.
    bytes += "\n";
  } catch (const std::exception& e) {
    err << "encode report: " << e.what() << "\n";
    return 3;
  }
  platform::FileSystem& fs = platform::realFileSystem();
  // The report's parent directories are created with mode 0700 before the file is written.
  if (auto made = fs.makeDirs(platform::dirName(output), 0700); !made) {
    err << made.error().text() << "\n";
    return 4;
  }
  // Replaced whole: a reader never sees half a report, and an older one is gone entirely.
  if (auto written = platform::atomicWrite(fs, output, bytes, 0600, "report"); !written) {
    err << written.error().text() << "\n";
    return 5;
  }
  return 0;
}

int workerMain(std::span<const std::string> args, std::ostream& err) {
  auto parsed = parseCommandLine(args);
  if (auto* exit = std::get_if<CommandLineExit>(&parsed)) {
    err << exit->text;
    return exit->exitCode;
  }
  CommandLine& cl = std::get<CommandLine>(parsed);
  // This check runs after parsing and prints no usage text.
  if (cl.output.empty()) {
    err << "--output is required\n";
    return 2;
  }
  // With no data path given, each character name gets its own directory under the temp dir.
  if (cl.options.DataPath.empty()) cl.options.DataPath = defaultDataPath(cl.options.Name);
  cl.options.Visible = false;

  RunOutcome outcome = Run(cl.options);
  // A failure to write the report returns 3, 4 or 5, and that takes precedence over the lookup's
  // result.
  if (int code = writeReport(outcome.report, cl.output, err); code != 0) return code;
  if (!outcome.error && outcome.report.OK) return 0;
  // A report that is not OK but has no run error exits 1 without printing anything.
  if (outcome.error) err << oneLine(outcome.error->text()) << "\n";
  return 1;
}

}  // namespace zerin::liveprobe
