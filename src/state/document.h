#pragma once
// The state document: everything the web interface keeps for one profile, as one JSON object.
//
// A Document is the shared JSON value holding an object; numbers keep their exact source text, so
// a document leaves the system with the characters it arrived with. Only `schemaVersion`,
// `characters` (with `id`, `name`, `server` of each element) and `profile` mean anything here;
// every other member is carried through unchanged.
//
// All four operations are pure and may run on any number of threads, each on its own document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/json.h"
#include "platform/memory.h"

namespace zerin::state {

using Document = json::Value;

// The newest schema version this program accepts.
inline constexpr int64_t kNewestSchemaVersion = 33;
// The most characters a document may hold.
inline constexpr size_t kMaxCharacters = 64;
// The most bytes a document may take in its stored form (32 MiB): what an upload and a restore
// read. A larger one could be saved but never read back whole, so it is not stored.
inline constexpr size_t kMaxStoredSize = 33554432;

// How a document's text is written, stored or sent: a buffer of kLargeBlock or more, which the
// allocator maps on its own and gives back whole, is backed by large pages from its first byte, so
// that writing a document of tens of megabytes costs a few hundred page faults instead of
// thousands.
inline constexpr json::LargeBufferAdvice kTextBufferAdvice{platform::kLargeBlock,
                                                           &platform::preferLargePages};

// Reads one JSON object from `bytes`. Failures: "decode state: <cause>" (the reader's message;
// "EOF" for empty or blank input; also a top-level array, text, number or truth value), "state must
// be a JSON object" (null), "state contains trailing data: <cause>", "state contains trailing
// JSON". Bytes cut off from a longer input (json::Ending::kCut) never decode: where they would,
// the failure is "decode state: unexpected EOF".
Result<Document> decode(std::string_view bytes, json::Ending ending = json::Ending::kWhole);

// The first broken rule, in this order: "state is nil" (a null document), "schemaVersion is
// missing or invalid", "unsupported future schemaVersion <version>", "characters must be an
// array", "characters may contain at most 64 entries", "characters[<index>] must be an object",
// "characters[<index>] requires id and name", "duplicate character id <id>", "duplicate character
// on same server <server>/<name>" (the last three texts in double quotes, as quote() writes them).
// All kInvalid.
Status validate(const Document& doc);

// The character-list rule, the one place it is checked: `characters` is present and an array
// ("characters must be an array") of at most kMaxCharacters entries (`tooMany` otherwise; each
// caller words that limit for its reader). Both failures are kInvalid.
Result<const json::Value*> characterList(const Document& doc, std::string_view tooMany);

// Validates, then writes the stored form: two-space indentation, members in ascending byte order,
// numbers as their text, "<", ">", "&", U+2028, U+2029 escaped, one trailing line feed.
// A rule violation is returned unchanged and no bytes are produced. A stored form longer than
// kMaxStoredSize fails with "state too large: <n> bytes when stored, at most 33554432" (kInvalid):
// indentation and escapes make it longer than the text that was sent.
Result<std::string> encode(const Document& doc);

// The value of a number whose text is a plain decimal integer in the signed 64-bit range ("33",
// "-0"); nothing for any other number text (33.0, 1e2, out of range), any other kind, or absence.
std::optional<int64_t> integer(const json::Value* v);

}  // namespace zerin::state
