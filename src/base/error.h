#pragma once
// Errors as values. An Error has a kind, a message of its own and an optional cause; its full text
// is "message: cause-text", so wrapping reads the way the messages are written ("read state:
// <cause>"). is(kind) walks the whole chain, so "is or wraps cancellation" is one call.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zerin {

enum class ErrorKind {
  kOther,
  kCancelled,  // the caller's stop token fired, or a request's client went away
  kNotFound,   // a file or entry does not exist (ENOENT and friends)
  kInvalid,    // input refused by a rule
  kIO,         // the operating system reported a failure
  kTimeout,
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kOther)
      : kind_(kind), message_(std::move(message)) {}

  // A new error that says `context` in front of this one and keeps this one as its cause.
  // The new error takes the cause's kind unless one is given.
  Error wrap(std::string_view context) const;
  Error wrap(std::string_view context, ErrorKind kind) const;

  // The full text: own message, then ": " and the cause's text for every wrapped cause.
  std::string text() const;
  // Only this link's own message.
  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has `kind`.
  bool is(ErrorKind kind) const;
  bool cancelled() const { return is(ErrorKind::kCancelled); }
  bool notFound() const { return is(ErrorKind::kNotFound); }

 private:
  ErrorKind kind_ = ErrorKind::kOther;
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::kOther) {
  return std::unexpected(Error(std::move(message), kind));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

// The error a cancelled operation returns; its text is "context canceled".
Error cancelledError();

// An operating-system error: "context: strerror(err)" where context is non-empty, else the
// strerror text alone. ENOENT and ENOTDIR become kNotFound, ECANCELED kCancelled, others kIO.
Error fromErrno(std::string_view context, int err);

}  // namespace zerin

// Early return of an error, in standard C++ (no statement expressions). The enclosing function
// returns a Result or Status.
//
//   ZERIN_TRY(fs.sync(file));                       // on failure, return its error
//   ZERIN_TRY_WRAP(fs.sync(file), "sync copy");      // the same, with a context in front
//   ZERIN_TRY_ASSIGN(std::string text, read(path));  // declare (or assign) the value on success
//   ZERIN_TRY_ASSIGN_WRAP(OpenFile f, open(path), "open state");
//
// The ASSIGN forms are statements of their own: use them in a block, not as the body of an
// unbraced if. At most one per line.
#define ZERIN_TRY(expr)                                      \
  do {                                                       \
    if (auto zerin_try_ = (expr); !zerin_try_) {             \
      return std::unexpected(std::move(zerin_try_).error()); \
    }                                                        \
  } while (false)
#define ZERIN_TRY_WRAP(expr, context)                           \
  do {                                                          \
    if (auto zerin_try_ = (expr); !zerin_try_) {                \
      return std::unexpected(zerin_try_.error().wrap(context)); \
    }                                                           \
  } while (false)
#define ZERIN_TRY_ASSIGN(target, expr) \
  ZERIN_TRY_ASSIGN_IMPL_(target, expr, ZERIN_TRY_CONCAT_(zerin_try_, __LINE__), )
#define ZERIN_TRY_ASSIGN_WRAP(target, expr, context) \
  ZERIN_TRY_ASSIGN_IMPL_(target, expr, ZERIN_TRY_CONCAT_(zerin_try_, __LINE__), .wrap(context))

#define ZERIN_TRY_CONCAT_(a, b) ZERIN_TRY_CONCAT2_(a, b)
#define ZERIN_TRY_CONCAT2_(a, b) a##b
#define ZERIN_TRY_ASSIGN_IMPL_(target, expr, tmp, wrapping) \
  auto tmp = (expr);                                        \
  if (!tmp) return std::unexpected(tmp.error() wrapping);   \
  target = std::move(tmp).value()
