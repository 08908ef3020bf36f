/*
 * Checks the If-Match / If-Unmodified-Since pair first, then the If-None-Match / If-Modified-Since
 * pair. Each date header counts only when its tag header is absent, so any If-None-Match value
 * disables If-Modified-Since.
 */
#include "http/conditional.h"

#include "base/text.h"
#include "http/http_date.h"

namespace zerin::http {
namespace {

bool hasField(const Request& req, http::field f) { return req.find(f) != req.end(); }

}  // namespace

bool isSafeMethod(const Request& req) {
  return req.method() == http::verb::get || req.method() == http::verb::head;
}

Precondition checkPreconditions(const Request& req, int64_t modSecs) {
  if (hasField(req, http::field::if_match)) {
    if (trimSpace(req[http::field::if_match]) != "*") return Precondition::kFailed;
  } else if (modSecs != 0 && hasField(req, http::field::if_unmodified_since)) {
    auto since = parseHttpDate(req[http::field::if_unmodified_since]);
    // A date that does not parse is ignored; the check fails only when the file changed after it.
    if (since && modSecs > unixSeconds(*since)) return Precondition::kFailed;
  }
  if (hasField(req, http::field::if_none_match)) {
    if (trimSpace(req[http::field::if_none_match]) == "*") {
      return isSafeMethod(req) ? Precondition::kNotModified : Precondition::kFailed;
    }
  } else if (modSecs != 0 && isSafeMethod(req) && hasField(req, http::field::if_modified_since)) {
    auto since = parseHttpDate(req[http::field::if_modified_since]);
    // Equal seconds count as unmodified: modSecs 1000 against a date of 1000 gives kNotModified,
    // against 999 it proceeds.
    if (since && modSecs <= unixSeconds(*since)) return Precondition::kNotModified;
  }
  return Precondition::kProceed;
}

bool ifRangeHolds(const Request& req, int64_t modSecs) {
  if (!hasField(req, http::field::if_range)) return true;
  // Without a modification time nothing can match, and a value that is not a date never matches.
  if (modSecs == 0) return false;
  auto date = parseHttpDate(req[http::field::if_range]);
  return date && unixSeconds(*date) == modSecs;
}

}  // namespace zerin::http
