/*
 * Unit tests for error wrapping and the try macros, text quoting, trimming and UTF-8 repair, time
 * formatting in UTC and local zones, RFC 3339 checking, and the stop-token waits of Signal and
 * StopMutex.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "base/clock.h"
#include "base/error.h"
#include "base/signal.h"
#include "base/stop.h"
#include "base/text.h"

namespace zerin {
namespace {

TEST(Error, WrapChainsTextAndKeepsKinds) {
  Error inner = fromErrno("open /x/data.json", ENOENT);
  // wrap prefixes the new text with ": " and keeps the inner error's kind, so notFound still
  // holds.
  Error outer = inner.wrap("read state");
  EXPECT_EQ(outer.text(), "read state: open /x/data.json: No such file or directory");
  EXPECT_TRUE(outer.notFound());
  EXPECT_FALSE(outer.cancelled());
  // Passing kIO to wrap does not take away the cancelled kind.
  Error cancelled = cancelledError().wrap("run KESTRAL", ErrorKind::kIO);
  EXPECT_TRUE(cancelled.cancelled());
  EXPECT_EQ(cancelled.text(), "run KESTRAL: context canceled");
}

Result<int> half(int v) {
  if (v % 2 != 0) return fail("odd value", ErrorKind::kInvalid);
  return v / 2;
}

Result<int> quarter(int v) {
  // Traced: 8 gives 4 and then 2; 3 fails in the first half and gets the "first half" prefix; 6
  // passes as 3 and fails in the second, unwrapped.
  ZERIN_TRY_ASSIGN_WRAP(int h, half(v), "first half");
  ZERIN_TRY_ASSIGN(int q, half(h));
  return q;
}

// The statement forms stay one statement, also as the body of an unbraced if with an else.
Status evenPositive(int v) {
  // Were a macro to expand to more than one statement, the else would no longer pair with this if
  // and the function would not compile.
  if (v > 0)
    ZERIN_TRY(half(v));
  else
    ZERIN_TRY_WRAP(half(1), "not positive");
  return {};
}

TEST(Error, TryPropagates) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(3).error().text(), "first half: odd value");
  EXPECT_EQ(quarter(6).error().text(), "odd value");
  EXPECT_TRUE(quarter(6).error().is(ErrorKind::kInvalid));
  EXPECT_TRUE(evenPositive(4));
  EXPECT_EQ(evenPositive(3).error().text(), "odd value");
  // 0 takes the else branch, where half(1) fails and its text is wrapped.
  EXPECT_EQ(evenPositive(0).error().text(), "not positive: odd value");
}

TEST(Text, Quote) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a", "\"a\""},
      {"", "\"\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"tab\tnl\n", "\"tab\\tnl\\n\""},
      {"\x01", "\"\\x01\""},
      {"\xff", "\"\\xff\""},
      {"한글 이름", "\"한글 이름\""},
      {"\u2028", "\"\\u2028\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quote(c.in), c.want);
  }
}

TEST(Text, TrimSpaceAndUtf8) {
  EXPECT_EQ(trimSpace("  kim \t"), "kim");
  // The ideographic space U+3000 and the no-break space U+00A0 count as space.
  EXPECT_EQ(trimSpace("\u3000시엘\u00a0"), "시엘");
  EXPECT_EQ(trimSpace("   "), "");
  // Each byte of the cut-off sequence "\xe3\x81" becomes its own U+FFFD.
  EXPECT_EQ(toValidUtf8("a\xffz\xe3\x81"), "a\uFFFDz\uFFFD\uFFFD");
  EXPECT_EQ(toValidUtf8("é한"), "é한");
}

TEST(Clock, Formats) {
  SystemTime t{std::chrono::seconds(1741944605) + std::chrono::nanoseconds(120)};
  // Trailing zeros of the fraction are dropped, so 120ns prints as .00000012, while fileStamp
  // keeps all nine digits.
  EXPECT_EQ(rfc3339Utc(t), "2025-03-14T09:30:05.00000012Z");
  EXPECT_EQ(fileStamp(t).size(), std::string("20250314-093005.000000120").size());
  EXPECT_EQ(fileStamp(t).substr(16), "000000120");
  // One nanosecond before the epoch rounds down into the previous day, not toward zero.
  EXPECT_EQ(rfc3339Utc(SystemTime{} - std::chrono::nanoseconds(1)),
            "1969-12-31T23:59:59.999999999Z");
}

// Local time follows the zone of the environment (zones given by rule, so no zone files are
// needed).
TEST(Clock, LocalTimeCarriesItsOffset) {
  // TZ is saved so the process zone can be restored after the cases change it.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  SystemTime t{std::chrono::seconds(1741944605) + std::chrono::nanoseconds(120)};
  struct Case {
    const char* zone;
    const char* rfc3339;
    const char* stamp;
  } cases[] = {
      {"KST-9", "2025-03-14T18:30:05.00000012+09:00", "20250314-183005.000000120"},
      {"EST5", "2025-03-14T04:30:05.00000012-05:00", "20250314-043005.000000120"},
      {"IST-5:30", "2025-03-14T15:00:05.00000012+05:30", "20250314-150005.000000120"},
      {"UTC0", "2025-03-14T09:30:05.00000012Z", "20250314-093005.000000120"},
      {"NZST-12", "2025-03-14T21:30:05.00000012+12:00", "20250314-213005.000000120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(rfc3339Local(t), c.rfc3339);
    EXPECT_EQ(fileStamp(t), c.stamp);
  }
  // An unset TZ is unset again instead of being set to an empty string.
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(Clock, Rfc3339Check) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"2025-03-14T09:30:05.5Z", true},
      {"2025-03-14T09:30:05Z", true},
      {"2025-03-14T09:30:05.123456789123+09:00", true},
      {"2024-02-29T00:00:00-23:59", true},
      {"0001-01-01T00:00:00Z", true},
      {"2025-02-29T00:00:00Z", false},
      {"2025-13-01T00:00:00Z", false},
      {"2025-03-14T24:00:00Z", false},
      {"2025-03-14T09:60:00Z", false},
      {"2025-03-14T09:30:60Z", false},
      {"2025-03-14 09:30:05Z", false},
      {"2025-03-14T09:30:05.Z", false},
      {"2025-03-14T09:30:05", false},
      {"2025-03-14T09:30:05+0900", false},
      {"2025-03-14T09:30:05+24:00", false},
      {"2025-03-14T09:30:05Zjunk", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isRfc3339(c.text), c.valid);
  }
}

TEST(Signal, WaitEndsOnCloseOrStop) {
  Signal closed;
  closed.close();
  // Once closed, wait returns true even with a token that can never fire.
  EXPECT_TRUE(closed.wait(std::stop_token()));

  Signal open;
  std::stop_source stop;
  std::thread stopper([&] { stop.request_stop(); });
  // The stop may come before or during the wait; either way the wait returns false.
  EXPECT_FALSE(open.wait(stop.get_token()));
  stopper.join();
}

TEST(StopMutex, AWaiterThatIsStoppedGivesUpWhileTheHolderKeepsTheLock) {
  StopMutex mu;
  ASSERT_TRUE(mu.lock(std::stop_token()));
  std::stop_source stop;
  std::thread stopper([&] { stop.request_stop(); });
  EXPECT_FALSE(mu.lock(stop.get_token()));
  stopper.join();
  EXPECT_FALSE(mu.try_lock());  // still held by the first owner

  // Released, it passes to the next waiter; a token that has already fired takes nothing.
  std::thread waiter([&] {
    EXPECT_TRUE(mu.lock(std::stop_token()));
    mu.unlock();
  });
  mu.unlock();
  waiter.join();
  // The lock is free here, yet a token that has already fired makes lock return false without
  // taking it.
  EXPECT_FALSE(mu.lock(stop.get_token()));
  EXPECT_TRUE(mu.try_lock());
  mu.unlock();
}

}  // namespace
}  // namespace zerin
