#pragma once
// Conditional requests against a served file's modification time. No entity tags are generated:
// If-Match holds only as "*", and If-None-Match fails only as "*". The date headers take effect
// only with a modification time, and only where no tag header overrides them.

#include <cstdint>

#include "http/message.h"

namespace zerin::http {

enum class Precondition { kProceed, kNotModified, kFailed };

// What the request's preconditions say; `modSecs` is the modification time in Unix seconds, 0 when
// there is none.
Precondition checkPreconditions(const Request& req, int64_t modSecs);

// If-Range holds a date equal to the modification time (or is absent); otherwise the ranges are
// not served.
bool ifRangeHolds(const Request& req, int64_t modSecs);

// GET and HEAD.
bool isSafeMethod(const Request& req);

}  // namespace zerin::http
