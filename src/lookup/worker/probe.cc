/*
 * Builds the official site's filtered search address, escaping each query value, and the script
 * injected into every document: the probe configuration as compact JSON assigned to a window
 * global, then the embedded probe.
 */
#include "lookup/worker/probe.h"

#include "lookup/contract/official_site.h"

namespace zerin::lookup {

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
      // High nibble first, so the byte 0xEA becomes "%EA"; a three-byte UTF-8 character yields
      // three escapes.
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

std::string documentScript(const JsConfig& config) {
  std::string script = "window.__ZERIN_CONFIG=";
  // The record is appended right after the assignment prefix, and the ";\n" that follows keeps it
  // apart from the probe text.
  json::writeRecord(config, json::Style::kCompact, script);
  script += ";\n";
  script += probeScript();
  return script;
}

void positionProbeWindow(platform::NativeWindow window) { platform::positionOffScreen(window); }

}  // namespace zerin::lookup
