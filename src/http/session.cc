#include "http/session.h"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace zerin::http {

namespace net = boost::asio;
namespace beast = boost::beast;
using Tcp = net::ip::tcp;

bool SessionHost::takeBodyBytes(uint64_t n) {
  uint64_t held = bodyBytes_.load();
  do {
    if (n > settings.bodyBudget - std::min(held, settings.bodyBudget)) return false;
  } while (!bodyBytes_.compare_exchange_weak(held, held + n));
  return true;
}

void SessionHost::requestEnded() {
  if (--activeRequests == 0 && shuttingDown) {
    std::lock_guard lock(mu);
    idleCv.notify_all();
  }
}

Session::Session(Socket socket, IoLoop& loop, std::shared_ptr<SessionHost> host)
    : socket_(std::move(socket)), loop_(loop), host_(std::move(host)) {
  beast::error_code ignored;
  socket_.set_option(Tcp::no_delay(true), ignored);
  // Answers are written at once where the socket takes them (session_write.cc); waits go through
  // the loop.
  socket_.non_blocking(true, ignored);
}

void Session::start() {
  guarded([this] { doReadRequest(true); });
}

void Session::closeIfIdle() {
  if (state_ == State::kIdle) close();
}

void Session::close() {
  beast::error_code ec;
  socket_.shutdown(Tcp::socket::shutdown_both, ec);
  socket_.close(ec);
}

void Session::expire() {
  clearDeadline();
  close();
}

void Session::setDeadline(std::chrono::milliseconds limit) {
  deadline_ = IoLoop::Clock::now() + limit;
  loop_.sweepBy(deadline_);
}

void Session::bodyProgressed() {
  deadline_ = std::min(readUntil_, IoLoop::Clock::now() + host_->settings.progressTimeout);
  loop_.sweepBy(deadline_);
}

void Session::doReadRequest(bool first) {
  parser_.emplace();
  parser_->header_limit(host_->settings.headerLimit);
  parser_->body_limit(host_->settings.bodyLimit);  // also bounds the reserve for its length
  if (first || buffer_.size() > 0) return doReadHeader();
  // A kept-alive connection waits for the first byte of its next request under the idle limit,
  // holding no more than a small buffer meanwhile (its last body may have grown it).
  state_ = State::kIdle;
  if (host_->shuttingDown) return finish();
  setDeadline(host_->settings.idleTimeout);
  if (buffer_.capacity() > kHeadChunk) buffer_.shrink_to_fit();
  socket_.async_read_some(buffer_.prepare(kHeadChunk), step(&Session::onIdleRead));
}

void Session::onIdleRead(beast::error_code ec, size_t n) {
  if (ec) return finish();
  buffer_.commit(n);
  doReadHeader();
}

void Session::doReadHeader() {
  state_ = State::kReading;
  setDeadline(host_->settings.headerTimeout);
  parse();
}

// Feeds what is buffered to the parser, reading more while it needs more, until the header is in
// (while reading the header) or the whole message (while reading the body). The parser runs here,
// inside a guarded step, rather than inside a composed read whose exceptions would escape.
void Session::parse() {
  beast::error_code ec;
  while (!parsedEnough()) {
    if (buffer_.size() == 0) return doReadMore();
    const size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    // A body of no declared length takes its share of the budget as it grows.
    if (state_ == State::kReadingBody && !holdBody(parser_->get().body().capacity())) {
      return refuseBody();
    }
    if (ec == beast::http::error::need_more) return doReadMore();
    if (ec) break;
    if (used == 0) return doReadMore();
  }
  state_ == State::kReading ? onHeader(ec) : onBody(ec);
}

bool Session::parsedEnough() const {
  return state_ == State::kReading ? parser_->is_header_done() : parser_->is_done();
}

