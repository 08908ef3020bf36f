/*
 * Creates directory chains and writes the report file through std::filesystem, giving each new
 * directory or file owner-only permissions as soon as it exists. Failures become Error values
 * whose message names the operation, the path and the system reason; a missing path or a
 * non-directory in the path is reported as kNotFound, and every other failure as kIO.
 */
#include "liveprobe/files.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace zerin::liveprobe {
namespace fs = std::filesystem;

namespace {

Error fsError(std::string_view op, const fs::path& p, std::error_code ec) {
  Error e(std::string(op) + " " + p.string() + ": " + ec.message(), ErrorKind::kIO);
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    e = Error(e.message(), ErrorKind::kNotFound);
  }
  return e;
}

}  // namespace

Status makeDirectories(const std::string& path) {
  // An empty path means the current directory.
  fs::path target = path.empty() ? fs::path(".") : fs::path(path);
  std::error_code ec;
  if (fs::is_directory(target, ec)) return {};
  fs::path built;
  // The path is rebuilt one component at a time, and each prefix that is not yet a directory is
  // created.
  for (const fs::path& part : target) {
    built /= part;
    if (fs::is_directory(built, ec)) continue;
    // A prefix that exists but is not a directory stops the walk with a not_a_directory error.
    if (fs::exists(built, ec)) {
      return fail(fsError("mkdir", built, std::make_error_code(std::errc::not_a_directory)));
    }
    // create_directory returns false without an error when the directory already exists, which is
    // not treated as a failure.
    if (!fs::create_directory(built, ec) && ec) return fail(fsError("mkdir", built, ec));
    // Tightened at once, before anything is put inside.
    fs::permissions(built, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return fail(fsError("chmod", built, ec));
  }
  return {};
}

Status writeOwnerOnlyFile(const std::string& path, std::string_view bytes) {
  std::error_code ec;
  // Existence is checked before opening, because opening creates the file; only a file created
  // here has its permissions changed.
  bool existed = fs::exists(path, ec);
  std::ofstream out;
  out.open(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(fsError("open", path, std::error_code(errno, std::generic_category())));
  if (!existed) {
    // Restricted while still empty, so the report is never readable by others.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
    if (ec) return fail(fsError("chmod", path, ec));
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return fail(fsError("write", path, std::error_code(errno, std::generic_category())));
  return {};
}

}  // namespace zerin::liveprobe
