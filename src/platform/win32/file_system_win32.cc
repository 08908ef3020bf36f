// The file system on Windows: the W functions of kernel32, with paths converted from UTF-8 at this
// edge. Files are opened with every sharing mode another reader or the replace step may need
// (read, write and delete), so that an open reader never stops a save from replacing the file.
//
// Permission bits have no counterpart here: a new file or directory takes the access rules of the
// directory it is created in, which below the user's profile already admit only that user. The
// `mode` arguments are accepted and not applied.

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <thread>

#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/win32/system_win32.h"

namespace zerin::platform {
namespace {

using win32::Handle;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(const OpenFile& f) { return reinterpret_cast<HANDLE>(f.handle); }

OpenFile openFileOf(HANDLE h, const std::string& path) {
  return OpenFile{reinterpret_cast<std::intptr_t>(h), path};
}

uint32_t randomNumber() {
  thread_local std::mt19937 gen(std::random_device{}());
  return static_cast<uint32_t>(gen());
}

// Windows counts file times in 100 ns steps from 1601-01-01 UTC.
SystemTime timeOf(const FILETIME& ft) {
  constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  const auto since =
      std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>(ticks - kUnixEpochIn100ns);
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(since));
}

Error notRegular(const std::string& path) {
  return Error("open " + path + ": not a regular file", ErrorKind::kIO);
}

// A file on disk that is neither a directory nor a reparse point (the handle was opened without
// following one).
bool isRegular(HANDLE h) {
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

Result<FileInfo> infoOfHandle(HANDLE h, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION bhfi;
  if (!GetFileInformationByHandle(h, &bhfi)) return fail(win32::lastError("stat " + path));
  FileInfo out;
  out.directory = (bhfi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.regular = !out.directory && GetFileType(h) == FILE_TYPE_DISK;
  out.size = (static_cast<uint64_t>(bhfi.nFileSizeHigh) << 32) | bhfi.nFileSizeLow;
  out.modTime = timeOf(bhfi.ftLastWriteTime);
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    out.changeTime =
        timeOf(FILETIME{basic.ChangeTime.LowPart, static_cast<DWORD>(basic.ChangeTime.HighPart)});
  }
  out.device = bhfi.dwVolumeSerialNumber;
  out.node = (static_cast<uint64_t>(bhfi.nFileIndexHigh) << 32) | bhfi.nFileIndexLow;
  return out;
}

// Opens `path` for `access`. Directories open too (backup semantics), so that their attributes
// can be read; reparse points are followed to what they name.
Result<Handle> openPath(const std::string& path, DWORD access, DWORD disposition,
                        const std::string& context) {
  auto wide = win32::toWide(path);
  if (!wide) return fail(win32::badPathError(context + " " + path));
  HANDLE h = CreateFileW(wide->c_str(), access, kShareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win32::lastError(context + " " + path));
  return Handle(h);
}

Status writeAll(HANDLE h, const char* p, size_t n, const std::string& path) {
  while (n > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) return fail(win32::lastError("write " + path));
    p += written;
    n -= written;
  }
  return {};
}

// A read from the current position; 0 at the end of the file.
Result<size_t> readSome(HANDLE h, char* buf, size_t n, const std::string& path) {
  DWORD got = 0;
  DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  if (!ReadFile(h, buf, chunk, &got, nullptr)) {
    DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return size_t{0};
    return fail(win32::systemError("read " + path, err));
  }
  return static_cast<size_t>(got);
}

bool isDirectory(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// "\\?\C:\x" and "\\?\UNC\srv\x" as GetFinalPathNameByHandleW gives them, in their usual spelling.
std::wstring withoutLongPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

FileSystem& realFileSystem() {
  static OsFileSystem fs;
  return fs;
}

Status OsFileSystem::makeDirs(const std::string& dir, unsigned mode) {
  auto wide = win32::toWide(dir);
  if (!wide) return fail(win32::badPathError("mkdir " + dir));
  DWORD attrs = GetFileAttributesW(wide->c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return fail(fromErrno("mkdir " + dir, ENOTDIR));
  }
  std::string parent = dirName(dir);
  if (parent != dir && parent != "." && !parent.empty()) ZERIN_TRY(makeDirs(parent, mode));
  if (!CreateDirectoryW(wide->c_str(), nullptr)) {
    DWORD err = GetLastError();
    // Another task may have made it in the meantime.
    if (err == ERROR_ALREADY_EXISTS && isDirectory(*wide)) return {};
    return fail(win32::systemError("mkdir " + dir, err));
  }
  return {};
}

Result<FileInfo> OsFileSystem::info(const std::string& path) {
  ZERIN_TRY_ASSIGN(Handle h, openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, "stat"));
  return infoOfHandle(h.get(), path);
}

Result<FileInfo> OsFileSystem::linkInfo(const std::string& path) {
  auto wide = win32::toWide(path);
  if (!wide) return fail(win32::badPathError("stat " + path));
  // The path's own reparse point is opened instead of followed, so that it shows as what it is.
  HANDLE h = CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win32::lastError("stat " + path));
  Handle owned(h);
  ZERIN_TRY_ASSIGN(FileInfo out, infoOfHandle(owned.get(), path));
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(owned.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    out.directory = out.regular = false;
  }
  return out;
}

