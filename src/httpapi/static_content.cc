/*
 * Serves a content the way an HTTP file server does. The content type comes from the name's
 * extension, or else from sniffing the first 512 bytes. Conditional headers are checked against
 * the modification time in whole seconds. The answer is whole, one range, or multipart/byteranges.
 * Content gives random-access reads, and PiecesSource streams an ordered list of literal texts and
 * content ranges, so a range is never copied out ahead of time. Dates are written as IMF-fixdate
 * and read in the three HTTP date forms; ServeContent ties it all together.
 */
#include "httpapi/static_content.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "base/text.h"

namespace zerin::httpapi {
namespace {

// Sniffing looks at no more than this many leading bytes.
constexpr size_t kSniffLength = 512;
// More ranges than this in one request are ignored and the whole content is sent: many small
// ranges cost far more in part headers than they save.
constexpr size_t kMaxRanges = 100;

// A content already in memory. held() exposes the bytes, so a whole answer can use them as the
// body directly instead of streaming.
class StringContent : public Content {
 public:
  explicit StringContent(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  Result<size_t> readAt(uint64_t offset, char* buf, size_t n) const override {
    // Reading at or past the end yields 0 bytes, which callers take as end of content.
    if (offset >= bytes_.size()) return 0;
    size_t k = std::min<uint64_t>(n, bytes_.size() - offset);
    std::memcpy(buf, bytes_.data() + offset, k);
    return k;
  }
  const std::string* held() const override { return &bytes_; }

 private:
  std::string bytes_;
};

// The body of an answer: literal texts (multipart headers) and ranges of the content, in order.
class PiecesSource : public BodySource {
 public:
  struct Piece {
    std::string text;  // sent when `fromContent` is false
    bool fromContent = false;
    ByteRange range;
  };

  PiecesSource(std::shared_ptr<const Content> content, std::vector<Piece> pieces)
      : content_(std::move(content)), pieces_(std::move(pieces)) {
    // The total is fixed here from the piece lengths, so size() is known before any read; a
    // shrinking file is caught later in read().
    for (const Piece& p : pieces_) size_ += p.fromContent ? p.range.length : p.text.size();
  }

  uint64_t size() const override { return size_; }

  // Fills up to n bytes, crossing piece boundaries as needed; index_ and offset_ remember where
  // the previous call stopped. Example: with pieces of 50 text bytes and 100 content bytes,
  // read(80) copies the 50 texts and 30 content bytes, leaving index_ 1 and offset_ 30. Fewer than
  // n bytes come back only at the end.
  Result<size_t> read(char* buf, size_t n) override {
    size_t done = 0;
    while (done < n && index_ < pieces_.size()) {
      const Piece& p = pieces_[index_];
      uint64_t length = p.fromContent ? p.range.length : p.text.size();
      // A piece that is used up, or empty, is skipped.
      if (offset_ >= length) {
        ++index_;
        offset_ = 0;
        continue;
      }
      size_t want = std::min<uint64_t>(n - done, length - offset_);
      size_t got;
      if (p.fromContent) {
        ZERIN_TRY_ASSIGN(got, content_->readAt(p.range.start + offset_, buf + done, want));
        // The file became shorter while it was sent.
        if (got == 0) return fail("read content: unexpected end of file", ErrorKind::kIO);
      } else {
        std::memcpy(buf + done, p.text.data() + offset_, want);
        got = want;
      }
      done += got;
      offset_ += got;
    }
    return done;
  }

