/*
 * Works out a content's type and date headers once, then answers a request from them:
 * preconditions first (304 or 412), then the Range header, then the body. A whole content held in
 * memory is copied into the body; every other answer streams from the Content through rangesBody,
 * as one range or as a multipart set with a fresh boundary. The name-based overload only describes
 * the content and passes it to the head-based one.
 */
#include "http/static_content.h"

#include <algorithm>

#include "http/byte_ranges.h"
#include "http/conditional.h"
#include "http/content_type.h"
#include "http/http_date.h"

namespace zerin::http {
namespace {

std::string sniffOf(const Content& content) {
  // Reads at most kSniffLength bytes, fewer for a short content, and loops because readAt may
  // return fewer bytes than asked.
  std::string head(std::min<uint64_t>(kSniffLength, content.size()), '\0');
  size_t filled = 0;
  while (filled < head.size()) {
    auto got = content.readAt(filled, head.data() + filled, head.size() - filled);
    // A failed or empty read stops early and the sniff uses what was filled, so a read error never
    // fails the answer.
    if (!got || *got == 0) break;
    filled += *got;
  }
  head.resize(filled);
  return sniffContentType(head);
}

}  // namespace

ContentHead describeContent(std::string_view name, std::optional<SystemTime> modTime,
                            const Content& content) {
  ContentHead head;
  head.type = typeByExtension(name).value_or("");
  if (head.type.empty()) head.type = sniffOf(content);
  // A time at the epoch is no time at all (file systems report it for files without one).
  head.modSecs = modTime ? unixSeconds(*modTime) : 0;
  if (head.modSecs != 0) {
    head.lastModified = formatHttpDate(SystemTime(std::chrono::seconds(head.modSecs)));
  }
  return head;
}

void serveContent(const Request& req, Response& res, std::string_view name,
                  std::optional<SystemTime> modTime, std::shared_ptr<const Content> content) {
  const ContentHead head = describeContent(name, modTime, *content);
  serveContent(req, res, head, std::move(content));
}

void serveContent(const Request& req, Response& res, const ContentHead& head,
                  std::shared_ptr<const Content> content) {
  const int64_t modSecs = head.modSecs;
  const std::string& type = head.type;
  // Last-Modified is set before the precondition checks, so a 304 or 412 carries it too.
  if (!head.lastModified.empty()) res.headers.set(http::field::last_modified, head.lastModified);

  switch (checkPreconditions(req, modSecs)) {
    case Precondition::kNotModified:
      res.status = http::status::not_modified;
      res.body.clear();
      res.source.reset();
      return;
    case Precondition::kFailed:
      res.send(http::status::precondition_failed, "text/plain; charset=utf-8",
               "412 Precondition Failed\n");
      return;
    case Precondition::kProceed:
      break;
  }

  const uint64_t size = content->size();
  res.headers.set(http::field::accept_ranges, "bytes");

  RangeRequest ranges;
  // Ranges are honoured only for safe methods and only when If-Range holds; otherwise ranges keeps
  // its default and the content goes out whole.
  if (isSafeMethod(req) && req.find(http::field::range) != req.end() &&
      ifRangeHolds(req, modSecs)) {
    ranges = parseRange(req[http::field::range], size);
  }

  switch (ranges.kind) {
    case RangeRequest::Kind::kUnsatisfiable:
      res.headers.set(http::field::content_range, "bytes */" + std::to_string(size));
      res.send(http::status::range_not_satisfiable, "text/plain; charset=utf-8",
               "416 Requested Range Not Satisfiable\n");
      return;
    case RangeRequest::Kind::kWhole:
      res.status = http::status::ok;
      res.headers.set(http::field::content_type, type);
      if (const std::string* bytes = content->held()) {
        res.body = *bytes;
        res.source.reset();
        return;
      }
      // A content not held in memory is streamed as one range covering all of it, e.g. {0, 10} for
      // 10 bytes.
      ranges.ranges = {{0, size}};
      break;
    case RangeRequest::Kind::kRanges:
      res.status = http::status::partial_content;
      // Only a single range puts the type and Content-Range on the response itself; with several
      // ranges, each part carries its own.
      if (ranges.ranges.size() == 1) {
        res.headers.set(http::field::content_type, type);
        res.headers.set(http::field::content_range, contentRange(ranges.ranges[0], size));
      }
      break;
  }
  std::string boundary;
  if (ranges.ranges.size() > 1) {
    boundary = newBoundary();
    res.headers.set(http::field::content_type, "multipart/byteranges; boundary=" + boundary);
  }
  res.body.clear();
  res.source = rangesBody(std::move(content), ranges.ranges, type, boundary);
}

}  // namespace zerin::http
