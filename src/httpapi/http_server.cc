#include "httpapi/http_server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

#include "base/task_pool.h"
#include "platform/send_file.h"

namespace zerin::httpapi {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

class Session;

// One I/O thread's event loop. Each connection stays on one loop, so its completions never run
// at once and need no strand; no loop is shared between threads, so none waits on another's lock.
struct Loop {
  net::io_context ioc{1};
  // Keeps the thread running while a handler works off it with no I/O pending, so its answer can
  // still be written after the listener has closed.
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
};

std::vector<std::unique_ptr<Loop>> makeLoops(int n) {
  std::vector<std::unique_ptr<Loop>> loops;
  for (int i = 0; i < std::max(n, 1); ++i) loops.push_back(std::make_unique<Loop>());
  return loops;
}

struct HttpServer::Core {
  explicit Core(ServerSettings s) : settings(s) {}

  ServerSettings settings;
  std::vector<std::unique_ptr<Loop>> loops = makeLoops(settings.ioThreads);
  size_t nextLoop = 0;  // the loop of the next connection; touched only by the accept chain
  // The accept chain runs on the first loop: the acceptor, its retry timer and the back-off are
  // touched only there.
  net::io_context::executor_type acceptExecutor = loops.front()->ioc.get_executor();
  tcp::acceptor acceptor{acceptExecutor};
  net::steady_timer acceptRetry{acceptExecutor};
  std::chrono::milliseconds acceptBackoff{0};
  Service service;
  TaskPool tasks;
  uint16_t port = 0;