Result<std::vector<std::string>> OsFileSystem::listDir(const std::string& dir) {
  auto pattern = win32::toWide(joinPath(dir, "*"));
  if (!pattern) return fail(win32::badPathError("open " + dir));
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern->c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return fail(win32::lastError("open " + dir));
  std::vector<std::string> names;
  do {
    std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::fromWide(name));
  } while (FindNextFileW(find, &found));
  DWORD err = GetLastError();
  FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return fail(win32::systemError("readdirent " + dir, err));
  return names;
}

Result<std::string> OsFileSystem::readFile(const std::string& path, size_t limit, Accept accept) {
  ZERIN_TRY_ASSIGN(OpenFile f, OsFileSystem::openRead(path, accept));
  Handle owned(handleOf(f));
  LARGE_INTEGER size{};
  size_t hint = GetFileSizeEx(owned.get(), &size) && size.QuadPart > 0
                    ? static_cast<size_t>(size.QuadPart)
                    : 0;
  // One byte beyond the size hint, so that a file of exactly that size needs no second buffer.
  std::string out(std::min(hint + 1, limit), '\0');
  size_t used = 0;
  while (used < limit) {
    if (used == out.size()) out.resize(std::min(out.size() * 2 + 65536, limit));
    ZERIN_TRY_ASSIGN(size_t got, readSome(owned.get(), out.data() + used, out.size() - used, path));
    if (got == 0) break;
    used += got;
  }
  out.resize(used);
  return out;
}

Result<std::string> OsFileSystem::realPath(const std::string& path) {
  ZERIN_TRY_ASSIGN(Handle h, openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, "resolve"));
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED);
    if (n == 0) return fail(win32::lastError("resolve " + path));
    if (n < buf.size()) {
      buf.resize(n);
      return win32::fromWide(withoutLongPrefix(buf));
    }
    buf.resize(n);
  }
}

Result<OpenFile> OsFileSystem::openRead(const std::string& path, Accept accept) {
  auto wide = win32::toWide(path);
  if (!wide) return fail(win32::badPathError("open " + path));
  // For kRegular the path's own reparse point (a symbolic link, a junction) is opened instead of
  // followed, and a directory opens too, so that both can be seen and refused below.
  const DWORD flags = accept == Accept::kRegular
                          ? FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS
                          : FILE_ATTRIBUTE_NORMAL;
  HANDLE h =
      CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win32::lastError("open " + path));
  if (accept == Accept::kRegular && !isRegular(h)) {
    CloseHandle(h);
    return fail(notRegular(path));
  }
  return openFileOf(h, path);
}

Result<std::string> OsFileSystem::renameUnique(const std::string& source, const std::string& dir,
                                               std::string_view prefix, std::string_view suffix) {
  const std::string pattern = joinPath(dir, std::string(prefix) + "*" + std::string(suffix));
  auto from = win32::toWide(source);
  if (!from) return fail(win32::badPathError("rename " + source + " " + pattern));
  DWORD err = ERROR_ALREADY_EXISTS;
  for (int i = 0; i < 10000 && (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS); ++i) {
    std::string target =
        joinPath(dir, std::string(prefix) + std::to_string(randomNumber()) + std::string(suffix));
    auto to = win32::toWide(target);
    if (!to) return fail(win32::badPathError("rename " + source + " " + pattern));
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that exists.
    if (MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_WRITE_THROUGH)) return target;
    err = GetLastError();
  }
  return fail(win32::systemError("rename " + source + " " + pattern, err));
}

