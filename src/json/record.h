#pragma once
// Records: structs described once and read and written from that description.
//
//   struct Query { std::string Keyword; std::string Server; std::string ExpectedJob; };
//   inline constexpr auto describe(const Query*) {
//     using namespace zerin::json;
//     return fields(field("keyword", &Query::Keyword), field("server", &Query::Server),
//                   field("expectedJob", &Query::ExpectedJob, kOmitEmpty));
//   }
//
// `describe` is found by argument-dependent lookup, so it lives in the record's own namespace.
// Member types: std::string, bool, int64_t, int, double, std::vector<X>, std::optional<X>, described
// records, and json::Value (kept as read, numbers with their text).
//
// Reading (fromValue / readRecord): the value must be an object; member names match the record's
// keys exactly first, else without regard to ASCII letter case; unknown members are ignored; a
// null member leaves the field as it was; a member of the wrong kind fails with a message naming
// the key. Writing (writeRecord): members in declared order; kOmitEmpty leaves a field out when it is
// the empty text, zero, false, an absent optional or an empty list; doubles in their shortest form.
//
// (Contract header; the implementation fills in the templates below.)

#include "json/json.h"