  std::mutex mu;  // guards the members below
  std::condition_variable idleCv;
  std::set<std::shared_ptr<Session>> sessions;
  int activeRequests = 0;
  bool shuttingDown = false;
  bool acceptPaused = false;  // at maxConnections: the next session to end resumes accepting
};

namespace {

constexpr size_t kChunk = 64 * 1024;
// Smaller bodies are read and written: a write of what was read costs less than the extra call.
constexpr uint64_t kSendFileAtLeast = 128 * 1024;
constexpr uint64_t kSendStep = 4 << 20;

void doAccept(std::shared_ptr<HttpServer::Core> core);

}  // namespace

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<HttpServer::Core> core)
      : stream_(std::move(socket)), core_(std::move(core)) {
    beast::error_code ignored;
    stream_.socket().set_option(tcp::no_delay(true), ignored);
  }

  void start() {
    guarded([this] { doReadRequest(true); });
  }

  // Closes the connection if it waits for its next request. Runs on the session's executor.
  void closeIfIdle() {
    if (state_ == State::kIdle) close();
  }
  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }
  void stopRequest() { stop_.request_stop(); }
  net::any_io_executor executor() { return stream_.get_executor(); }

 private:
  enum class State { kReading, kReadingBody, kIdle, kHandling, kWriting, kClosed };

  // Each asynchronous step is a pair: doX starts it, onX is its completion. Completions run on the
  // session's loop and hold the session alive.

  // Runs one step. An exception out of it (the parser's for a field it cannot hold, an
  // allocation's) ends this connection here; unwinding into the I/O loop would lose the session,
  // which would then stay open with nothing pending.
  template <class F>
  void guarded(F&& f) {
    try {
      f();
    } catch (const std::exception&) {
      finish();
    }
  }

  // A completion handler that runs `fn` guarded, holding the session alive.
  template <class... Args>
  auto step(void (Session::*fn)(Args...)) {
    return [self = shared_from_this(), fn](Args... args) {
      self->guarded([&] { (self.get()->*fn)(args...); });
    };
  }

  void doReadRequest(bool first) {
    parser_.emplace();
    parser_->header_limit(core_->settings.headerLimit);
    parser_->body_limit(core_->settings.bodyLimit);  // also bounds the reserve for its length
    if (first || buffer_.size() > 0) return doReadHeader();
    // A kept-alive connection waits for the first byte of its next request under the idle limit.
    state_ = State::kIdle;
    if (shuttingDown()) return finish();
    stream_.expires_after(core_->settings.idleTimeout);
    stream_.async_read_some(buffer_.prepare(kChunk), step(&Session::onIdleRead));
  }

  void onIdleRead(beast::error_code ec, size_t n) {
    if (ec) return finish();
    buffer_.commit(n);
    doReadHeader();
  }

  void doReadHeader() {
    state_ = State::kReading;
    stream_.expires_after(core_->settings.headerTimeout);
    parse();
  }

  // Feeds what is buffered to the parser, reading more while it needs more, until the header is
  // in (while reading the header) or the whole message (while reading the body). The parser runs
  // here, inside a guarded step, rather than inside a composed read whose exceptions would escape.
  void parse() {
    beast::error_code ec;
    while (!parsedEnough()) {
      if (buffer_.size() == 0) return doReadMore();
      const size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more) return doReadMore();
      if (ec) break;
      if (used == 0) return doReadMore();
    }
    state_ == State::kReading ? onHeader(ec) : onBody(ec);
  }

  bool parsedEnough() const {
    return state_ == State::kReading ? parser_->is_header_done() : parser_->is_done();
  }

  // The header's limit bounds the buffer while a header is read; a body is taken out of it as
  // it comes.
  void doReadMore() {
    stream_.async_read_some(buffer_.prepare(kChunk), step(&Session::onReadMore));
  }

  void onReadMore(beast::error_code ec, size_t n) {
    // End of stream before the message is complete leaves nothing to answer.
    if (ec) return finish();
    buffer_.commit(n);
    parse();
  }

  void onHeader(beast::error_code ec) {
    // A declared length over the limit fails here once every field is in: the first bytes up to
    // the limit are read as they come and the rest is never read.
    const bool overLimit = ec == http::error::body_limit;
    if (ec && !overLimit) return finish();
    stream_.expires_after(core_->settings.readTimeout);
    // Clients that ask before sending a body would otherwise wait a second for this.
    if (parser_->get()[http::field::expect] == "100-continue") return doWriteContinue(overLimit);
    overLimit ? doReadTruncated() : doReadBody();
  }

  void doWriteContinue(bool overLimit) {
    auto cont = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
    overLimit_ = overLimit;
    net::async_write(stream_, net::buffer(*cont),
                     [self = shared_from_this(), cont](beast::error_code ec, size_t n) {
                       self->guarded([&] { self->onContinueWritten(ec, n); });
                     });
  }

  void onContinueWritten(beast::error_code ec, size_t) {
    if (ec) return finish();
    overLimit_ ? doReadTruncated() : doReadBody();
  }

  void doReadBody() {
    state_ = State::kReadingBody;
    parser_->eager(true);
    parse();
  }

  void onBody(beast::error_code ec) {
    // A chunked body over the limit keeps what arrived before it.
    const bool overLimit = ec == http::error::body_limit;
    if (ec && !overLimit) return finish();
    request_ = parser_->release();
    dispatch(overLimit);
  }

  // A body declared longer than the limit: its first bytes, up to the limit, are the body. They
  // are kept as they arrive, so a client that declares much and sends little holds little.
  void doReadTruncated() {
    state_ = State::kReadingBody;
    request_ = parser_->release();
    request_.body().clear();
    takeTruncated();
  }

  void takeTruncated() {
    std::string& body = request_.body();
    const size_t limit = static_cast<size_t>(core_->settings.bodyLimit);
    const size_t take = std::min(limit - body.size(), buffer_.size());
    body.append(static_cast<const char*>(buffer_.data().data()), take);
    buffer_.consume(take);
    if (body.size() == limit) return dispatch(true);
    stream_.async_read_some(buffer_.prepare(kChunk), step(&Session::onTruncatedBytes));
  }

  void onTruncatedBytes(beast::error_code ec, size_t n) {
    if (ec) return finish();
    buffer_.commit(n);
    takeTruncated();
  }

  // Handles the request: at once on this loop when its handler cannot block, otherwise on a
  // task of its own while the connection is watched, with the answer written back on the loop.
  void dispatch(bool truncated) {
    state_ = State::kHandling;
    {
      std::lock_guard lock(core_->mu);
      ++core_->activeRequests;
    }
    requestOpen_ = true;
    truncated_ = truncated;
    closeAfter_ = truncated || !request_.keep_alive();
    head_ = request_.method() == http::verb::head;
    version_ = request_.version();
    response_ = Response{};

    RequestContext ctx;
    ctx.localPort = core_->port;
    ctx.truncated = truncated;
    if (!takePath(ctx)) return doWrite();
    const Service& service = core_->service;
    if (service.mayBlock && !service.mayBlock(request_, ctx)) {
      runHandler(ctx);
      return doWrite();
    }
    stream_.expires_never();
    stop_ = std::stop_source();
    ctx.stop = stop_.get_token();
    watching_ = true;
    doWatchDisconnect();
    core_->tasks.run([self = shared_from_this(), ctx = std::move(ctx)]() mutable {
      self->runHandler(ctx);
      net::post(self->executor(), [self] { self->guarded([&] { self->doWrite(); }); });
    });
  }

  // The request's decoded path into `ctx`; a path that is not one is answered with 400.
  bool takePath(RequestContext& ctx) {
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

  void runHandler(RequestContext& ctx) {
    try {
      core_->service.handler(request_, response_, ctx);
    } catch (const std::exception& e) {
      response_ = Response{};
      response_.send(http::status::internal_server_error, "text/plain; charset=utf-8",
                     std::string("internal error: ") + e.what() + "\n");
    }
    releaseRequest();
  }

  // Lets go of the request, its body above all, as soon as its handler is done: a handler that
  // asks for free memory to be handed back after a large body must not find it still held here.
  void releaseRequest() { request_ = Request{}; }

  // While the handler runs, a readable socket that yields end-of-stream means the client went
  // away; bytes waiting there are a pipelined request and leave the watch.
  void doWatchDisconnect() {
    stream_.socket().async_wait(tcp::socket::wait_read, step(&Session::onReadable));
  }

  void onReadable(beast::error_code ec) {
    if (ec || state_ != State::kHandling) return;
    // A peek that must not wait: the socket is told so first (every other operation on it is
    // asynchronous and does not care).
    tcp::socket& socket = stream_.socket();
    char byte;
    socket.non_blocking(true, ec);
    if (ec) return;
    socket.receive(net::buffer(&byte, 1), tcp::socket::message_peek, ec);
    if (ec && ec != net::error::would_block && ec != net::error::try_again) {
      stop_.request_stop();  // end of stream, or a reset
    }
  }

  void doWrite() {
    if (watching_) {
      watching_ = false;
      beast::error_code ec;
      stream_.socket().cancel(ec);  // ends the disconnect watch
    }
    state_ = State::kWriting;
    if (response_.closeConnection || shuttingDown()) closeAfter_ = true;
    const bool head = head_;
    stream_.expires_after(core_->settings.writeTimeout);

    header_.emplace(response_.status, version_);
    static_cast<http::fields&>(*header_) = std::move(response_.headers);
    uint64_t size = response_.source ? response_.source->size() : response_.body.size();
    // A 304 has no body; a Content-Length of 0 there would misstate the size of the file.
    if (response_.status != http::status::not_modified) header_->content_length(size);
    header_->keep_alive(!closeAfter_);
    serializer_.emplace(*header_);
    if (!response_.source || head) {
      // Header and body leave in one write: split writes meet delayed acknowledgements.
      header_->body().data = head || size == 0 ? nullptr : response_.body.data();
      header_->body().size = head ? 0 : response_.body.size();
      header_->body().more = false;
      return http::async_write(stream_, *serializer_, step(&Session::onWritten));
    }
    sent_ = 0;
    if (sendsFromFile()) {
      header_->body().data = nullptr;
      header_->body().size = 0;
      header_->body().more = true;
      return http::async_write_header(stream_, *serializer_, step(&Session::onHeaderWritten));
    }
    // The header leaves with the first chunk of the body, for the same reason.
    doWriteBody();
  }

  // A large part of one file goes from the file to the socket without passing through here.
  bool sendsFromFile() const {
    return platform::canSendFile() && response_.source->size() >= kSendFileAtLeast &&
           response_.source->filePart().has_value();
  }

  void onHeaderWritten(beast::error_code ec, size_t) {
    if (ec) return finish();
    // The stream's deadline covers only its own operations: this one covers the rest.
    sendingFile_ = true;
    sendDeadline_.expires_after(core_->settings.writeTimeout);
    sendDeadline_.async_wait(step(&Session::onSendDeadline));
    beast::error_code ignored;
    stream_.socket().native_non_blocking(true, ignored);
    doSendFile();
  }

  void doSendFile() {
    const auto part = *response_.source->filePart();
    const uint64_t size = response_.source->size();
    tcp::socket& socket = stream_.socket();
    while (sent_ < size) {
      auto sent = platform::sendFile(
          static_cast<std::intptr_t>(socket.native_handle()), *part.file, part.offset + sent_,
          static_cast<size_t>(std::min<uint64_t>(size - sent_, kSendStep)));
      // A failure, or a file that became shorter: the status is sent; all we can do is hang up.
      if (!sent || (sent->bytes == 0 && !sent->socketFull)) return finish();
      if (sent->socketFull) {
        return socket.async_wait(tcp::socket::wait_write, step(&Session::onWritable));
      }
      sent_ += sent->bytes;
    }
    sendingFile_ = false;
    sendDeadline_.cancel();
    onWritten({}, 0);
  }

  void onWritable(beast::error_code ec) {
    if (ec) return finish();
    doSendFile();
  }

  void onSendDeadline(beast::error_code ec) {
    if (ec || !sendingFile_) return;
    close();  // the pending wait fails and ends the session
  }

  // Writes the body in chunks: from memory, or pulled from the response's source.
  void doWriteBody() {
    uint64_t size = response_.source ? response_.source->size() : response_.body.size();
    if (sent_ >= size) {
      header_->body().data = nullptr;
      header_->body().more = false;
      return http::async_write(stream_, *serializer_, step(&Session::onWritten));
    }
    size_t n;
    if (response_.source) {
      chunk_.resize(kChunk);
      auto got = response_.source->read(chunk_.data(), std::min<uint64_t>(kChunk, size - sent_));
      if (!got || *got == 0) return finish();  // the status is sent; all we can do is hang up
      n = *got;
      header_->body().data = chunk_.data();
    } else {
      n = static_cast<size_t>(std::min<uint64_t>(kChunk * 16, size - sent_));
      header_->body().data = response_.body.data() + sent_;
    }
    header_->body().size = n;
    sent_ += n;
    const bool last = sent_ >= size;
    header_->body().more = !last;
    http::async_write(stream_, *serializer_, step(&Session::onBodyChunkWritten));
  }

  void onBodyChunkWritten(beast::error_code ec, size_t) {
    if (ec && ec != http::error::need_buffer) return finish();
    uint64_t size = response_.source ? response_.source->size() : response_.body.size();
    if (sent_ >= size) return onWritten({}, 0);
    doWriteBody();
  }

  void onWritten(beast::error_code ec, size_t) {
    if (ec) return finish();
    // A kept-alive connection may wait long for its next request: it holds no answer meanwhile
    // (a large document's, or an open file's).
    serializer_.reset();
    header_.reset();
    response_ = Response{};
    endRequest();
    if (truncated_) return lingerClose();
    if (closeAfter_) return finish();
    doReadRequest(false);
  }

  // The client may still be sending the part of the body that was not read. Closing at once
  // would reset the connection and could destroy the answer before the client reads it, so stop
  // sending, and read and drop a little more for a short while first.
  void lingerClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::milliseconds(500));
    doDrain(256 * 1024);
  }

  void doDrain(size_t budget) {
    drainBudget_ = budget;
    chunk_.resize(kChunk);
    stream_.async_read_some(net::buffer(chunk_), step(&Session::onDrained));
  }

  void onDrained(beast::error_code ec, size_t n) {
    if (ec || n >= drainBudget_) return finish();
    doDrain(drainBudget_ - n);
  }

  void endRequest() {
    if (!requestOpen_) return;
    requestOpen_ = false;
    std::lock_guard lock(core_->mu);
    --core_->activeRequests;
    core_->idleCv.notify_all();
  }

  bool shuttingDown() {
    std::lock_guard lock(core_->mu);
    return core_->shuttingDown;
  }

  void finish() {
    endRequest();
    state_ = State::kClosed;
    close();
    std::lock_guard lock(core_->mu);
    core_->sessions.erase(shared_from_this());
    if (core_->acceptPaused && !core_->shuttingDown) {
      core_->acceptPaused = false;
      net::post(core_->acceptExecutor, [core = core_] { doAccept(core); });
    }
  }

  beast::tcp_stream stream_;
  std::shared_ptr<HttpServer::Core> core_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request request_;
  Response response_;
  std::stop_source stop_;
  net::steady_timer sendDeadline_{stream_.get_executor()};
  std::optional<http::response<http::buffer_body>> header_;
  std::optional<http::response_serializer<http::buffer_body>> serializer_;
  std::string chunk_;
  uint64_t sent_ = 0;
  size_t drainBudget_ = 0;
  bool overLimit_ = false;  // the declared body length is over the limit
  bool closeAfter_ = false;
  bool requestOpen_ = false;
  bool truncated_ = false;    // counted in the server's active requests
  bool watching_ = false;     // the disconnect watch is armed
  bool sendingFile_ = false;  // the body goes from a file, under sendDeadline_
  bool head_ = false;         // the request being answered is a HEAD
  unsigned version_ = 11;     // its HTTP version
  State state_ = State::kReading;
};

