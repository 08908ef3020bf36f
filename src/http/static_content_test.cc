/*
 * Tests typeByExtension, sniffContentType, the HTTP date functions, parseRange and serveContent
 * end to end. serve builds a Request with the given headers, runs the name-based serveContent over
 * in-memory text, and drains any streamed source into Answer.body, so every case compares the body
 * as a session would send it. Cases are tables checked one by one under SCOPED_TRACE, so a failure
 * names its case.
 */
#include "http/static_content.h"

#include <gtest/gtest.h>

#include <regex>

#include "http/byte_ranges.h"
#include "http/content_type.h"
#include "http/http_date.h"

namespace zerin::http {
namespace {

using namespace std::string_literals;

// The parts of a response the tests compare; a header the response lacks reads as an empty string.
struct Answer {
  int status;
  std::string contentType, contentRange, lastModified, acceptRanges;
  std::string body;
};

// Serves `text` for one request and collects the whole answer, body included, as the session
// would send it for a GET.
Answer serve(http::verb method, std::map<http::field, std::string> headers, std::string_view name,
             std::optional<SystemTime> modTime, std::string text) {
  // 11 stands for HTTP/1.1.
  Request req(method, "/x", 11);
  for (const auto& [f, v] : headers) req.set(f, v);
  Response res;
  serveContent(req, res, name, modTime, memoryContent(std::move(text)));
  Answer a{static_cast<int>(res.status),
           std::string(res.headers[http::field::content_type]),
           std::string(res.headers[http::field::content_range]),
           std::string(res.headers[http::field::last_modified]),
           std::string(res.headers[http::field::accept_ranges]),
           res.body};
  // A streamed answer leaves body empty and puts the bytes in source; reading them out lets whole,
  // ranged and multipart answers be compared as text.
  if (res.source) {
    std::string chunk(7, '\0');  // small reads cross the pieces' edges
    std::string body;
    for (;;) {
      auto got = res.source->read(chunk.data(), chunk.size());
      EXPECT_TRUE(got.has_value());
      // Zero bytes means the source is drained; a failed read has already failed the test and also
      // ends the loop.
      if (!got || *got == 0) break;
      body.append(chunk, 0, *got);
    }
    // The size the source announces must equal the bytes it yields, e.g. 2 for "bytes=0-1".
    EXPECT_EQ(body.size(), res.source->size());
    a.body = body;
  }
  return a;
}

const SystemTime kModTime = SystemTime(std::chrono::seconds(784111777));  // 1994-11-06 08:49:37
// The same instant in the preferred HTTP date form, which is what Last-Modified must show for
// kModTime.
const std::string kModText = "Sun, 06 Nov 1994 08:49:37 GMT";

// The extension is matched without regard to case (APP.JS). A .txt name, no extension, an
// extension only on a directory, and a bare trailing dot give no type, which leaves the choice to
// sniffing.
TEST(StaticContent, TypeByExtension) {
  struct Case {
    std::string name;
    std::optional<std::string> type;
  } cases[] = {
      {"a.avif", "image/avif"},
      {"a.css", "text/css; charset=utf-8"},
      {"a.gif", "image/gif"},
      {"a.htm", "text/html; charset=utf-8"},
      {"index.html", "text/html; charset=utf-8"},
      {"a.jpeg", "image/jpeg"},
      {"a.jpg", "image/jpeg"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"APP.JS", "text/javascript; charset=utf-8"},
      {"m.mjs", "text/javascript; charset=utf-8"},
      {"settings.json", "application/json"},
      {"a.pdf", "application/pdf"},
      {"a.png", "image/png"},
      {"a.svg", "image/svg+xml"},
      {"a.wasm", "application/wasm"},
      {"a.webp", "image/webp"},
      {"a.xml", "text/xml; charset=utf-8"},
      {"a.txt", std::nullopt},
      {"noext", std::nullopt},
      {"dir.css/noext", std::nullopt},
      {"a.", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typeByExtension(c.name), c.type);
  }
}

// Each case gives the first bytes of a content and the type sniffed from them. Text without a
// signature is plain UTF-8, a leading byte-order mark sets the charset, and a control byte other
// than ESC makes the content binary.
TEST(StaticContent, Sniffing) {
  std::string mp4 =
      "\x00\x00\x00\x18"
      "ftypisom\x00\x00\x00\x00"
      "mp41isom"s;
  std::string webm = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm\x42\x87"s;
  struct Case {
    std::string head, type;
  } cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"plain words\n", "text/plain; charset=utf-8"},
      {" \n\t<!DOCTYPE html>\n<html>", "text/html; charset=utf-8"},
      {"<html>", "text/html; charset=utf-8"},
      {"<HtMl ", "text/html; charset=utf-8"},
      {"<htmlx>", "text/plain; charset=utf-8"},  // not followed by a space or ">"
      {"<p>hi</p>", "text/html; charset=utf-8"},
      {"<!-- c -->", "text/html; charset=utf-8"},
      {"<script>", "text/html; charset=utf-8"},
      {"  <?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFtext", "text/plain; charset=utf-8"},
      {"\x00\x00\x01\x00"s, "image/x-icon"},
      {"BMxxxx", "image/bmp"},
      {"GIF89a...", "image/gif"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
      {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"FORM\x00\x00\x00\x00"
       "AIFF"s,
       "audio/aiff"},
      {"ID3\x04"s, "audio/mpeg"},
      {"OggS\x00\x02"s, "application/ogg"},
      {"MThd\x00\x00\x00\x06\x00"s, "audio/midi"},
      {"RIFF\x00\x00\x00\x00"
       "AVI LIST"s,
       "video/avi"},
      {"RIFF\x00\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {mp4, "video/mp4"},
      {webm, "video/webm"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04"s, "application/zip"},
      {"Rar \x1A\x07\x00"s, "application/x-rar-compressed"},
      {"text with a \x01 control byte", "application/octet-stream"},
      {"\x1B[0m escape is text", "text/plain; charset=utf-8"},  // ESC is no binary byte
      // Only the first 512 bytes count.
      {std::string(512, 'a') + "\x00"s, "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(sniffContentType(c.head), c.type);
  }
}

// formatHttpDate drops fractions of a second, so 999 ms later gives the same text. parseHttpDate
// accepts the three date forms HTTP allows, but only with GMT, a two-digit day in the first form,
// valid hours and month names, and nothing trailing. It clamps years beyond SystemTime's range to
// its ends, rounded inward to whole seconds.
TEST(StaticContent, HttpDates) {
  EXPECT_EQ(formatHttpDate(kModTime), kModText);
  EXPECT_EQ(formatHttpDate(kModTime + std::chrono::milliseconds(999)), kModText);
  struct Case {
    std::string text;
    std::optional<SystemTime> time;
  } cases[] = {
      {kModText, kModTime},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kModTime},
      {"Sun Nov  6 08:49:37 1994", kModTime},
      {"Thu, 01 Jan 1970 00:00:00 GMT", SystemTime()},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {kModText + " ", std::nullopt},
      {"", std::nullopt},
      // Beyond what SystemTime holds: the nearest end of its range.
      {"Mon, 01 Jan 2300 00:00:00 GMT",
       std::chrono::floor<std::chrono::seconds>(SystemTime::max())},
      {"Fri, 31 Dec 9999 23:59:59 GMT",
       std::chrono::floor<std::chrono::seconds>(SystemTime::max())},
      {"Sat, 01 Jan 1600 00:00:00 GMT", std::chrono::ceil<std::chrono::seconds>(SystemTime::min())},
      {"Sat, 01 Jan 0000 00:00:00 GMT", std::chrono::ceil<std::chrono::seconds>(SystemTime::min())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseHttpDate(c.text), c.time);
  }
}

// Each range is {first byte, length}. "bytes=-3" of 10 bytes is the last three, {7, 3}, and an end
// past the content is cut to it, {8, 2} for "8-100". A request is unsatisfiable only when no range
// starts inside the content. A malformed header, an inverted range, an overflowing number, or
// ranges adding up to more than the content (0-9,0-9 is 20 of 10 bytes) fall back to the whole
// content.
TEST(StaticContent, ParseRange) {
  using K = RangeRequest::Kind;
  struct Case {
    std::string header;
    uint64_t size;
    K kind;
    std::vector<ByteRange> ranges;
  } cases[] = {
      {"bytes=0-4", 10, K::kRanges, {{0, 5}}},
      {"bytes=5-", 10, K::kRanges, {{5, 5}}},
      {"bytes=-3", 10, K::kRanges, {{7, 3}}},
      {"bytes=-30", 10, K::kRanges, {{0, 10}}},
      {"bytes=8-100", 10, K::kRanges, {{8, 2}}},
      {"bytes= 0-1 , 4-5", 10, K::kRanges, {{0, 2}, {4, 2}}},
      {"bytes=0-1,20-30", 10, K::kRanges, {{0, 2}}},  // the one beyond the end is dropped
      {"bytes=10-", 10, K::kUnsatisfiable, {}},
      {"bytes=10-20,30-", 10, K::kUnsatisfiable, {}},
      {"bytes=-0", 10, K::kUnsatisfiable, {}},
      {"bytes=0-", 0, K::kUnsatisfiable, {}},
      {"bytes=5-4", 10, K::kWhole, {}},
      {"bytes=a-b", 10, K::kWhole, {}},
      {"bytes=5", 10, K::kWhole, {}},
      {"items=0-4", 10, K::kWhole, {}},
      {"bytes=99999999999999999999-", 10, K::kWhole, {}},
      {"bytes=0-9,0-9", 10, K::kWhole, {}},  // more bytes than the content: send it once
      {"", 10, K::kWhole, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    RangeRequest r = parseRange(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == K::kRanges) {
      EXPECT_EQ(r.ranges, c.ranges);
    }
  }
  std::string many = "bytes=0-0";
  // 101 one-byte ranges, 0-0 through 100-100, all inside 1000 bytes: so many ranges fall back to
  // the whole content.
  for (int i = 1; i <= 100; ++i) many += "," + std::to_string(i) + "-" + std::to_string(i);
  EXPECT_EQ(parseRange(many, 1000).kind, K::kWhole);
}

// Served without a modification time, so no Last-Modified; the .bin name below has no known
// extension, so its type is sniffed.
TEST(StaticContent, WholeAndSingleRange) {
  Answer whole = serve(http::verb::get, {}, "a.css", std::nullopt, "body{}");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.contentType, "text/css; charset=utf-8");
  EXPECT_EQ(whole.acceptRanges, "bytes");
  EXPECT_EQ(whole.lastModified, "");
  EXPECT_EQ(whole.body, "body{}");

  Answer part =
      serve(http::verb::get, {{http::field::range, "bytes=2-5"}}, "a.bin", kModTime, "0123456789");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.contentRange, "bytes 2-5/10");
  EXPECT_EQ(part.contentType, "text/plain; charset=utf-8");  // sniffed from the whole content
  EXPECT_EQ(part.lastModified, kModText);
  EXPECT_EQ(part.body, "2345");

  Answer none =
      serve(http::verb::get, {{http::field::range, "bytes=10-"}}, "a.bin", kModTime, "0123456789");
  EXPECT_EQ(none.status, 416);
  EXPECT_EQ(none.contentRange, "bytes */10");
}

TEST(StaticContent, MultipleRanges) {
  // "-2" is the last two bytes, 8-9. Each part repeats its own Content-Range and Content-Type, and
  // the body ends with the closing boundary.
  Answer a = serve(http::verb::get, {{http::field::range, "bytes=0-1,-2"}}, "a.js", std::nullopt,
                   "0123456789");
  EXPECT_EQ(a.status, 206);
  std::smatch m;
  // The boundary is not fixed, so it is captured from the header, checked as lowercase hex, and
  // reused to build the expected body.
  ASSERT_TRUE(
      std::regex_match(a.contentType, m, std::regex("multipart/byteranges; boundary=([0-9a-f]+)")));
  std::string b = m[1];
  EXPECT_EQ(a.body, "--" + b +
                        "\r\nContent-Range: bytes 0-1/10\r\nContent-Type: text/javascript; "
                        "charset=utf-8\r\n\r\n01\r\n--" +
                        b +
                        "\r\nContent-Range: bytes 8-9/10\r\nContent-Type: text/javascript; "
                        "charset=utf-8\r\n\r\n89\r\n--" +
                        b + "--\r\n");
}

TEST(StaticContent, ConditionalRequests) {
  // before and after are one second either side of kModText, so dates are compared in whole
  // seconds.
  const std::string before = "Sun, 06 Nov 1994 08:49:36 GMT";
  const std::string after = "Sun, 06 Nov 1994 08:49:38 GMT";
  // If-Modified-Since at or after the time gives 304 with no body, and an earlier or unparsable
  // one gives 200; an If-None-Match makes it ignored. If-Unmodified-Since earlier than the time
  // gives 412. An If-Match tag fails, while "*" passes. An If-Range that is a tag or another date,
  // or any date when no time is known, sends the whole content.
  struct Case {
    std::string name;
    http::verb method;
    std::map<http::field, std::string> headers;
    bool withTime;
    int status;
    std::string body;
  } cases[] = {
      {"modified since: not",
       http::verb::get,
       {{http::field::if_modified_since, kModText}},
       true,
       304,
       ""},
      {"modified since: later",
       http::verb::get,
       {{http::field::if_modified_since, after}},
       true,
       304,
       ""},
      {"modified since: earlier",
       http::verb::get,
       {{http::field::if_modified_since, before}},
       true,
       200,
       "0123456789"},
      {"modified since: no time",
       http::verb::get,
       {{http::field::if_modified_since, kModText}},
       false,
       200,
       "0123456789"},
      {"modified since: bad date",
       http::verb::get,
       {{http::field::if_modified_since, "yesterday"}},
       true,
       200,
       "0123456789"},
      {"modified since: HEAD",
       http::verb::head,
       {{http::field::if_modified_since, kModText}},
       true,
       304,
       ""},
      {"modified since: overridden by a tag",
       http::verb::get,
       {{http::field::if_modified_since, kModText}, {http::field::if_none_match, "\"x\""}},
       true,
       200,
       "0123456789"},
      {"none match *", http::verb::get, {{http::field::if_none_match, "*"}}, false, 304, ""},
      {"unmodified since: earlier",
       http::verb::get,
       {{http::field::if_unmodified_since, before}},
       true,
       412,
       "412 Precondition Failed\n"},
      {"unmodified since: same",
       http::verb::get,
       {{http::field::if_unmodified_since, kModText}},
       true,
       200,
       "0123456789"},
      {"unmodified since: no time",
       http::verb::get,
       {{http::field::if_unmodified_since, before}},
       false,
       200,
       "0123456789"},
      {"match a tag",
       http::verb::get,
       {{http::field::if_match, "\"x\""}},
       true,
       412,
       "412 Precondition Failed\n"},
      {"match *", http::verb::get, {{http::field::if_match, "*"}}, true, 200, "0123456789"},
      {"if-range same date",
       http::verb::get,
       {{http::field::range, "bytes=0-1"}, {http::field::if_range, kModText}},
       true,
       206,
       "01"},
      {"if-range other date",
       http::verb::get,
       {{http::field::range, "bytes=0-1"}, {http::field::if_range, before}},
       true,
       200,
       "0123456789"},
      {"if-range tag",
       http::verb::get,
       {{http::field::range, "bytes=0-1"}, {http::field::if_range, "\"x\""}},
       true,
       200,
       "0123456789"},
      {"if-range without time",
       http::verb::get,
       {{http::field::range, "bytes=0-1"}, {http::field::if_range, kModText}},
       false,
       200,
       "0123456789"},
      {"range without time",
       http::verb::get,
       {{http::field::range, "bytes=0-1"}},
       false,
       206,
       "01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case serves the same ten bytes as a.txt, a name with no known type, with or without
    // kModTime.
    Answer a = serve(c.method, c.headers, "a.txt",
                     c.withTime ? std::optional(kModTime) : std::nullopt, "0123456789");
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    // Last-Modified depends only on whether a time is given, whatever the status, 304 and 412
    // included.
    EXPECT_EQ(a.lastModified, c.withTime ? kModText : "");
    if (c.status == 304) {
      // A 304 carries no Content-Type.
      EXPECT_EQ(a.contentType, "");
    }
  }
}

// A modification time at the epoch counts as none: no Last-Modified is sent, and If-Modified-Since
// is ignored, so the answer is a full 200.
TEST(StaticContent, EpochTimeIsNoTime) {
  Answer a = serve(http::verb::get, {{http::field::if_modified_since, kModText}}, "a.txt",
                   SystemTime(), "x");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.lastModified, "");
}

}  // namespace
}  // namespace zerin::http
