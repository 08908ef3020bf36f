#pragma once
// The backup catalogue of one profile: plain copies of "data.json" in the profile's "backups"
// directory, each with a ".meta.json" sidecar describing it.
//
// A Manager is a small value built per request; it holds no lock and no open files, and its
// operations may run on any number of threads at once. create() reads "data.json" without the
// store's lock: the store only ever replaces that file whole, so a backup is always a complete
// document. Nothing here deletes or changes an existing backup; two backups with the same label
// taken at the same clock reading share a name, and the later overwrites the earlier.
//
// Every file is read only as a regular file named directly (platform::Accept::kRegular): a symbolic
// link in the backups directory is never followed to a document elsewhere, and a named pipe or
// device there is neither waited on nor read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/record.h"
#include "state/document.h"

namespace zerin::backup {

// One catalogue entry: returned by create(), listed by list(), sent to the interface and written as
// the sidecar, with its members in this order.
struct Item {
  std::string name;
  std::string backupType;
  std::string programVersion;  // left out of JSON when empty
  int64_t schemaVersion = 0;
  int64_t characterCount = 0;
  int64_t size = 0;
  std::string createdAt;  // RFC 3339, local time with offset
};
inline constexpr auto describe(const Item*) {
  using namespace zerin::json;
  return fields(field("name", &Item::name), field("backupType", &Item::backupType),
                field("programVersion", &Item::programVersion, kOmitEmpty),
                field("schemaVersion", &Item::schemaVersion),
                field("characterCount", &Item::characterCount), field("size", &Item::size),
                field("createdAt", &Item::createdAt));
}

// Bytes load() reads of a backup at most (32 MiB); the rest of a longer file is not read. The store
// writes no longer document, and create() copies no longer one, so every backup made here restores.
inline constexpr size_t kMaxBackupRead = state::kMaxStoredSize;
// What a backup's sidecar adds to the backup's file name.
inline constexpr char kSidecarSuffix[] = ".meta.json";
// The label listed entries carry.
inline constexpr char kListedType[] = "자동";

struct Manager {
  std::string dataFile;  // the profile's "data.json"
  std::string dir;       // the profile's "backups" directory

  // Copies "data.json" byte for byte to "<stamp>_<label, spaces as _>.json" and writes its sidecar.
  // Failures: "read state for backup: <cause>" (nothing written; also for a "data.json" larger
  // than kMaxBackupRead, which could not be restored); the decode message (nothing written); the
  // file system's message when the directory or a file cannot be written (when only the sidecar
  // fails, the backup stays); "invalid backup label" for a label holding a path separator or NUL.
  Result<Item> create(std::string_view label, std::string_view programVersion) const;

  // Every backup, greatest name (newest) first. A missing directory lists as empty; an unreadable
  // one fails with the file system's message; files that are not backups (anything but a regular
  // file, names not ending in ".json", sidecars, unreadable or undecodable files) are left out
  // silently.
  // Each entry's createdAt is the backup's own creation time: its sidecar's createdAt when the
  // sidecar reads, else the time stamp that begins its name, else its modification time.
  // Only backups that are new or changed since the last listing of the directory are read and
  // decoded (listing_cache.h).
  Result<std::vector<Item>> list() const;

  // The document of backup `name`, read through a 32 MiB cap and decoded, not validated.
  // "invalid backup name" unless the name is a plain file name (no "/", "\", drive prefix or NUL,
  // not empty) ending in ".json"; otherwise the file system's or the decode message.
  Result<state::Document> load(std::string_view name) const;
};

// An entry for a backup: schemaVersion from the document (plain integers, clamped to the 64-bit
// range; anything else 0), characterCount from the `characters` array (0 when not an array),
// createdAt the current local time.
Item metadata(std::string_view name, std::string_view label, std::string_view programVersion,
              const state::Document& doc, int64_t size);

// The name load() accepts.
bool validBackupName(std::string_view name);

}  // namespace zerin::backup
