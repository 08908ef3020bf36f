#pragma once
// One connection of the HTTP server, from its accept to its close: reads each request under its
// deadlines, hands it to the service's handler (at once on its loop, or on a task of its own while
// the connection is watched for the client going away) and writes the answer back. Internal to
// the server: a session sees its loop and its host (the listener that started it), nothing above.
//
// A session owns itself: every pending operation holds it, and the server's book of sessions
// holds it until it ends. Everything but stopRequest() runs on the session's loop. Deadlines:
// idle (waiting for the first byte of a kept-alive connection's next request), header (from the
// first byte to the end of the header), read (the body, from the end of the header, and no longer
// than the progress limit after its last byte so far), write (the
// answer; the part sent from a file has one of its own after the head) and a short linger before
// a connection whose body was cut is closed; while a handler runs on a task there is none.

#include <array>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/task_pool.h"
#include "http/io_loop.h"
#include "http/message.h"
#include "http/server_settings.h"

namespace zerin::http {

class Session;

// What the sessions of one server share with it: the settings and the service, the tasks that run
// the handlers which may block, the count of requests in progress and the bytes of bodies held;
// and the server's side of a session's end. The listener is the host of the sessions it starts.
class SessionHost {
 public:
  explicit SessionHost(ServerSettings s) : settings(s) {}
  SessionHost(const SessionHost&) = delete;
  SessionHost& operator=(const SessionHost&) = delete;

  const ServerSettings settings;
  Service service;
  TaskPool tasks;
  uint16_t port = 0;

  // Requests read and not yet answered. The server's shutdown waits on idleCv for it to reach 0;
  // only then, with shuttingDown set, is it worth a notification.
  std::atomic<int> activeRequests{0};
  std::atomic<bool> shuttingDown{false};

  std::mutex mu;  // guards idleCv's waits, loopsGone, and the host's own books of sessions
  std::condition_variable idleCv;
  // Set, under mu, once the server's loops have run their last completions: a handler's task that
  // ends after that posts nothing there (it would never run, and would hold its session and the
  // host for good) and lets its session go.
  bool loopsGone = false;

  // Counts a request in and out of activeRequests.
  void requestBegan() { ++activeRequests; }
  void requestEnded();

  // Takes `n` bytes of the body budget; false, taking nothing, when they would pass it. Any thread.
  bool takeBodyBytes(uint64_t n);
  void giveBodyBytes(uint64_t n) { bodyBytes_ -= n; }
  // Body bytes taken and not yet given back.
  uint64_t bodyBytesHeld() const { return bodyBytes_; }

  // The session has ended: its connection is closed and it starts nothing more. On the session's
  // loop.
  virtual void sessionEnded(const std::shared_ptr<Session>& session) = 0;

 protected:
  ~SessionHost() = default;

 private:
  std::atomic<uint64_t> bodyBytes_{0};
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, IoLoop::Executor>;
  // How long a connection whose body was cut lingers before it is closed.
  static constexpr std::chrono::milliseconds kLinger{500};
  // The most a session reads from its socket, or from a file it sends, at once.
  static constexpr size_t kChunk = 64 * 1024;
  // What it reads at once while it waits for a request or reads its header: an idle connection
  // holds no more buffer than this.
  static constexpr size_t kHeadChunk = 4 * 1024;

  Session(Socket socket, IoLoop& loop, std::shared_ptr<SessionHost> host);

  // Starts reading the first request.
  void start();
  // Closes the connection if it waits for its next request.
  void closeIfIdle();
  // Closes the socket; whatever is pending on it fails and ends the session.
  void close();
  // Fires the running request's stop token. Any thread.
  void stopRequest() { stop_.request_stop(); }

  IoLoop& loop() const { return loop_; }
  IoLoop::Executor executor() { return loop_.executor(); }
  // When the current step's time is up (IoLoop::kNever while there is no limit).
  IoLoop::Clock::time_point deadline() const { return deadline_; }
  // Ends the connection whose deadline has passed.
  void expire();

 private:
  enum class State { kReading, kReadingBody, kIdle, kHandling, kWriting, kClosed };
  using Step = void (Session::*)();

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

  void setDeadline(std::chrono::milliseconds limit);
  void clearDeadline() { deadline_ = IoLoop::kNever; }
  // A body's bytes arrived (or its reading starts): the next must come within the progress limit,
  // and all of them within the read limit.
  void bodyProgressed();

  // Reading (session.cc).
  void doReadRequest(bool first);
  void onIdleRead(boost::system::error_code ec, size_t n);
  void doReadHeader();
  void parse();
  bool parsedEnough() const;
  void doReadMore();
  void onReadMore(boost::system::error_code ec, size_t n);
  void onHeader(boost::system::error_code ec);
  void doWriteContinue(bool overLimit);
  void onContinueWritten();
  void doReadBody();
  void onBody(boost::system::error_code ec);
  void doReadTruncated();
  void takeTruncated();
  void onTruncatedBytes(boost::system::error_code ec, size_t n);
  // The body's share of the server's budget (session.cc): holdBody grows this connection's share
  // to `bytes` (false when the budget has no room for that), releaseBody gives it all back.
  bool holdBody(uint64_t bytes);
  void releaseBody();
  void refuseBody();

  // Handling (session.cc).
  void dispatch(bool truncated);
  bool takePath(RequestContext& ctx);
  void runHandler(RequestContext& ctx);
  void releaseRequest() {
    request_ = Request{};
    releaseBody();
  }
  void doWatchDisconnect();
  void onReadable(boost::system::error_code ec);

  // Writing (session_write.cc).
  void doWrite();
  bool sendNow(Step then);
  void onSentSome(boost::system::error_code ec, size_t n);
  std::array<boost::asio::const_buffer, 2> unsent() const;
  void markSent(size_t n);
  uint64_t bodySize() const;
  bool sendsFromFile() const;
  void onHeaderWritten();
  void doSendFile();
  void onWritable(boost::system::error_code ec);
  void doWriteBody();
  void onWritten();
  void lingerClose();
  void doDrain(size_t budget);
  void onDrained(boost::system::error_code ec, size_t n);

  void endRequest();
  void finish();

  Socket socket_;
  IoLoop& loop_;
  std::shared_ptr<SessionHost> host_;
  IoLoop::Clock::time_point deadline_ = IoLoop::kNever;
  IoLoop::Clock::time_point readUntil_ = IoLoop::kNever;  // the read limit of the body
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  Request request_;
  Response response_;
  std::stop_source stop_;
  std::string head_;           // the answer's status line and fields
  std::string_view headLeft_;  // what is left to send of them
  std::string_view bodyLeft_;  // and of the body part that goes with them
  Step afterSent_ = nullptr;   // what follows once they are sent
  std::string chunk_;          // a piece of a streamed body, or bytes drained before a close
  uint64_t sent_ = 0;          // body bytes sent
  size_t drainBudget_ = 0;
  uint64_t bodyHeld_ = 0;   // this connection's share of the body budget
  bool overLimit_ = false;  // the declared body length is over the limit
  bool closeAfter_ = false;
  bool requestOpen_ = false;  // counted in the server's active requests
  bool truncated_ = false;
  bool watching_ = false;  // the disconnect watch is armed
  bool isHead_ = false;    // the request being answered is a HEAD
  unsigned version_ = 11;  // its HTTP version
  State state_ = State::kReading;
};

}  // namespace zerin::http