// The header's limit bounds the buffer while a header is read; a body is taken out of it as it
// comes, read no more than it has left at once.
void Session::doReadMore() {
  size_t size = kHeadChunk;
  if (state_ == State::kReadingBody) {
    const auto left = parser_->content_length_remaining();
    size = static_cast<size_t>(std::clamp<uint64_t>(left.value_or(kChunk), 1, kChunk));
  }
  socket_.async_read_some(buffer_.prepare(size), step(&Session::onReadMore));
}

void Session::onReadMore(beast::error_code ec, size_t n) {
  // End of stream before the message is complete leaves nothing to answer.
  if (ec) return finish();
  buffer_.commit(n);
  if (state_ == State::kReadingBody) bodyProgressed();
  parse();
}

void Session::onHeader(beast::error_code ec) {
  // A declared length over the limit fails here once every field is in: the first bytes up to the
  // limit are read as they come and the rest is never read.
  const bool overLimit = ec == beast::http::error::body_limit;
  if (ec && !overLimit) return finish();
  version_ = parser_->get().version();
  // A declared length takes its share of the budget before a byte of the body is read (the parser
  // sets that much aside for it); one over the limit takes it as its bytes arrive.
  if (!overLimit && !holdBody(parser_->content_length().value_or(0))) return refuseBody();
  readUntil_ = IoLoop::Clock::now() + host_->settings.readTimeout;
  bodyProgressed();
  // Clients that ask before sending a body would otherwise wait a second for this.
  if (parser_->get()[http::field::expect] == "100-continue") return doWriteContinue(overLimit);
  overLimit ? doReadTruncated() : doReadBody();
}

void Session::doWriteContinue(bool overLimit) {
  overLimit_ = overLimit;
  headLeft_ = "HTTP/1.1 100 Continue\r\n\r\n";
  bodyLeft_ = {};
  if (sendNow(&Session::onContinueWritten)) onContinueWritten();
}

void Session::onContinueWritten() { overLimit_ ? doReadTruncated() : doReadBody(); }

void Session::doReadBody() {
  state_ = State::kReadingBody;
  parser_->eager(true);
  parse();
}

void Session::onBody(beast::error_code ec) {
  // A chunked body over the limit keeps what arrived before it.
  const bool overLimit = ec == beast::http::error::body_limit;
  if (ec && !overLimit) return finish();
  request_ = parser_->release();
  dispatch(overLimit);
}

// A body declared longer than the limit: its first bytes, up to the limit, are the body. They are
// kept as they arrive, so a client that declares much and sends little holds little.
void Session::doReadTruncated() {
  state_ = State::kReadingBody;
  request_ = parser_->release();
  request_.body().clear();
  takeTruncated();
}

void Session::takeTruncated() {
  std::string& body = request_.body();
  const size_t limit = static_cast<size_t>(host_->settings.bodyLimit);
  const size_t take = std::min(limit - body.size(), buffer_.size());
  body.append(static_cast<const char*>(buffer_.data().data()), take);
  buffer_.consume(take);
  if (!holdBody(body.capacity())) return refuseBody();
  if (body.size() == limit) return dispatch(true);
  socket_.async_read_some(buffer_.prepare(std::min(kChunk, limit - body.size())),
                          step(&Session::onTruncatedBytes));
}

void Session::onTruncatedBytes(beast::error_code ec, size_t n) {
  if (ec) return finish();
  buffer_.commit(n);
  bodyProgressed();
  takeTruncated();
}

bool Session::holdBody(uint64_t bytes) {
  if (bytes <= bodyHeld_) return true;
  if (!host_->takeBodyBytes(bytes - bodyHeld_)) return false;
  bodyHeld_ = bytes;
  return true;
}

void Session::releaseBody() {
  host_->giveBodyBytes(bodyHeld_);
  bodyHeld_ = 0;
}