namespace {

constexpr std::chrono::milliseconds kFirstAcceptBackoff{10}, kMaxAcceptBackoff{1000};

// A failed accept waits before the next: when descriptors run out, the connection stays in the
// backlog and an immediate retry would fail again at once, round after round. The wait doubles
// while accepts keep failing; the first success resets it.
void doRetryAccept(std::shared_ptr<HttpServer::Core> core) {
  core->acceptBackoff = core->acceptBackoff.count() == 0
                            ? kFirstAcceptBackoff
                            : std::min(core->acceptBackoff * 2, kMaxAcceptBackoff);
  core->acceptRetry.expires_after(core->acceptBackoff);
  core->acceptRetry.async_wait([core](beast::error_code ec) {
    if (ec || !core->acceptor.is_open()) return;
    doAccept(core);
  });
}

void onAccept(std::shared_ptr<HttpServer::Core> core, beast::error_code ec, tcp::socket socket) {
  if (ec == net::error::operation_aborted || !core->acceptor.is_open()) return;
  if (ec) return doRetryAccept(std::move(core));
  core->acceptBackoff = {};
  auto session = std::make_shared<Session>(std::move(socket), core);
  bool paused;
  {
    std::lock_guard lock(core->mu);
    if (core->shuttingDown) return;
    core->sessions.insert(session);
    // At the cap, further connections wait in the system's backlog until one of these ends.
    paused = core->acceptPaused = core->sessions.size() >= core->settings.maxConnections;
  }
  net::dispatch(session->executor(), [session] { session->start(); });
  if (!paused) doAccept(std::move(core));
}

// Connections are spread over the loops in turn. A loop sets up its event queue when its first
// connection comes, which can fail while descriptors run out: that waits like a failed accept.
void doAccept(std::shared_ptr<HttpServer::Core> core) {
  Loop& loop = *core->loops[core->nextLoop++ % core->loops.size()];
  try {
    core->acceptor.async_accept(loop.ioc.get_executor(),
                                [core](beast::error_code ec, tcp::socket socket) {
                                  onAccept(core, ec, std::move(socket));
                                });
  } catch (const std::exception&) {
    doRetryAccept(std::move(core));
  }
}

}  // namespace

