/*
 * Maps server names to their identifier, race code and race name through a fixed 42-row table, and
 * holds the text rules the lookup applies to class names and file-name parts. serverContract scans
 * the rows in order for an exact match on the trimmed name; nothing here keeps state beyond the
 * constant table.
 */
#include "lookup/client/servers.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace zerin::lookup {
namespace {

// The string_view entries refer to literals, so the views a caller gets from serverContract stay
// valid for the whole run.
constexpr std::array<std::pair<std::string_view, ServerInfo>, 42> kServers{{
    {"시엘", {"1001", "1", "천족"}},     {"네자칸", {"1002", "1", "천족"}},
    {"바이젤", {"1003", "1", "천족"}},   {"카이시넬", {"1004", "1", "천족"}},
    {"유스티엘", {"1005", "1", "천족"}}, {"아리엘", {"1006", "1", "천족"}},
    {"프레기온", {"1007", "1", "천족"}}, {"메스람타에다", {"1008", "1", "천족"}},
    {"히타니에", {"1009", "1", "천족"}}, {"나니아", {"1010", "1", "천족"}},
    {"타하바타", {"1011", "1", "천족"}}, {"루터스", {"1012", "1", "천족"}},
    {"페르노스", {"1013", "1", "천족"}}, {"다미누", {"1014", "1", "천족"}},
    {"카사카", {"1015", "1", "천족"}},   {"바카르마", {"1016", "1", "천족"}},
    {"챈가룽", {"1017", "1", "천족"}},   {"코치룽", {"1018", "1", "천족"}},
    {"이슈타르", {"1019", "1", "천족"}}, {"티아마트", {"1020", "1", "천족"}},
    {"포에타", {"1021", "1", "천족"}},   {"이스라펠", {"2001", "2", "마족"}},
    {"지켈", {"2002", "2", "마족"}},     {"트리니엘", {"2003", "2", "마족"}},
    {"루미엘", {"2004", "2", "마족"}},   {"마르쿠탄", {"2005", "2", "마족"}},
    {"아스펠", {"2006", "2", "마족"}},   {"에레슈키갈", {"2007", "2", "마족"}},
    {"브리트라", {"2008", "2", "마족"}}, {"네몬", {"2009", "2", "마족"}},
    {"하달", {"2010", "2", "마족"}},     {"루드라", {"2011", "2", "마족"}},
    {"울고른", {"2012", "2", "마족"}},   {"무닌", {"2013", "2", "마족"}},
    {"오다르", {"2014", "2", "마족"}},   {"젠카카", {"2015", "2", "마족"}},
    {"크로메데", {"2016", "2", "마족"}}, {"콰이링", {"2017", "2", "마족"}},
    {"바바룽", {"2018", "2", "마족"}},   {"파프니르", {"2019", "2", "마족"}},
    {"인드나흐", {"2020", "2", "마족"}}, {"이스할겐", {"2021", "2", "마족"}},
}};

}  // namespace

Result<ServerInfo> serverContract(std::string_view name) {
  std::string_view trimmed = trimSpace(name);
  for (const auto& [server, info] : kServers) {
    // Exact byte comparison: "트리 니엘" or a name in another letter case finds no row.
    if (server == trimmed) return info;
  }
  return fail("지원 서버 계약이 없습니다: " + std::string(trimmed), ErrorKind::kInvalid);
}

std::string normalizeJob(std::string_view job) {
  std::string out;
  for (char c : job) {
    // Only the byte 0x20 is removed; bytes of multi-byte UTF-8 characters are never 0x20, so
    // Hangul stays whole, and inner tabs remain.
    if (c != ' ') out += c;
  }
  return std::string(trimSpace(out));
}

std::string normalizeExpectedJob(std::string_view job) {
  std::string out = normalizeJob(job);
  // Checked after normalising, so " 미 입 력 " also means no expectation.
  return out == "미입력" ? std::string() : out;
}

std::string safe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  return out;
}

}  // namespace zerin::lookup
