// Reading: Boost.JSON's push parser feeds a builder that keeps number texts as they are.
//
// The first pass is strict and fast. Only when it fails does a second, lenient pass run: it
// accepts invalid UTF-8 (repaired to U+FFFD), turns lone UTF-16 surrogate escapes into \ufffd and
// neutralises exponents too long for the parser, taking the number texts from the original input.
// Faults that remain are described by the second pass.

#include <boost/json/basic_parser_impl.hpp>
#include <string>
#include <vector>

#include "base/text.h"
#include "json/json.h"
#include "json/value_internal.h"

namespace zerin::json {
namespace {

namespace bj = boost::json;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view text, size_t i) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    if (decodeRune(s, i, len) == 0xfffd && len == 1) return false;
    i += len;
  }
  return true;
}

// Boost.JSON's parser calls its handler's members by these names.
// NOLINTBEGIN(readability-identifier-naming)
class Builder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  // In lenient mode, texts are repaired and number texts inside [parsed, parsed + size) are taken
  // from the same offsets of `original`.
  Builder(bool lenient, const char* parsed, const char* original, size_t size)
      : lenient_(lenient), parsed_(parsed), original_(original), size_(size) {}

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code&) {
    open_.push_back(Kind::kObject);
    return true;
  }
  bool on_object_end(std::size_t n, bj::error_code&) {
    open_.pop_back();
    Value v = ValueBuilder::objectOf(members_.data() + members_.size() - n, n);
    members_.erase(members_.end() - static_cast<std::ptrdiff_t>(n), members_.end());
    emit(std::move(v));
    return true;
  }
  bool on_array_begin(bj::error_code&) {
    open_.push_back(Kind::kArray);
    return true;
  }
  bool on_array_end(std::size_t n, bj::error_code&) {
    open_.pop_back();
    Value v = ValueBuilder::arrayOf(values_.data() + values_.size() - n, n);
    values_.erase(values_.end() - static_cast<std::ptrdiff_t>(n), values_.end());
    emit(std::move(v));
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    std::string_view name = finishText(s);
    if (lenient_ && !validUtf8(name)) {
      members_.emplace_back(toValidUtf8(name), Value());
    } else {
      members_.emplace_back(name, Value());
    }
    part_.clear();
    afterKey_ = true;
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    std::string_view text = finishText(s);
    if (lenient_ && !validUtf8(text)) {
      emit(ValueBuilder::text(Kind::kString, toValidUtf8(text)));
    } else {
      emit(ValueBuilder::text(Kind::kString, text));
    }
    part_.clear();
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    std::string_view t = numberText(s);
    part_.append(t.data(), t.size());
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) { return number(s); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) { return number(s); }
  bool on_double(double, bj::string_view s, bj::error_code&) { return number(s); }
  bool on_bool(bool b, bj::error_code&) {
    emit(Value::boolean(b));
    return true;
  }
  bool on_null(bj::error_code&) {
    emit(Value());
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }
  // NOLINTEND(readability-identifier-naming)

  Value takeRoot() { return std::move(root_); }
  // Where the parser stopped: the innermost open container (kNull at top level) and whether the
  // last thing read was an object key.
  Kind innermost() const { return open_.empty() ? Kind::kNull : open_.back(); }
  bool afterKey() const { return afterKey_; }

 private:
  std::string_view finishText(bj::string_view last) {
    if (part_.empty()) return std::string_view(last.data(), last.size());
    part_.append(last.data(), last.size());
    return part_;
  }
  std::string_view numberText(bj::string_view s) const {
    if (original_ != nullptr && s.data() >= parsed_ && s.data() < parsed_ + size_) {
      return std::string_view(original_ + (s.data() - parsed_), s.size());
    }
    return std::string_view(s.data(), s.size());
  }
  bool number(bj::string_view s) {
    std::string_view t = numberText(s);
    if (part_.empty()) {
      emit(ValueBuilder::text(Kind::kNumber, t));
    } else {
      part_.append(t.data(), t.size());
      emit(ValueBuilder::text(Kind::kNumber, part_));
      part_.clear();
    }
    return true;
  }
  void emit(Value&& v) {
    afterKey_ = false;
    if (open_.empty()) {
      root_ = std::move(v);
    } else if (open_.back() == Kind::kObject) {
      members_.back().value = std::move(v);
    } else {
      values_.push_back(std::move(v));
    }
  }

  bool lenient_;
  const char* parsed_;
  const char* original_;
  size_t size_;
  std::vector<Kind> open_;
  std::vector<Value> values_;
  std::vector<Member> members_;
  std::string part_;
  Value root_;
  bool afterKey_ = false;
};