HttpServer::HttpServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Result<std::unique_ptr<HttpServer>> HttpServer::Listen(const std::string& host, uint16_t port,
                                                       ServerSettings settings) {
  auto core = std::make_shared<Core>(settings);
  beast::error_code ec;
  auto address = net::ip::make_address(host, ec);
  if (ec) return fail("parse address " + host + ": " + ec.message());
  tcp::endpoint endpoint(address, port);
  core->acceptor.open(endpoint.protocol(), ec);
  if (!ec) core->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) core->acceptor.bind(endpoint, ec);
  if (!ec) core->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return fail("listen tcp " + host + ":" + std::to_string(port) + ": " + ec.message(),
                ErrorKind::kIO);
  }
  core->port = core->acceptor.local_endpoint().port();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

std::string HttpServer::Address() const {
  return core_->acceptor.local_endpoint().address().to_string() + ":" + std::to_string(Port());
}

uint16_t HttpServer::Port() const { return core_->port; }

void HttpServer::Serve(Service service) {
  core_->service = std::move(service);
  doAccept(core_);
  for (auto& loop : core_->loops) {
    threads_.emplace_back([core = core_, &ioc = loop->ioc] {
      for (;;) {
        try {
          ioc.run();
          return;
        } catch (...) {
          // A throwing completion handler must not take the server down with it.
        }
      }
    });
  }
}

