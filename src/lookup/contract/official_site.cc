#include "lookup/contract/official_site.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <optional>

#include "base/text.h"

namespace zerin::lookup {
namespace {

// The text escaped the way a browser escapes what it takes in an address bar before the strict
// parser sees it: bytes beyond ASCII, blanks and the characters RFC 3986 never allows raw. "%"
// stays as it is, so a bad escape still fails. Nothing for control characters.
std::optional<std::string> escapedLikeABrowser(std::string_view raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(raw.size());
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    if (c >= 0x80 ||
        std::string_view(" \"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<boost::urls::url> parse(std::string_view raw) {
  auto escaped = escapedLikeABrowser(trimSpace(raw));
  if (!escaped) return std::nullopt;
  auto parsed = boost::urls::parse_uri_reference(*escaped);
  if (!parsed) return std::nullopt;
  // After an authority the path is empty or starts with "/" (RFC 3986 path-abempty). Boost.URL
  // 1.81 reads "host:12a/x" as port 12 followed by the path "a/x"; such an address is malformed.
  std::string_view path = parsed->encoded_path();
  if (parsed->has_authority() && !path.empty() && path.front() != '/') return std::nullopt;
  return boost::urls::url(*parsed);
}

}  // namespace

std::array<std::string, 2> officialRoutes(std::string_view serverID) {
  return {std::string(kCharacterRoute) + std::string(serverID) + "/",
          std::string(kProfileRoute) + std::string(serverID) + "/"};
}

Result<std::string> validateOfficialProfileURL(std::string_view url, std::string_view serverID) {
  auto parsed = parse(url);
  if (!parsed || !parsed->has_scheme() || !equalFoldAscii(parsed->scheme(), "https") ||
      !parsed->has_authority() || parsed->has_userinfo() ||
      parsed->encoded_host_and_port() != kOfficialHost) {
    return fail("PLAYNC profile URL must be an official HTTPS URL", ErrorKind::kInvalid);
  }
  const std::string path = parsed->path();
  bool onRoute = false;
  for (const std::string& route : officialRoutes(serverID)) onRoute |= path.starts_with(route);
  if (!onRoute) return fail("PLAYNC profile URL server route does not match", ErrorKind::kInvalid);
  parsed->remove_fragment();
  parsed->set_scheme_id(boost::urls::scheme::https);
  return std::string(parsed->buffer());
}

std::string officialID(std::string_view url, std::string_view serverID) {
  auto parsed = parse(url);
  if (!parsed) return "";
  const std::string path = parsed->path();
  std::string_view rest = path;
  for (const std::string& route : officialRoutes(serverID)) {
    if (!rest.starts_with(route)) continue;
    rest.remove_prefix(route.size());
    rest = rest.substr(0, rest.find('/'));
    if (!rest.empty()) return std::string(rest);
    break;
  }
  rest = path;
  while (rest.ends_with('/')) rest.remove_suffix(1);
  return std::string(rest.substr(rest.rfind('/') + 1));
}

}  // namespace zerin::lookup