Result<FileInfo> OsFileSystem::info(const OpenFile& f) { return infoOfHandle(handleOf(f), f.path); }

Result<size_t> OsFileSystem::readAt(const OpenFile& f, uint64_t offset, char* buf, size_t n) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  if (!ReadFile(handleOf(f), buf, chunk, &got, &at)) {
    DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF) return size_t{0};
    return fail(win32::systemError("read " + f.path, err));
  }
  return static_cast<size_t>(got);
}

Result<OpenFile> OsFileSystem::createUnique(const std::string& dir, std::string_view prefix,
                                            std::string_view suffix, unsigned) {
  const std::string pattern = std::string(prefix) + "*" + std::string(suffix);
  for (int i = 0; i < 10000; ++i) {
    std::string path =
        joinPath(dir, std::string(prefix) + std::to_string(randomNumber()) + std::string(suffix));
    auto wide = win32::toWide(path);
    if (!wide) return fail(win32::badPathError("open " + joinPath(dir, pattern)));
    HANDLE h = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return openFileOf(h, path);
    DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
      return fail(win32::systemError("open " + joinPath(dir, pattern), err));
    }
  }
  return fail(win32::systemError("open " + joinPath(dir, pattern), ERROR_FILE_EXISTS));
}

Result<OpenFile> OsFileSystem::createFile(const std::string& path, unsigned) {
  auto wide = win32::toWide(path);
  if (!wide) return fail(win32::badPathError("open " + path));
  // OPEN_ALWAYS and an explicit truncation rather than CREATE_ALWAYS, which refuses a file that
  // carries the hidden or system attribute.
  HANDLE h = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win32::lastError("open " + path));
  if (!SetEndOfFile(h)) {
    Error e = win32::lastError("open " + path);
    CloseHandle(h);
    return fail(e);
  }
  return openFileOf(h, path);
}

Status OsFileSystem::chmod(const OpenFile&, unsigned) { return {}; }

Status OsFileSystem::write(const OpenFile& f, std::string_view data) {
  return writeAll(handleOf(f), data.data(), data.size(), f.path);
}

Status OsFileSystem::copy(const OpenFile& from, const OpenFile& to) {
  std::string buf(1 << 16, '\0');
  for (;;) {
    ZERIN_TRY_ASSIGN(size_t got, readSome(handleOf(from), buf.data(), buf.size(), from.path));
    if (got == 0) return {};
    ZERIN_TRY(writeAll(handleOf(to), buf.data(), got, to.path));
  }
}

Status OsFileSystem::sync(const OpenFile& f) {
  if (!FlushFileBuffers(handleOf(f))) return fail(win32::lastError("sync " + f.path));
  return {};
}

Status OsFileSystem::close(const OpenFile& f) {
  if (!CloseHandle(handleOf(f))) return fail(win32::lastError("close " + f.path));
  return {};
}

Status OsFileSystem::remove(const std::string& path) {
  auto wide = win32::toWide(path);
  if (!wide) return fail(win32::badPathError("remove " + path));
  if (!DeleteFileW(wide->c_str())) return fail(win32::lastError("remove " + path));
  return {};
}

// Any open handle keeps the file: the removal opens it sharing nothing, which fails while another
// handle is open, and deletes it when that handle closes.
Result<OpenFile> OsFileSystem::markInUse(const std::string& path) {
  auto wide = win32::toWide(path);
  if (!wide) return fail(win32::badPathError("open " + path));
  HANDLE h = CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win32::lastError("open " + path));
  return openFileOf(h, path);
}

Result<bool> OsFileSystem::removeUnlessInUse(const std::string& path) {
  auto wide = win32::toWide(path);
  if (!wide) return fail(win32::badPathError("open " + path));
  HANDLE h = CreateFileW(wide->c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION) return false;
    return fail(win32::systemError("open " + path, err));
  }
  if (!CloseHandle(h)) return fail(win32::lastError("remove " + path));
  return true;
}

void OsFileSystem::pause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// The move is made with MOVEFILE_WRITE_THROUGH, which returns only when the new name is on disk;
// a directory has no flush of its own that an ordinary user may call.
Status OsFileSystem::syncDir(const std::string&) { return {}; }

}  // namespace zerin::platform