bj::parse_options parseOptions(bool lenient) {
  bj::parse_options o;
  o.max_depth = kMaxDepth;
  o.allow_invalid_utf8 = lenient;
  return o;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex4(const char* p) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    char c = p[i];
    v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

bool surrogateAt(std::string_view t, size_t i, unsigned lo, unsigned hi) {
  if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return false;
  for (size_t k = i + 2; k < i + 6; ++k)
    if (!isHex(t[k])) return false;
  unsigned v = hex4(t.data() + i + 2);
  return v >= lo && v <= hi;
}

// Rewrites, keeping every offset: lone surrogate escapes become \ufffd; exponents longer than
// the parser accepts get zero digits (their text is taken from the original). True if changed.
bool repair(std::string_view text, std::string& out) {
  out.assign(text);
  bool changed = false;
  bool inString = false;
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (inString) {
      if (c == '"') {
        inString = false;
      } else if (c == '\\') {
        if (surrogateAt(out, i, 0xd800, 0xdbff) && surrogateAt(out, i + 6, 0xdc00, 0xdfff)) {
          i += 11;
        } else if (surrogateAt(out, i, 0xd800, 0xdfff)) {
          out.replace(i + 2, 4, "fffd");
          changed = true;
          i += 5;
        } else {
          ++i;
        }
      }
    } else if (c == '"') {
      inString = true;
    } else if ((c == 'e' || c == 'E') && i > 0 &&
               ((out[i - 1] >= '0' && out[i - 1] <= '9') || out[i - 1] == '.')) {
      size_t j = i + 1;
      if (j < out.size() && (out[j] == '+' || out[j] == '-')) ++j;
      size_t digits = j;
      while (j < out.size() && out[j] >= '0' && out[j] <= '9') ++j;
      if (j - digits > 8) {
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(digits),
                  out.begin() + static_cast<std::ptrdiff_t>(j), '0');
        changed = true;
      }
      i = j - 1;
    }
  }
  return changed;
}

std::string quoteChar(std::string_view text, size_t pos) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string rune;
  appendRune(rune, c);  // a byte above 0x7f is shown as the Latin-1 letter of that value
  std::string q = quote(rune);
  q.front() = '\'';
  q.back() = '\'';
  return q;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Describes a syntax fault at `pos` by scanning the text up to it for the token in progress.
