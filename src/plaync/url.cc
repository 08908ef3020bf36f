/*
 * Parses an address into a parsedURL holding the lowercased scheme, the host, the unescaped path
 * and whether userinfo was present, rejecting malformed text. parseURL checks and discards the
 * fragment, rejects control characters, splits off the scheme with cutScheme and drops the query.
 * After "//" it takes the authority, checks the userinfo and hands the host to parseHost, which
 * checks any port before unescaping. unescape decodes %XX escapes for every part, with stricter
 * rules for hosts.
 */
#include "plaync/url.h"

namespace zerin::plaync {
namespace {

// Selects the rules unescape applies; only kHost adds checks, the other parts are just decoded.
enum class Part { kHost, kUser, kPath, kFragment };

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Value of one hex digit, or -1 for anything else.
int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII characters a host may hold as they are.
bool hostChar(char c) {
  return isAlnum(c) || std::string_view("!$&'()*+,;=:[]<>\"-_.~").find(c) != std::string_view::npos;
}

bool userChar(char c) {
  return isAlnum(c) || std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
}

Result<std::string> unescape(std::string_view s, Part part) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Two characters must follow '%': in "ab%4" i is 2 and i+2 is 4, so it fails, quoting the
      // clipped "%4".
      if (i + 2 >= s.size()) return fail("invalid URL escape " + std::string(s.substr(i, 3)));
      int hi = unhex(s[i + 1]), lo = unhex(s[i + 2]);
      if (hi < 0 || lo < 0) return fail("invalid URL escape " + std::string(s.substr(i, 3)));
      // In a host, escapes may only stand for non-ASCII bytes (and "%25").
      if (part == Part::kHost && hi < 8 && s.substr(i, 3) != "%25")
        return fail("invalid URL escape " + std::string(s.substr(i, 3)));
      // "%41" decodes to 4*16+1 = 65.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
      continue;
    }
    // Bytes of 0x80 and above pass unchecked in a host.
    if (part == Part::kHost && static_cast<unsigned char>(c) < 0x80 && !hostChar(c))
      return fail("invalid character " + std::string(1, c) + " in host name");
    out += c;
  }
  return out;
}

// Empty, or a colon followed by digits only; ":" alone and ":8080" pass, "8080" and ":80a" fail.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<std::string> parseHost(std::string_view host) {
  size_t colon;
  // For a bracketed host only the text after the last ']' is checked as a port.
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return fail("missing ']' in host");
    if (!validOptionalPort(host.substr(close + 1))) return fail("invalid port after host");
  } else if ((colon = host.rfind(':')) != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) return fail("invalid port after host");
  }
  return unescape(host, Part::kHost);
}

// Splits off a scheme: letters first, then letters, digits, "+", "-" or "."; an address whose
// text before the first ":" is not such a name has no scheme.
Result<std::string_view> cutScheme(std::string_view& rest) {
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A digit, '+', '-' or '.' first means no scheme, and `rest` is left unchanged.
      if (i == 0) return std::string_view();
      continue;
    }
    if (c == ':') {
      // ":foo" has an empty scheme and fails.
      if (i == 0) return fail("missing protocol scheme");
      std::string_view scheme = rest.substr(0, i);
      rest.remove_prefix(i + 1);
      return scheme;
    }
    // Any other character before a colon, such as '/' in "/a:b", means no scheme.
    return std::string_view();
  }
  return std::string_view();
}

}  // namespace

Result<parsedURL> parseURL(std::string_view raw) {
  std::string_view rest = raw;
  // The fragment only has its escapes checked; it is not kept.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    ZERIN_TRY(unescape(rest.substr(hash + 1), Part::kFragment));
    rest = rest.substr(0, hash);
  }
  for (char c : rest) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return fail("invalid control character in URL");
  }
  parsedURL url;
  std::string_view scheme = ZERIN_TRY(cutScheme(rest));
  // ASCII-lowercases the scheme, so "HTTPS" becomes "https".
  for (char c : scheme) url.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  // The query is dropped unchecked.
  rest = rest.substr(0, rest.find('?'));
  if (!rest.starts_with('/')) {
    // "https:rest" is opaque: no host, no path. Without a scheme the text is a relative path.
    if (!url.scheme.empty()) return url;
    // With no scheme, a colon in the first segment fails, as in "1a:b/c", where cutScheme found no
    // scheme because of the leading digit.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos)
      return fail("first path segment in URL cannot contain colon");
  }
  // With a scheme "//" always starts an authority; without one "//host" does but "///path" stays a
  // path.
  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last '@' ends the userinfo, since '@' is itself allowed inside it.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view user = authority.substr(0, at);
      for (char c : user) {
        if (!userChar(c)) return fail("invalid userinfo");
      }
      // Userinfo is unescaped only to check its escapes; the decoded text is dropped.
      ZERIN_TRY(unescape(user, Part::kUser));
      url.hasUser = true;
      authority.remove_prefix(at + 1);
    }
    url.host = ZERIN_TRY(parseHost(authority));
  }
  url.path = ZERIN_TRY(unescape(rest, Part::kPath));
  return url;
}

}  // namespace zerin::plaync
