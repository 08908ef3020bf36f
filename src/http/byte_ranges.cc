/*
 * Reads a Range header into byte ranges checked against the content's size, and builds the body
 * that sends them. rangesBody lays the ranges out as pieces, with literal multipart header text
 * between content ranges. PiecesSource then reads these pieces in order, fetching content bytes
 * only while the body is sent.
 */
#include "http/byte_ranges.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "base/text.h"

namespace zerin::http {
namespace {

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
    for (const Piece& p : pieces_) size_ += p.fromContent ? p.range.length : p.text.size();
  }

  uint64_t size() const override { return size_; }

  // Only a lone content range can be sent straight from the file at the range's offset; multipart
  // bodies hold header text and must go through read().
  std::optional<FilePart> filePart() const override {
    if (pieces_.size() != 1 || !pieces_[0].fromContent || content_->file() == nullptr) {
      return std::nullopt;
    }
    return FilePart{content_->file(), pieces_[0].range.start};
  }

  // index_ and offset_ keep the position between calls. The loop fills `buf` until `n` bytes are
  // in or every piece is sent, so a short result means the end and 0 means nothing is left.
  Result<size_t> read(char* buf, size_t n) override {
    size_t done = 0;
    while (done < n && index_ < pieces_.size()) {
      const Piece& p = pieces_[index_];
      uint64_t length = p.fromContent ? p.range.length : p.text.size();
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

// Digits only, with no sign or spaces. At most 19 are allowed, and 19 nines still fit in 64 bits,
// so `out` cannot overflow.
bool parseDigits(std::string_view s, uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

std::string newBoundary() {
  static const char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 30; ++i) out += kHex[rd() & 15];
  return out;
}

std::string contentRange(const ByteRange& r, uint64_t size) {
  // The end is inclusive, so a range needs a length of at least 1: {0, 10} in 100 bytes gives
  // "bytes 0-9/100".
  return "bytes " + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/" +
         std::to_string(size);
}

std::unique_ptr<BodySource> rangesBody(std::shared_ptr<const Content> content,
                                       const std::vector<ByteRange>& ranges, std::string_view type,
                                       std::string_view boundary) {
  using Piece = PiecesSource::Piece;
  std::vector<Piece> pieces;
  if (ranges.size() == 1) {
    pieces.push_back({"", true, ranges[0]});
    return std::make_unique<PiecesSource>(std::move(content), std::move(pieces));
  }
  const uint64_t size = content->size();
  const std::string dashes = "--" + std::string(boundary);
  for (size_t i = 0; i < ranges.size(); ++i) {
    const ByteRange& r = ranges[i];
    // Each part opens with a boundary line, its Content-Range and Content-Type, and a blank line;
    // every part after the first also puts CRLF after the previous part's bytes.
    pieces.push_back({std::string(i == 0 ? "" : "\r\n") + dashes +
                          "\r\nContent-Range: " + contentRange(r, size) +
                          "\r\nContent-Type: " + std::string(type) + "\r\n\r\n",
                      false,
                      {}});
    pieces.push_back({"", true, r});
  }
  pieces.push_back({"\r\n" + dashes + "--\r\n", false, {}});
  return std::make_unique<PiecesSource>(std::move(content), std::move(pieces));
}

RangeRequest parseRange(std::string_view header, uint64_t size) {
  RangeRequest whole;
  constexpr std::string_view kUnit = "bytes=";
  // The unit must be written exactly "bytes="; any other header is ignored.
  if (header.substr(0, kUnit.size()) != kUnit) return whole;
  RangeRequest out;
  bool beyondEnd = false;
  uint64_t total = 0;
  std::string_view rest = header.substr(kUnit.size());
  while (true) {
    size_t comma = rest.find(',');
    std::string_view spec = trimSpace(rest.substr(0, comma));
    // Empty list elements are skipped, so "bytes=0-1,,5-" reads as two ranges.
    if (!spec.empty()) {
      size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return whole;
      std::string_view first = trimSpace(spec.substr(0, dash));
      std::string_view last = trimSpace(spec.substr(dash + 1));
      uint64_t a = 0, b = 0;
      if (first.empty()) {
        // "-N": the last N bytes.
        if (!parseDigits(last, b)) return whole;
        // With 100 bytes, "-30" gives {70, 30} and "-500" is cut to {0, 100}; "-0" or empty
        // content has nothing to give.
        if (b == 0 || size == 0) {
          beyondEnd = true;
        } else {
          b = std::min(b, size);
          out.ranges.push_back({size - b, b});
        }
      } else {
        if (!parseDigits(first, a)) return whole;
        if (!last.empty() && (!parseDigits(last, b) || b < a)) return whole;
        // A start at or past the end is only noted. Otherwise the end is cut to the last byte, so
        // "90-200" on 100 bytes gives {90, 10}.
        if (a >= size) {
          beyondEnd = true;
        } else {
          uint64_t end = last.empty() ? size - 1 : std::min(b, size - 1);
          out.ranges.push_back({a, end - a + 1});
        }
      }
      // Checked after each push, so the header is dropped as soon as it passes the limit.
      if (out.ranges.size() > kMaxRanges) return whole;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Unsatisfiable only when nothing fit and some spec started past the end. Beyond-end specs
  // beside satisfiable ones are simply dropped, and "bytes=" alone serves the whole content.
  if (out.ranges.empty()) {
    if (beyondEnd) out.kind = RangeRequest::Kind::kUnsatisfiable;
    return beyondEnd ? out : whole;
  }
  // Ranges that add up to more than the content would make the answer larger than the content
  // itself; send the content once instead.
  for (const ByteRange& r : out.ranges) total += r.length;
  // "0-99,0-99" on 100 bytes totals 200 and is served whole; overlapping ranges that stay within
  // the size are kept as asked.
  if (total > size) return whole;
  out.kind = RangeRequest::Kind::kRanges;
  return out;
}

}  // namespace zerin::http