std::string describeSyntax(std::string_view text, size_t pos, const Builder& b) {
  enum { kNone, kStr, kEsc, kHex, kWord, kNum } tok = kNone;
  size_t start = 0;
  int hex = 0;
  char last = 0;  // last significant character outside strings; 'v' after a scalar value
  for (size_t i = 0; i < pos; ++i) {
    char c = text[i];
    switch (tok) {
      case kStr:
        if (c == '\\')
          tok = kEsc;
        else if (c == '"')
          tok = kNone, last = 'v';
        continue;
      case kEsc:
        if (c == 'u')
          tok = kHex, hex = 0;
        else
          tok = kStr;
        continue;
      case kHex:
        if (++hex == 4) tok = kStr;
        continue;
      case kWord:
        if (isLetter(c)) continue;
        tok = kNone;
        break;
      case kNum:
        if (isDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') continue;
        tok = kNone;
        break;
      case kNone:
        break;
    }
    if (isSpace(c)) continue;
    if (c == '"')
      tok = kStr;
    else if (isDigit(c) || c == '-')
      tok = kNum, start = i, last = 'v';
    else if (isLetter(c))
      tok = kWord, start = i, last = 'v';
    else
      last = c;
  }
  if (tok == kHex) {
    // The parser may stop at the start of the four digits; name the first one that is not hex.
    while (hex < 4 && pos + 1 < text.size() && isHex(text[pos])) ++pos, ++hex;
  }
  std::string what = "invalid character " + quoteChar(text, pos) + " ";
  switch (tok) {
    case kStr:
      return what + "in string literal";
    case kEsc:
      return what + "in string escape code";
    case kHex:
      return what + "in \\u hexadecimal character escape";
    case kWord: {
      std::string_view word = text.substr(start, pos - start);
      std::string_view lit = word[0] == 't' ? "true" : word[0] == 'f' ? "false" : "null";
      if (word.size() < lit.size()) {
        return what + "in literal " + std::string(lit) + " (expecting '" + lit[word.size()] + "')";
      }
      break;
    }
    case kNum: {
      char p = text[pos - 1];
      if (p == '.') return what + "after decimal point in numeric literal";
      if (p == 'e' || p == 'E' || ((p == '+' || p == '-') && pos - 1 > start)) {
        return what + "in exponent of numeric literal";
      }
      if (p == '-') return what + "in numeric literal";
      break;
    }
    default:
      break;
  }
  Kind in = b.innermost();
  if (last == 0 || last == ':' || last == '[' || (last == ',' && in == Kind::kArray)) {
    return what + "looking for beginning of value";
  }
  if (last == '{' || last == ',') return what + "looking for beginning of object key string";
  if (in == Kind::kObject) {
    return what + (b.afterKey() ? "after object key" : "after object key:value pair");
  }
  if (in == Kind::kArray) return what + "after array element";
  return what + "after top-level value";
}

std::string describe(std::string_view text, size_t pos, bj::error_code ec, const Builder& b) {
  if (ec == bj::error::too_deep) return "exceeded max depth";
  if (ec == bj::error::incomplete || pos >= text.size()) return "unexpected EOF";
  return describeSyntax(text, pos, b);
}

struct Parsed {
  Value value;
  size_t end = 0;  // bytes of the text used, white space after the value included
  std::string fault;
};

// Reads the value at the start of `text`, which must not be blank.
Parsed parseOne(std::string_view text) {
  Parsed out;
  {
    bj::basic_parser<Builder> p(parseOptions(false), false, nullptr, nullptr, 0);
    bj::error_code ec;
    out.end = p.write_some(false, text.data(), text.size(), ec);
    if (!ec) {
      out.value = p.handler().takeRoot();
      return out;
    }
  }
  std::string repaired;
  bool changed = repair(text, repaired);
  std::string_view t = changed ? std::string_view(repaired) : text;
  bj::basic_parser<Builder> p(parseOptions(true), true, t.data(), changed ? text.data() : nullptr,
                              t.size());
  bj::error_code ec;
  out.end = p.write_some(false, t.data(), t.size(), ec);
  if (!ec) {
    out.value = p.handler().takeRoot();
  } else {
    out.fault = describe(t, out.end, ec, p.handler());
  }
  return out;
}

}  // namespace

std::expected<Value, ReadError> read(std::string_view text, Ending ending) {
  size_t start = skipSpace(text, 0);
  if (start == text.size()) {
    return std::unexpected(ReadError{ReadFault::kValue, Error("EOF", ErrorKind::kInvalid)});
  }
  Parsed first = parseOne(text);
  if (!first.fault.empty()) {
    return std::unexpected(ReadError{ReadFault::kValue, Error(first.fault, ErrorKind::kInvalid)});
  }
  std::string_view rest = text.substr(first.end);
  rest = rest.substr(skipSpace(rest, 0));
  if (rest.empty()) {
    // What followed the cut decides whether the value was complete; the text cannot tell.
    if (ending == Ending::kCut) {
      return std::unexpected(
          ReadError{ReadFault::kValue, Error("unexpected EOF", ErrorKind::kInvalid)});
    }
    return std::move(first.value);
  }
  Parsed second = parseOne(rest);
  if (!second.fault.empty()) {
    return std::unexpected(
        ReadError{ReadFault::kTrailingData, Error(second.fault, ErrorKind::kInvalid)});
  }
  return std::unexpected(
      ReadError{ReadFault::kMultipleValues, Error("multiple values", ErrorKind::kInvalid)});
}

}  // namespace zerin::json
