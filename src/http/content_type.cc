/*
 * Picks a media type for served content, from a name's extension or by sniffing at most
 * kSniffLength leading bytes. Sniffing tries, in order, the HTML tags, the masked signatures in
 * kPatterns, MP4 and WebM structure, and then the archive signatures. Failing all of these, it
 * falls back to text or binary depending on whether a binary control byte appears. The first match
 * wins, so table order decides between overlapping signatures.
 */
#include "http/content_type.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/text.h"

namespace zerin::http {
namespace {

// Tab, LF, FF, CR and space; vertical tab is not among them.
bool isWhitespaceByte(unsigned char c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// Control bytes other than tab, LF, FF, CR and 0x1B; a single one of them makes otherwise
// unmatched content binary.
bool isBinaryDataByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

// Each input byte is ANDed with its mask byte before it is compared with the pattern, so a 0x00
// mask byte accepts any input byte, as for the four bytes after RIFF or FORM.
struct MaskedPattern {
  std::string_view pattern;
  std::string_view mask;  // same length as the pattern
  bool skipWhitespace;
  const char* type;
};

bool matchesMasked(std::string_view in, const MaskedPattern& p) {
  size_t s = 0;
  if (p.skipWhitespace) {
    while (s < in.size() && isWhitespaceByte(in[s])) ++s;
  }
  // s never exceeds the size, so the subtraction cannot wrap.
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

bool matchesHtmlTag(std::string_view in) {
  size_t s = 0;
  while (s < in.size() && isWhitespaceByte(in[s])) ++s;
  std::string_view rest = in.substr(s);
  for (std::string_view tag : kHtmlTags) {
    // The tag needs one more byte after it, a space or ">": "<br>" fails <B on the "r" and then
    // matches <BR.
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

uint32_t bigEndian32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

bool isMp4(std::string_view b) {
  // The first four bytes give the box size, which must be a multiple of 4 and no larger than the
  // bytes at hand.
  if (b.size() < 12) return false;
  uint32_t boxSize = bigEndian32(b, 0);
  if (b.size() < boxSize || boxSize % 4 != 0) return false;
  if (b.substr(4, 4) != "ftyp") return false;
  // "mp4" is looked for at offset 8 and then every 4 bytes from 16 up to the box size, skipping 12
  // to 15; a box size of 24 checks offsets 8, 16 and 20.
  if (b.substr(8, 3) == "mp4") return true;
  for (size_t read = 16; read < boxSize; read += 4) {
    if (b.substr(read, 3) == "mp4") return true;
  }
  return false;
}

bool isWebm(std::string_view b) {
  // After the four signature bytes, offsets 4 to 37 are scanned for the two-byte marker. A
  // length-prefixed value follows it and must read "webm" once leading zero bytes are skipped.
  if (b.size() < 4 || b.substr(0, 4) != "\x1A\x45\xDF\xA3"sv) return false;
  for (size_t iter = 4; iter < b.size() && iter < 38; ++iter) {
    if (iter + 1 >= b.size() || b.substr(iter, 2) != "\x42\x82"sv) continue;
    iter += 2;
    if (iter >= b.size()) break;
    // The element's size is a variable-length integer whose length its first byte shows.
    size_t numberSize = 1;
    // The count is 1 plus the leading zero bits of the first byte, at most 8: 0x81 gives 1, 0x40
    // gives 2, 0x00 gives 8.
    for (unsigned mask = 0x80; numberSize < 8 && (uint8_t(b[iter]) & mask) == 0; mask >>= 1) {
      ++numberSize;
    }
    iter += numberSize;
    // More than four bytes must remain past the length before the text is looked for; otherwise
    // the scan ends without a match.
    if (iter + 4 >= b.size()) break;
    size_t s = iter;
    while (s < b.size() && b[s] == '\0') ++s;
    if (b.substr(s, 4) == "webm") return true;
  }
  return false;
}

}  // namespace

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
  // The extension runs from the last dot, and a dot before the last slash or backslash belongs to
  // a directory. So "a.d/file" has none, while "x/PAGE.HTML" is lowered to ".html" and found.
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

std::string sniffContentType(std::string_view head) {
  // Only the first kSniffLength bytes count, so a signature found later is ignored.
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
  // Empty input holds no binary byte either, so it is typed as text.
  if (std::none_of(head.begin(), head.end(), [](char c) { return isBinaryDataByte(c); })) {
    return "text/plain; charset=utf-8";
  }
  return "application/octet-stream";
}

}  // namespace zerin::http
