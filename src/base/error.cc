/*
 * Error chains: wrap copies this error into a shared, immutable cause under a new message, text
 * joins the messages down the chain, is searches the chain for a kind, and fromErrno builds a
 * chain from an errno value.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace zerin {

Error Error::wrap(std::string_view context) const { return wrap(context, kind_); }

Error Error::wrap(std::string_view context, ErrorKind kind) const {
  Error e(std::string(context), kind);
  // The cause is a copy of this error, so the wrapper does not depend on the original object
  // staying alive.
  e.cause_ = std::make_shared<const Error>(*this);
  return e;
}

std::string Error::text() const {
  std::string out = message_;
  for (const Error* c = cause_.get(); c != nullptr; c = c->cause_.get()) {
    // An empty message adds no ": ", so "read" wrapping a cause whose message is empty reads just
    // "read".
    if (!out.empty() && !c->message_.empty()) out += ": ";
    out += c->message_;
  }
  return out;
}

bool Error::is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

Error cancelledError() { return Error("context canceled", ErrorKind::kCancelled); }

Error fromErrno(std::string_view context, int err) {
  ErrorKind kind = ErrorKind::kIO;
  if (err == ENOENT || err == ENOTDIR) kind = ErrorKind::kNotFound;
  if (err == ECANCELED) kind = ErrorKind::kCancelled;
  Error cause(std::strerror(err), kind);
  if (context.empty()) return cause;
  return cause.wrap(context);
}

}  // namespace zerin