bool HttpServer::Shutdown(std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  std::set<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(core_->mu);
    core_->shuttingDown = true;
    sessions = core_->sessions;
  }
  net::post(core_->acceptExecutor, [core = core_] {
    beast::error_code ec;
    core->acceptor.close(ec);
    core->acceptRetry.cancel();
  });
  for (const auto& s : sessions) net::post(s->executor(), [s] { s->closeIfIdle(); });
  std::unique_lock lock(core_->mu);
  return core_->idleCv.wait_until(lock, until, [&] { return core_->activeRequests == 0; });
}

HttpServer::~HttpServer() {
  Shutdown(std::chrono::milliseconds(0));
  std::set<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(core_->mu);
    sessions = core_->sessions;
  }
  for (const auto& s : sessions) s->stopRequest();
  for (auto& loop : core_->loops) {
    loop->work.reset();
    loop->ioc.stop();
  }
  for (auto& t : threads_) t.join();
  // A pending completion holds its session, and the session the core that holds the completion:
  // with no I/O thread left, close every connection and run the completions once, so that they
  // end their sessions and nothing keeps the core alive.
  for (const auto& s : sessions) s->close();
  sessions.clear();
  for (auto& loop : core_->loops) {
    loop->ioc.restart();
    loop->ioc.poll();
  }
}

}  // namespace zerin::httpapi
