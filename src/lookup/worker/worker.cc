#include "lookup/worker/worker.h"

#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/user_dirs.h"

namespace zerin::lookup {
namespace {

// The run's error may carry text from the page; the caller reads it as one line.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

std::string defaultDataPath(std::string_view name) {
  // The name is one directory level; separators or dot names would lead elsewhere, so those
  // characters are replaced.
  std::string level(name);
  for (char& c : level) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  if (level == "." || level == "..") level = "_";
  return platform::joinPath(platform::joinPath(platform::tempDir(), "ZERIN-KESTRAL"), level);
}

int writeReport(const Report& report, const std::string& output, std::ostream& err) {
  std::string bytes;
  try {
    bytes = json::writeRecord(report, json::Style::kIndented);
    bytes += "\n";
  } catch (const std::exception& e) {
    err << "encode report: " << e.what() << "\n";
    return 3;
  }
  platform::FileSystem& fs = platform::realFileSystem();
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
  if (cl.output.empty()) {
    err << "--output is required\n";
    return 2;
  }
  if (cl.dataPath.empty()) cl.dataPath = defaultDataPath(cl.name);
  cl.visible = false;

  RunOutcome outcome = run(cl);
  if (int code = writeReport(outcome.report, cl.output, err); code != 0) return code;
  if (!outcome.error && outcome.report.ok) return 0;
  if (outcome.error) err << oneLine(outcome.error->text()) << "\n";
  return 1;
}

}  // namespace zerin::lookup
