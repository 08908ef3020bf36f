/*
 * Checks parseURL against two tables: addresses it must accept, each with the expected scheme,
 * host, unescaped path and user flag, and addresses it must refuse. Every case runs under
 * SCOPED_TRACE, so a failing expectation names the raw input that caused it.
 */
#include "plaync/url.h"

#include <gtest/gtest.h>

namespace zerin::plaync {
namespace {

// The accepted cases pin down the reader's shape: the scheme is lower-cased but the host keeps its
// case, the query and fragment never reach the path, "%2F" decodes to "/", a bare ":" stays on the
// host, and an address with no path gives an empty one. "https:" without "//" gives an empty host
// and path.
TEST(UrlTest, ParsesAsBrowsersDo) {
  struct Case {
    const char* raw;
    const char* scheme;
    const char* host;
    const char* path;
    bool hasUser;
  } cases[] = {
      {"https://aion2.plaync.com/ko-kr/characters/2003/abc", "https", "aion2.plaync.com",
       "/ko-kr/characters/2003/abc", false},
      {"HTTPS://aion2.plaync.com/a?x=1#frag", "https", "aion2.plaync.com", "/a", false},
      {"https://aion2.plaync.com/ko-kr/characters/2003/아이 온|x", "https", "aion2.plaync.com",
       "/ko-kr/characters/2003/아이 온|x", false},
      {"https://aion2.plaync.com/a%2Fb%EC%95%84", "https", "aion2.plaync.com", "/a/b아", false},
      {"https://aion2.plaync.com:443/a", "https", "aion2.plaync.com:443", "/a", false},
      {"https://aion2.plaync.com:/a", "https", "aion2.plaync.com:", "/a", false},
      {"https://u:p@aion2.plaync.com/a", "https", "aion2.plaync.com", "/a", true},
      {"https://@aion2.plaync.com/a", "https", "aion2.plaync.com", "/a", true},
      {"https://aion2.plaync.com", "https", "aion2.plaync.com", "", false},
      {"https:aion2.plaync.com/a", "https", "", "", false},
      {"//aion2.plaync.com/a", "", "aion2.plaync.com", "/a", false},
      {"https://[::1]:80/a", "https", "[::1]:80", "/a", false},
      {"https://AION2.plaync.com/a", "https", "AION2.plaync.com", "/a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto url = parseURL(c.raw);
    // ASSERT ends the case on a refusal, so the member checks below never read an absent value;
    // the parser's own message is shown.
    ASSERT_TRUE(url.has_value()) << url.error().text();
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->hasUser, c.hasUser);
  }
}

// Refused: a port with a letter or a sign, a space or "|" in the host, an escape in the host even
// when well formed, a bad or short escape in the path or fragment, a newline, a space in user
// information, an unclosed bracket, and an empty or digit-led scheme.
TEST(UrlTest, RefusesWhatBrowsersRefuse) {
  const char* cases[] = {
      "https://aion2.plaync.com:12a/a",
      "https://aion2.plaync.com:-1/a",
      "https://aion2 .plaync.com/a",
      "https://aion2|plaync.com/a",
      "https://aion2%2Eplaync.com/a",
      "https://aion2.plaync.com/a%zz",
      "https://aion2.plaync.com/a%4",
      "https://aion2.plaync.com/a#%zz",
      "https://aion2.plaync.com/a\nb",
      "https://a b@aion2.plaync.com/a",
      "https://[::1/a",
      ":foo",
      "1a:b/c",
  };
  for (const char* raw : cases) {
    SCOPED_TRACE(raw);
    EXPECT_FALSE(parseURL(raw).has_value());
  }
}

}  // namespace
}  // namespace zerin::plaync
