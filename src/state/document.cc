/*
 * Reads, checks and writes the state document. decode turns bytes into an object and, on failure,
 * chooses its message by what the first value was. validate applies the version and character-list
 * rules through integer and characterList. encode validates first, then renders the stored form
 * under a size cap.
 */
#include "state/document.h"

#include <limits>
#include <unordered_set>

#include "base/text.h"
#include "platform/unicode.h"

namespace zerin::state {
namespace {

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Names a complete first value's kind from its first character; '{' and 'n' are dealt with before
// it is called, so everything else is taken as a number.
const char* kindName(char first) {
  switch (first) {
    case '[':
      return "array";
    case '"':
      return "string";
    case 't':
    case 'f':
      return "bool";
    default:
      return "number";
  }
}

// The text of a member that must be text; missing or another kind counts as empty.
std::string_view textOf(const json::Value& obj, std::string_view name) {
  const json::Value* v = obj.find(name);
  return v != nullptr && v->isString() ? v->stringValue() : std::string_view();
}

// Unicode simple lower-casing, one code point at a time.
std::string lowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    // decodeRune reports through len how many bytes the code point took, and the loop advances by
    // that amount.
    appendRune(out, platform::simpleLowerCase(decodeRune(s, i, len)));
    i += len;
  }
  return out;
}

// A NUL byte separates the trimmed, lower-cased server from the name, so "ab"+"c" and "a"+"bc"
// stay apart. For example, server "SIEL " with name " kim " becomes "siel\0kim".
std::string characterKey(std::string_view server, std::string_view name) {
  std::string key = lowerText(trimSpace(server));
  key += '\0';
  key += lowerText(trimSpace(name));
  return key;
}

}  // namespace

Result<Document> decode(std::string_view bytes, json::Ending ending) {
  auto read = json::read(bytes, ending);
  if (read) {
    if (read->isNull()) return fail("state must be a JSON object", ErrorKind::kInvalid);
    if (!read->isObject()) {
      const char* kind = read->isArray()    ? "array"
                         : read->isString() ? "string"
                         : read->isBool()   ? "bool"
                                            : "number";
      return fail(
          Error(std::string("cannot read ") + kind + " as a JSON object", ErrorKind::kInvalid)
              .wrap("decode state"));
    }
    return std::move(*read);
  }
  const json::ReadError& e = read.error();
  // The first value itself is broken, so the reader's reason is the message.
  if (e.fault == json::ReadFault::kValue)
    return fail(e.reason.wrap("decode state", ErrorKind::kInvalid));

  // The first value was complete; what it was decides which check speaks first.
  size_t i = 0;
  while (i < bytes.size() && jsonSpace(bytes[i])) ++i;
  // '\0' stands for input that is all JSON whitespace.
  char first = i < bytes.size() ? bytes[i] : '\0';
  // A null first value reports the null rule even when more text follows, as " null {}" does.
  if (first == 'n') return fail("state must be a JSON object", ErrorKind::kInvalid);
  if (first != '{') {
    return fail(Error(std::string("cannot read ") + kindName(first) + " as a JSON object",
                      ErrorKind::kInvalid)
                    .wrap("decode state"));
  }
  // A second JSON value follows the object; any other fault is non-JSON trailing text, reported
  // with the reader's reason.
  if (e.fault == json::ReadFault::kMultipleValues) {
    return fail("state contains trailing JSON", ErrorKind::kInvalid);
  }
  return fail(e.reason.wrap("state contains trailing data", ErrorKind::kInvalid));
}

std::optional<int64_t> integer(const json::Value* v) {
  if (v == nullptr || !v->isNumber()) return std::nullopt;
  std::string_view t = v->numberText();
  bool negative = !t.empty() && t.front() == '-';
  if (negative) t.remove_prefix(1);
  // "-" alone or empty text gives nothing.
  if (t.empty()) return std::nullopt;
  // Accumulate towards the negative side, which holds one more value than the positive side.
  int64_t acc = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (char c : t) {
    // '.', 'e' and '+' end in nothing, so 33.0 and 1e2 are refused even though they are whole.
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Division truncates towards zero, so for these negative values (kMin + d) / 10 rounds up to
    // the least acc whose acc*10 - d stays at or above kMin.
    if (acc < (kMin + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (negative) return acc;
  // Example: "9223372036854775808" accumulates to exactly kMin, whose negation does not fit, so it
  // gives nothing; with a leading "-" it returns kMin.
  if (acc == kMin) return std::nullopt;
  return -acc;
}

Result<const json::Value*> characterList(const Document& doc, std::string_view tooMany) {
  const json::Value* characters = doc.find("characters");
  if (characters == nullptr || !characters->isArray()) {
    return fail("characters must be an array", ErrorKind::kInvalid);
  }
  // The count is checked before any element is looked at.
  if (characters->size() > kMaxCharacters) return fail(std::string(tooMany), ErrorKind::kInvalid);
  return characters;
}

Status validate(const Document& doc) {
  if (doc.isNull()) return fail("state is nil", ErrorKind::kInvalid);
  if (!doc.isObject()) return fail("state must be a JSON object", ErrorKind::kInvalid);
  std::optional<int64_t> version = integer(doc.find("schemaVersion"));
  if (!version) return fail("schemaVersion is missing or invalid", ErrorKind::kInvalid);
  if (*version > kNewestSchemaVersion) {
    return fail("unsupported future schemaVersion " + std::to_string(*version),
                ErrorKind::kInvalid);
  }
  ZERIN_TRY_ASSIGN(const json::Value* characters,
                   characterList(doc, "characters may contain at most 64 entries"));
  // ids hold views into the document, which outlives the loop; the keys are built strings, so the
  // set owns them.
  std::unordered_set<std::string_view> ids;
  std::unordered_set<std::string> keys;
  size_t i = 0;
  for (const json::Value& c : characters->elements()) {
    const std::string index = "characters[" + std::to_string(i++) + "]";
    if (!c.isObject()) return fail(index + " must be an object", ErrorKind::kInvalid);
    // Non-text members read as empty, so every character without a server is grouped under one
    // empty server.
    std::string_view id = textOf(c, "id"), name = textOf(c, "name"), server = textOf(c, "server");
    if (id.empty() || name.empty())
      return fail(index + " requires id and name", ErrorKind::kInvalid);
    if (!ids.insert(id).second) {
      return fail("duplicate character id " + quote(id), ErrorKind::kInvalid);
    }
    // The message quotes the second occurrence's server and name as written, untrimmed.
    if (!keys.insert(characterKey(server, name)).second) {
      return fail("duplicate character on same server " + quote(server) + "/" + quote(name),
                  ErrorKind::kInvalid);
    }
  }
  return {};
}

Result<std::string> encode(const Document& doc) {
  ZERIN_TRY(validate(doc));
  std::string out;
  json::write(doc, json::Style::kIndented, out, kTextBufferAdvice);
  out += '\n';
  // The length includes the trailing line feed, so the cap applies to exactly the bytes stored.
  if (out.size() > kMaxStoredSize) {
    return fail("state too large: " + std::to_string(out.size()) + " bytes when stored, at most " +
                    std::to_string(kMaxStoredSize),
                ErrorKind::kInvalid);
  }
  return out;
}

}  // namespace zerin::state
