/*
 * Builds what the lookup window needs to start. It form-encodes the search parameters into the
 * search address, checks a given profile address against the fixed host and the server's routes
 * and normalizes it, and puts the configuration as JSON in front of the probe script.
 */
#include "liveprobe/probe.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/text.h"
#include "liveprobe/official_site.h"

namespace zerin::liveprobe {

// Unreserved ASCII bytes are kept, a space becomes '+', and every other byte becomes %XX in upper
// case, so "a b/" becomes "a+b%2F" and each byte of a multi-byte character is escaped separately.
std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string searchAddress(std::string_view name, std::string_view race, std::string_view serverID) {
  std::string url = "https://";
  url += kOfficialHost;
  url += kSearchPath;
  url += "?keyword=" + queryEscape(name) + "&race=" + queryEscape(race) +
         "&serverId=" + queryEscape(serverID);
  return url;
}

zerin::Result<std::string> validateOfficialProfileURL(std::string_view url,
                                                      std::string_view serverID) {
  // Surrounding spaces are trimmed and the scheme is compared case-insensitively. User info is
  // rejected, and the host and port must equal kOfficialHost exactly, so any explicit port fails.
  auto parsed = boost::urls::parse_uri_reference(trimSpace(url));
  if (!parsed || !parsed->has_scheme() || !equalFoldAscii(parsed->scheme(), "https") ||
      !parsed->has_authority() || parsed->has_userinfo() ||
      parsed->encoded_host_and_port() != kOfficialHost) {
    return fail("PLAYNC profile URL must be an official HTTPS URL", ErrorKind::kInvalid);
  }
  std::string path = parsed->path();
  std::string id(serverID);
  std::string character = std::string(kCharacterRoute) + id + "/";
  std::string profile = std::string(kProfileRoute) + id + "/";
  // The decoded path must begin with either route followed by the server identifier and a slash.
  if (!path.starts_with(character) && !path.starts_with(profile)) {
    return fail("PLAYNC profile URL server route does not match", ErrorKind::kInvalid);
  }
  // The fragment is dropped and the scheme is rewritten as https; the path and query are kept as
  // given.
  boost::urls::url out(*parsed);
  out.remove_fragment();
  out.set_scheme_id(boost::urls::scheme::https);
  return std::string(out.buffer());
}

std::string documentScript(const jsConfig& config) {
  std::string script = "window.__ZERIN_CONFIG=";
  // The configuration is written as compact JSON straight onto the end of the assignment, and the
  // probe script follows after ";\n".
  json::writeRecord(config, json::Style::kCompact, script);
  script += ";\n";
  script += probeScript();
  return script;
}

void positionProbeWindow(platform::NativeWindow window) { platform::positionOffScreen(window); }

}  // namespace zerin::liveprobe