// A body the budget has no room for: nothing of it reaches a handler, what arrived of it is let go
// at once, and the connection ends after the refusal (the rest of the body is never read).
void Session::refuseBody() {
  parser_.reset();
  releaseRequest();
  state_ = State::kHandling;
  host_->requestBegan();
  requestOpen_ = true;
  truncated_ = true;
  closeAfter_ = true;
  isHead_ = false;
  response_ = Response{};
  const std::string message =
      "request refused: the bodies of requests in progress fill the server's budget of " +
      std::to_string(host_->settings.bodyBudget) + " bytes; try again when they are done";
  if (host_->service.refusal) {
    host_->service.refusal(response_, http::status::service_unavailable, message);
  } else {
    response_.send(http::status::service_unavailable, "text/plain; charset=utf-8", message + "\n");
  }
  doWrite();
}

// Handles the request: at once on this loop when its handler cannot block, otherwise on a task of
// its own while the connection is watched, with the answer written back on the loop.
void Session::dispatch(bool truncated) {
  state_ = State::kHandling;
  host_->requestBegan();
  requestOpen_ = true;
  truncated_ = truncated;
  closeAfter_ = truncated || !request_.keep_alive();
  isHead_ = request_.method() == http::verb::head;
  version_ = request_.version();
  response_ = Response{};

  RequestContext ctx;
  ctx.localPort = host_->port;
  ctx.truncated = truncated;
  if (!takePath(ctx)) return doWrite();
  const Service& service = host_->service;
  if (service.mayBlock && !service.mayBlock(request_, ctx)) {
    runHandler(ctx);
    return doWrite();
  }
  clearDeadline();
  stop_ = std::stop_source();
  ctx.stop = stop_.get_token();
  watching_ = true;
  doWatchDisconnect();
  host_->tasks.run([self = shared_from_this(), ctx = std::move(ctx)]() mutable {
    self->runHandler(ctx);
    std::lock_guard lock(self->host_->mu);
    if (self->host_->loopsGone) return;
    net::post(self->executor(), [self] { self->guarded([&] { self->doWrite(); }); });
  });
}

// The request's decoded path into `ctx`; a path that is not one is answered with 400.
bool Session::takePath(RequestContext& ctx) {
  std::string_view target = request_.target();
  std::string_view rawPath = target.substr(0, target.find('?'));
  auto path = unescapePath(rawPath);
  if (!path || rawPath.empty() || rawPath.front() != '/') {
    response_.send(http::status::bad_request, "text/plain; charset=utf-8", "400 Bad Request\n");
    releaseRequest();
    return false;
  }
  ctx.path = std::move(*path);
  return true;
}

// Lets go of the request, its body above all, as soon as its handler is done: a handler that asks
// for free memory to be handed back after a large body must not find it still held here.
void Session::runHandler(RequestContext& ctx) {
  try {
    host_->service.handler(request_, response_, ctx);
  } catch (const std::exception& e) {
    response_ = Response{};
    response_.send(http::status::internal_server_error, "text/plain; charset=utf-8",
                   std::string("internal error: ") + e.what() + "\n");
  }
  releaseRequest();
}

// While the handler runs, a readable socket that yields end-of-stream means the client went away;
// bytes waiting there are a pipelined request and leave the watch. A wake-up that finds nothing
// to look at (the system may wake a waiter for nothing) keeps watching.
void Session::doWatchDisconnect() {
  socket_.async_wait(Tcp::socket::wait_read, step(&Session::onReadable));
}

void Session::onReadable(beast::error_code ec) {
  if (ec || state_ != State::kHandling) return;
  // A peek that must not wait: the socket is in non-blocking mode.
  char byte;
  socket_.receive(net::buffer(&byte, 1), Tcp::socket::message_peek, ec);
  if (ec == net::error::would_block || ec == net::error::try_again) return doWatchDisconnect();
  if (ec) stop_.request_stop();  // end of stream, or a reset
}

void Session::endRequest() {
  if (!requestOpen_) return;
  requestOpen_ = false;
  host_->requestEnded();
}

void Session::finish() {
  endRequest();
  releaseBody();
  state_ = State::kClosed;
  clearDeadline();
  close();
  host_->sessionEnded(shared_from_this());
}

}  // namespace zerin::http