 private:
  std::shared_ptr<const Content> content_;
  std::vector<Piece> pieces_;
  uint64_t size_ = 0;
  size_t index_ = 0;
  uint64_t offset_ = 0;
};

// --- Sniffing -------------------------------------------------------------------------------

bool isWhitespaceByte(unsigned char c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

bool isBinaryDataByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

struct MaskedPattern {
  std::string_view pattern;
  std::string_view mask;  // same length as the pattern
  bool skipWhitespace;
  const char* type;
};

// A pattern matches when each input byte, ANDed with its mask byte, equals the pattern byte; a
// zero mask byte therefore accepts any byte there. Leading whitespace is skipped first only where
// the pattern asks for it.
bool matchesMasked(std::string_view in, const MaskedPattern& p) {
  size_t s = 0;
  if (p.skipWhitespace) {
    while (s < in.size() && isWhitespaceByte(in[s])) ++s;
  }
  // s never passes in.size(), so this subtraction cannot wrap.
  if (in.size() - s < p.pattern.size()) return false;
  for (size_t i = 0; i < p.pattern.size(); ++i) {
    if ((static_cast<unsigned char>(in[s + i]) & static_cast<unsigned char>(p.mask[i])) !=
        static_cast<unsigned char>(p.pattern[i])) {
      return false;
    }
  }
  return true;
}

using namespace std::string_view_literals;

// The scriptable patterns' HTML tags; each must be followed by a space or ">".
constexpr std::array kHtmlTags = {
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

// Compares case-insensitively by upper-casing the input, and needs one byte after the tag: "<p>"
// matches "<P", but "<pre>" does not, because 'R' follows.
bool matchesHtmlTag(std::string_view in) {
  size_t s = 0;
  while (s < in.size() && isWhitespaceByte(in[s])) ++s;
  std::string_view rest = in.substr(s);
  for (std::string_view tag : kHtmlTags) {
    // Too short to hold the tag plus its terminating byte, so rest[tag.size()] below stays in
    // bounds.
    if (rest.size() < tag.size() + 1) continue;
    bool same = true;
    for (size_t i = 0; i < tag.size() && same; ++i) {
      char c = rest[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == tag[i];
    }
    char end = rest[tag.size()];
    if (same && (end == ' ' || end == '>')) return true;
  }
  return false;
}

// Tried in order, and the first match wins.
const MaskedPattern kPatterns[] = {
    // Scriptable, after the HTML tags.
    {"<?xml"sv, "\xFF\xFF\xFF\xFF\xFF"sv, true, "text/xml; charset=utf-8"},
    {"%PDF-"sv, "\xFF\xFF\xFF\xFF\xFF"sv, false, "application/pdf"},
    // Neither scriptable nor binary.
    {"%!PS-Adobe-"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false,
     "application/postscript"},
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16be"},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, false, "text/plain; charset=utf-8"},
    // Images.
    {"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF"sv, false, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF"sv, false, "image/x-icon"},
    {"BM"sv, "\xFF\xFF"sv, false, "image/bmp"},
    {"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/gif"},
    {"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
     false, "image/webp"},
    {"\x89PNG\r\n\x1A\n"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/png"},
    {"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, false, "image/jpeg"},
    // Audio and video.
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "audio/aiff"},
    {"ID3"sv, "\xFF\xFF\xFF"sv, false, "audio/mpeg"},
    {"OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF"sv, false, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false,
     "audio/wave"},
};

// Archives come after the audio and video signature algorithms.
const MaskedPattern kArchivePatterns[] = {
    {"\x1F\x8B\x08"sv, "\xFF\xFF\xFF"sv, false, "application/x-gzip"},
    {"PK\x03\x04"sv, "\xFF\xFF\xFF\xFF"sv, false, "application/zip"},
    {"Rar \x1A\x07\x00"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "application/x-rar-compressed"},
};

// The four bytes at `at`, read most significant first; the caller checks that they exist.
uint32_t bigEndian32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

// Takes the first four bytes as a box length, which must lie within the sniffed bytes and be a
// multiple of 4. It then looks for "mp4" at offset 8, and every 4 bytes from offset 16 up to that
// length. For example, a length of 24 checks offsets 16 and 20. Every offset read stays below the
// length, and so within b.
bool isMp4(std::string_view b) {
  if (b.size() < 12) return false;
  uint32_t boxSize = bigEndian32(b, 0);
  if (b.size() < boxSize || boxSize % 4 != 0) return false;
  if (b.substr(4, 4) != "ftyp") return false;
  if (b.substr(8, 3) == "mp4") return true;
  for (size_t read = 16; read < boxSize; read += 4) {
    if (b.substr(read, 3) == "mp4") return true;
  }
  return false;
}

bool isWebm(std::string_view b) {
  if (b.size() < 4 || b.substr(0, 4) != "\x1A\x45\xDF\xA3"sv) return false;
  // Looks for a two-byte marker within the first 38 bytes; after it comes a size field, then the
  // text "webm", possibly after zero bytes.
  for (size_t iter = 4; iter < b.size() && iter < 38; ++iter) {
    if (iter + 1 >= b.size() || b.substr(iter, 2) != "\x42\x82"sv) continue;
    iter += 2;
    if (iter >= b.size()) break;
    // The element's size is a variable-length integer whose length its first byte shows.
    size_t numberSize = 1;
    // The length is one more than the number of leading zero bits in the first byte, up to 8. A
    // first byte with its top bit set gives 1; one with only the next bit set gives 2.
    for (unsigned mask = 0x80; numberSize < 8 && (uint8_t(b[iter]) & mask) == 0; mask >>= 1) {
      ++numberSize;
    }
    iter += numberSize;
    if (iter + 4 >= b.size()) break;
    size_t s = iter;
    while (s < b.size() && b[s] == '\0') ++s;
    if (b.substr(s, 4) == "webm") return true;
  }
  return false;
}

// --- Dates ----------------------------------------------------------------------------------

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads fixed-form fields off the front of a text.
class DateReader {
 public:
  explicit DateReader(std::string_view s) : s_(s) {}
  // Consumes `lit` only on a match, so a failed field leaves the text as it was.
  bool literal(std::string_view lit) {
    if (s_.substr(0, lit.size()) != lit) return false;
    s_.remove_prefix(lit.size());
    return true;
  }
  // Reads exactly `digits` characters; with leadingSpace, a space may stand for the first digit.
  // For example, asctime's " 6" reads as 6.
  bool number(size_t digits, int& out, bool leadingSpace = false) {
    if (s_.size() < digits) return false;
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
      char c = s_[i];
      if (leadingSpace && i == 0 && c == ' ') continue;
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    s_.remove_prefix(digits);
    return true;
  }
  template <size_t N>
  bool name(const std::array<std::string_view, N>& names, int& index) {
    for (size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  bool clock(struct tm& tm) {
    return number(2, tm.tm_hour) && literal(":") && number(2, tm.tm_min) && literal(":") &&
           number(2, tm.tm_sec);
  }
  bool done() const { return s_.empty(); }

 private:
  std::string_view s_;
};

// Range-checks the fields before timegm, which would otherwise normalize "31 Feb" into March. A
// seconds value of 60 allows a leap second.
std::optional<SystemTime> toTime(struct tm tm) {
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 60) {
    return std::nullopt;
  }
  time_t t = timegm(&tm);
  if (t == static_cast<time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

// --- Conditional requests -------------------------------------------------------------------

enum class Precondition { kProceed, kNotModified, kFailed };

// Whole seconds: HTTP dates carry no fraction, so a file's time is compared at that resolution.
int64_t unixSeconds(SystemTime t) {
  // Floors rather than truncates, so a time before the epoch maps to the earlier second.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool hasField(const Request& req, http::field f) { return req.find(f) != req.end(); }

bool isSafeMethod(const Request& req) {
  return req.method() == http::verb::get || req.method() == http::verb::head;
}

// No entity tags are generated: If-Match holds only as "*", and If-None-Match fails only as "*".
// The date headers take effect only with a modification time, and only where no tag header
// overrides them.
// `modSecs` is the modification time in Unix seconds, 0 when there is none.
Precondition checkPreconditions(const Request& req, int64_t modSecs) {
  // An If-Match header, whatever its value, takes the place of If-Unmodified-Since, and without a
  // modification time the date header is ignored. Example: modSecs 1000 with If-Unmodified-Since
  // at 999 s fails with 412.
  if (hasField(req, http::field::if_match)) {
    if (trimSpace(req[http::field::if_match]) != "*") return Precondition::kFailed;
  } else if (modSecs != 0 && hasField(req, http::field::if_unmodified_since)) {
    auto since = parseHttpDate(req[http::field::if_unmodified_since]);
    // An unparsable date is ignored rather than failing the request.
    if (since && modSecs > unixSeconds(*since)) return Precondition::kFailed;
  }
  // An If-None-Match other than "*" matches no tag, so the request proceeds, and If-Modified-Since
  // is not consulted.
  if (hasField(req, http::field::if_none_match)) {
    if (trimSpace(req[http::field::if_none_match]) == "*") {
      return isSafeMethod(req) ? Precondition::kNotModified : Precondition::kFailed;
    }
  } else if (modSecs != 0 && isSafeMethod(req) && hasField(req, http::field::if_modified_since)) {
    auto since = parseHttpDate(req[http::field::if_modified_since]);
    // Unchanged since the given second, so GET and HEAD get 304: modSecs 1000 against a date of
    // 1000 s is not modified.
    if (since && modSecs <= unixSeconds(*since)) return Precondition::kNotModified;
  }
  return Precondition::kProceed;
}

// If-Range holds a date equal to the modification time, or the ranges are not served.
bool ifRangeHolds(const Request& req, int64_t modSecs) {
  // An If-Range date must equal the modification second exactly; a tag, a bad date or a missing
  // time makes the whole content be sent.
  if (!hasField(req, http::field::if_range)) return true;
  if (modSecs == 0) return false;
  auto date = parseHttpDate(req[http::field::if_range]);
  return date && unixSeconds(*date) == modSecs;
}

bool parseDigits(std::string_view s, uint64_t& out) {
  // At most 19 digits keeps the value below 10^19, inside uint64_t, so the accumulation cannot
  // overflow.
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// Thirty hex digits, each taken from the low four bits of a random_device draw.
std::string newBoundary() {
  static const char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 30; ++i) out += kHex[rd() & 15];
  return out;
}

// The inclusive last byte is start + length - 1: the range {7, 4} of 11 bytes gives "bytes
// 7-10/11".
std::string contentRange(const ByteRange& r, uint64_t size) {
  return "bytes " + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/" +
         std::to_string(size);
}

std::string sniffOf(const Content& content) {
  // Reads until the head is full; a failed or empty read stops early, and sniffing uses whatever
  // arrived.
  std::string head(std::min<uint64_t>(kSniffLength, content.size()), '\0');
  size_t filled = 0;
  while (filled < head.size()) {
    auto got = content.readAt(filled, head.data() + filled, head.size() - filled);
    if (!got || *got == 0) break;
    filled += *got;
  }
  head.resize(filled);
  return sniffContentType(head);
}

}  // namespace

std::shared_ptr<const Content> MemoryContent(std::string bytes) {
  return std::make_shared<StringContent>(std::move(bytes));
}

std::optional<std::string> typeByExtension(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
  };
  // The extension counts only if its dot follows the last path separator of either kind, so
  // "dir.v/file" has none. The match ignores case: ".JS" is found as ".js".
  size_t dot = name.rfind('.');
  size_t slash = name.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  std::string ext = asciiLower(name.substr(dot));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return std::nullopt;
}

// Order decides the result: HTML tags, the signature table, MP4, WebM, archives, and finally text
// when no binary-data byte appears. Anything else is octet-stream; an empty head counts as text.
std::string sniffContentType(std::string_view head) {
  head = head.substr(0, kSniffLength);
  if (matchesHtmlTag(head)) return "text/html; charset=utf-8";
  for (const MaskedPattern& p : kPatterns) {
    if (matchesMasked(head, p)) return p.type;
  }
  if (isMp4(head)) return "video/mp4";
  if (isWebm(head)) return "video/webm";
  for (const MaskedPattern& p : kArchivePatterns) {
    if (matchesMasked(head, p)) return p.type;
  }
  if (std::none_of(head.begin(), head.end(), [](char c) { return isBinaryDataByte(c); })) {
    return "text/plain; charset=utf-8";
  }
  return "application/octet-stream";
}

std::string formatHttpDate(SystemTime t) {
  // gmtime_r gives the UTC fields; the formatted date is 29 characters, within the 40-byte buffer.
  time_t secs = unixSeconds(t);
  struct tm tm;
  gmtime_r(&secs, &tm);
  char buf[40];
  snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday].data(),
           tm.tm_mday, kMonths[tm.tm_mon].data(), tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
           tm.tm_sec);
  return buf;
}

std::optional<SystemTime> parseHttpDate(std::string_view text) {
  struct tm tm = {};
  int day = 0, year = 0;
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
  DateReader a(text);
  // A form is accepted only if every field matches and nothing is left over; otherwise the next
  // form is tried from the start with a fresh reader.
  if (a.name(kDays, day) && a.literal(", ") && a.number(2, tm.tm_mday) && a.literal(" ") &&
      a.name(kMonths, tm.tm_mon) && a.literal(" ") && a.number(4, year) && a.literal(" ") &&
      a.clock(tm) && a.literal(" GMT") && a.done()) {
    tm.tm_year = year - 1900;
    return toTime(tm);
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; two-digit years up to 69 are this century's.
  DateReader b(text);
  if (b.name(kLongDays, day) && b.literal(", ") && b.number(2, tm.tm_mday) && b.literal("-") &&
      b.name(kMonths, tm.tm_mon) && b.literal("-") && b.number(2, year) && b.literal(" ") &&
      b.clock(tm) && b.literal(" GMT") && b.done()) {
    // "94" becomes 1994 (tm_year 94), and "05" becomes 2005 (tm_year 105).
    tm.tm_year = year < 70 ? year + 100 : year;
    return toTime(tm);
  }
  // asctime: "Sun Nov  6 08:49:37 1994".
  DateReader c(text);
  if (c.name(kDays, day) && c.literal(" ") && c.name(kMonths, tm.tm_mon) && c.literal(" ") &&
      c.number(2, tm.tm_mday, true) && c.literal(" ") && c.clock(tm) && c.literal(" ") &&
      c.number(4, year) && c.done()) {
    tm.tm_year = year - 1900;
    return toTime(tm);
  }
  return std::nullopt;
}

// Returns Whole for anything that cannot be honoured exactly, so the caller falls back to a 200
// answer. That covers a unit other than bytes, a malformed spec, a last byte before the first,
// more than kMaxRanges ranges, or a total longer than the content. Unsatisfiable is returned only
// when no range fits at all.
RangeRequest parseRange(std::string_view header, uint64_t size) {
  RangeRequest whole;
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return whole;
  RangeRequest out;
  bool beyondEnd = false;
  uint64_t total = 0;
  std::string_view rest = header.substr(kUnit.size());
  while (true) {
    size_t comma = rest.find(',');
    std::string_view spec = trimSpace(rest.substr(0, comma));
    if (!spec.empty()) {
      size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return whole;
      std::string_view first = trimSpace(spec.substr(0, dash));
      std::string_view last = trimSpace(spec.substr(dash + 1));
      uint64_t a = 0, b = 0;
      if (first.empty()) {
        // "-N": the last N bytes.
        if (!parseDigits(last, b)) return whole;
        // "-0", or any suffix of empty content, selects nothing; it counts toward Unsatisfiable
        // only if no other range fits.
        if (b == 0 || size == 0) {
          beyondEnd = true;
        } else {
          // A suffix longer than the content is the whole content: "-20" of 11 bytes gives {0,
          // 11}.
          b = std::min(b, size);
          out.ranges.push_back({size - b, b});
        }
      } else {
        if (!parseDigits(first, a)) return whole;
        if (!last.empty() && (!parseDigits(last, b) || b < a)) return whole;
        if (a >= size) {
          beyondEnd = true;
        } else {
          // An open or overlong end is clamped to the last byte: "bytes=7-" of 11 bytes gives {7,
          // 4}, as does "7-99".
          uint64_t end = last.empty() ? size - 1 : std::min(b, size - 1);
          out.ranges.push_back({a, end - a + 1});
        }
      }
      if (out.ranges.size() > kMaxRanges) return whole;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (out.ranges.empty()) {
    if (beyondEnd) out.kind = RangeRequest::Kind::kUnsatisfiable;
    return beyondEnd ? out : whole;
  }
  // Ranges that add up to more than the content would make the answer larger than the content
  // itself; send the content once instead.
  for (const ByteRange& r : out.ranges) total += r.length;
  // Overlapping ranges can add up beyond the content: "0-9,0-9" of 11 bytes totals 20, so the
  // whole content is sent instead.
  if (total > size) return whole;
  out.kind = RangeRequest::Kind::kRanges;
  return out;
}

// The order matters: Last-Modified is set first so a 304 still carries it, then preconditions may
// end the request before any content is read.
void ServeContent(const Request& req, Response& res, std::string_view name,
                  std::optional<SystemTime> modTime, std::shared_ptr<const Content> content) {
  // A time at the epoch is no time at all (file systems report it for files without one).
  const int64_t modSecs = modTime ? unixSeconds(*modTime) : 0;
  // A zero time sends no Last-Modified, and every date comparison above is disabled.
  if (modSecs != 0) {
    res.headers.set(http::field::last_modified,
                    formatHttpDate(SystemTime(std::chrono::seconds(modSecs))));
  }

  switch (checkPreconditions(req, modSecs)) {
    case Precondition::kNotModified:
      res.status = http::status::not_modified;
      // A 304 carries no body, so both the literal body and any stream are dropped.
      res.body.clear();
      res.source.reset();
      return;
    case Precondition::kFailed:
      res.send(http::status::precondition_failed, "text/plain; charset=utf-8",
               "412 Precondition Failed\n");
      return;
    case Precondition::kProceed:
      break;
  }

  std::string type = typeByExtension(name).value_or("");
  // Sniffing reads the content only when the extension gives no type.
  if (type.empty()) type = sniffOf(*content);
  const uint64_t size = content->size();
  res.headers.set(http::field::accept_ranges, "bytes");

  RangeRequest ranges;
  // Ranges are honoured only for GET and HEAD, and only while If-Range holds; otherwise the
  // request falls to the whole content.
  if (isSafeMethod(req) && hasField(req, http::field::range) && ifRangeHolds(req, modSecs)) {
    ranges = parseRange(req[http::field::range], size);
  }

  using Piece = PiecesSource::Piece;
  std::vector<Piece> pieces;
  switch (ranges.kind) {
    case RangeRequest::Kind::kUnsatisfiable:
      res.headers.set(http::field::content_range, "bytes */" + std::to_string(size));
      res.send(http::status::range_not_satisfiable, "text/plain; charset=utf-8",
               "416 Requested Range Not Satisfiable\n");
      return;
    case RangeRequest::Kind::kWhole:
      res.status = http::status::ok;
      res.headers.set(http::field::content_type, type);
      // An in-memory content is copied into the body and answered without streaming.
      if (const std::string* bytes = content->held()) {
        res.body = *bytes;
        res.source.reset();
        return;
      }
      pieces.push_back({"", true, {0, size}});
      break;
    case RangeRequest::Kind::kRanges:
      res.status = http::status::partial_content;
      // A single range is sent bare, with its own Content-Range and the content's type.
      if (ranges.ranges.size() == 1) {
        res.headers.set(http::field::content_type, type);
        res.headers.set(http::field::content_range, contentRange(ranges.ranges[0], size));
        pieces.push_back({"", true, ranges.ranges[0]});
        break;
      }
      std::string boundary = newBoundary();
      res.headers.set(http::field::content_type, "multipart/byteranges; boundary=" + boundary);
      for (size_t i = 0; i < ranges.ranges.size(); ++i) {
        const ByteRange& r = ranges.ranges[i];
        // Each part's header starts with CRLF, except the first; the closing boundary below ends
        // with "--".
        pieces.push_back({std::string(i == 0 ? "" : "\r\n") + "--" + boundary +
                              "\r\nContent-Range: " + contentRange(r, size) +
                              "\r\nContent-Type: " + type + "\r\n\r\n",
                          false,
                          {}});
        pieces.push_back({"", true, r});
      }
      pieces.push_back({"\r\n--" + boundary + "--\r\n", false, {}});
      break;
  }
  res.body.clear();
  // Both whole and range answers stream from the content through the pieces, keeping the content
  // alive for as long as the source exists.
  res.source = std::make_unique<PiecesSource>(std::move(content), std::move(pieces));
}

}  // namespace zerin::httpapi
