/*
 * UTF-8 helpers built on decodeRune, which returns one code point and its byte count so that
 * callers step through a text sequence by sequence. trimSpace, toValidUtf8 and quote each walk the
 * text this way. They tell an invalid byte (U+FFFD with length 1) apart from an encoded U+FFFD
 * (length 3). appendRune writes a code point back as UTF-8, and the ASCII helpers change only the
 * bytes A to Z.
 */
#include "base/text.h"

namespace zerin {
namespace {

// Decides what quote may copy as it is: controls, the soft hyphen, line and paragraph separators,
// the byte order mark, zero-width and direction marks, surrogates and values past U+10FFFF are
// escaped.
bool isPrintableRune(char32_t r) {
  if (r < 0x20 || r == 0x7f) return false;
  if (r >= 0x80 && r < 0xa0) return false;  // C1 controls
  if (r == 0xad || r == 0x2028 || r == 0x2029 || r == 0xfeff) return false;
  if (r >= 0x200b && r <= 0x200f) return false;  // zero-width and direction marks
  if (r >= 0xd800 && r <= 0xdfff) return false;
  if (r > 0x10ffff) return false;
  return true;
}

// Most significant nibble first: v = 0x1b with 2 digits appends "1b".
void appendHex(std::string& out, const char* prefix, uint32_t v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (i * 4)) & 0xf];
}

}  // namespace

char32_t decodeRune(std::string_view s, size_t i, size_t& len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  len = 1;
  if (c < 0x80) return c;
  size_t n = 0;
  char32_t r = 0, min = 0;
  // Lead bytes 0x80 to 0xc1 and 0xf5 and up are rejected at once. Each other lead fixes the number
  // of continuation bytes and the least value that number may encode.
  if (c >= 0xc2 && c <= 0xdf)
    n = 1, r = c & 0x1f, min = 0x80;
  else if (c >= 0xe0 && c <= 0xef)
    n = 2, r = c & 0x0f, min = 0x800;
  else if (c >= 0xf0 && c <= 0xf4)
    n = 3, r = c & 0x07, min = 0x10000;
  else
    return 0xfffd;
  // A sequence cut off by the end of the text counts as one invalid byte.
  if (i + n >= s.size()) return 0xfffd;
  for (size_t k = 1; k <= n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0xfffd;
    // Each continuation byte adds six bits: c3 a9 gives (0x03 << 6) | 0x29 = 0xe9.
    r = (r << 6) | (b(i + k) & 0x3f);
  }
  // Overlong forms, values past U+10FFFF and surrogates are invalid, and len stays 1 so the caller
  // resumes at the next byte.
  if (r < min || r > 0x10ffff || (r >= 0xd800 && r <= 0xdfff)) return 0xfffd;
  len = n + 1;
  return r;
}

// The form is chosen by magnitude: U+FFFD is below 0x10000 and becomes the three bytes ef bf bd.
void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xc0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xe0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  }
}

bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200a;
  }
}

std::string_view trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len;
    char32_t r = decodeRune(s, begin, len);
    if (!isUnicodeSpace(r)) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    size_t start = end - 1;
    // Backs over at most three continuation bytes, the most that can follow one lead byte.
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80 &&
           end - start < 4)
      --start;
    size_t len;
    char32_t r = decodeRune(s, start, len);
    // If the bytes found do not form a sequence ending exactly at `end`, only the last byte is
    // taken. That byte is a stray continuation and decodes as U+FFFD, which is not space, so
    // trimming stops there.
    if (start + len != end) {
      start = end - 1;
      r = decodeRune(s, start, len);
    }
    if (!isUnicodeSpace(r)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t r = decodeRune(s, i, len);
    // Valid sequences, an encoded U+FFFD among them, are copied byte for byte; only a lone invalid
    // byte is replaced by the three bytes of U+FFFD.
    if (r == 0xfffd && len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      appendRune(out, 0xfffd);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t r = decodeRune(s, i, len);
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The raw byte is shown instead of the replacement character: a lone 0xff becomes \xff.
    if (r == 0xfffd && len == 1 && c >= 0x80) {
      appendHex(out, "\\x", c, 2);
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (isPrintableRune(r)) {
      out.append(s.substr(i, len));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < 0x80)
            appendHex(out, "\\x", r, 2);
          else if (r < 0x10000)
            appendHex(out, "\\u", r, 4);
          else
            appendHex(out, "\\U", r, 8);
      }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Texts of different lengths never match; otherwise bytes are compared after folding A to Z, so
// "Bytes" equals "bytes".
bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace zerin
