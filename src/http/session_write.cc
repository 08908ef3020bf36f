// The session's answer: its head and body written at once where the socket takes them, the rest
// when the socket has room; a large part of a file sent from the file itself.

#include <array>
#include <boost/asio/post.hpp>

#include "http/response_head.h"
#include "http/session.h"
#include "platform/send_file.h"

namespace zerin::http {

namespace net = boost::asio;
namespace beast = boost::beast;
using Tcp = net::ip::tcp;

namespace {
// Smaller bodies are read and written: a write of what was read costs less than the extra call.
constexpr uint64_t kSendFileAtLeast = 128 * 1024;
constexpr uint64_t kSendStep = 4 << 20;
}  // namespace

uint64_t Session::bodySize() const {
  return response_.source ? response_.source->size() : response_.body.size();
}

void Session::doWrite() {
  if (watching_) {
    watching_ = false;
    beast::error_code ec;
    socket_.cancel(ec);  // ends the disconnect watch
  }
  state_ = State::kWriting;
  if (response_.closeConnection || host_->shuttingDown) closeAfter_ = true;
  setDeadline(host_->settings.writeTimeout);
  formatHead(head_, response_.status, version_, response_.headers, bodySize(), !closeAfter_);
  headLeft_ = head_;
  bodyLeft_ = {};
  sent_ = 0;
  const auto held = response_.source ? response_.source->held() : std::nullopt;
  if (!response_.source || held || isHead_) {
    // Header and body leave in one write: split writes meet delayed acknowledgements.
    if (!isHead_) bodyLeft_ = held ? *held : response_.body;
    if (sendNow(&Session::onWritten)) onWritten();
    return;
  }
  if (sendsFromFile()) {
    if (sendNow(&Session::onHeaderWritten)) onHeaderWritten();
    return;
  }
  // The header leaves with the first chunk of the body, for the same reason.
  doWriteBody();
}

// Sends what is left of headLeft_ and bodyLeft_ as far as the socket takes them now (it is in
// non-blocking mode); true when all of it went. Otherwise the rest goes as the socket makes room,
// and `then` runs after it; on a failure the session ends.
bool Session::sendNow(Step then) {
  beast::error_code ec;
  const size_t n = socket_.write_some(unsent(), ec);
  if (ec && ec != net::error::would_block && ec != net::error::try_again) {
    finish();
    return false;
  }
  markSent(n);
  if (headLeft_.empty() && bodyLeft_.empty()) return true;
  afterSent_ = then;
  socket_.async_write_some(unsent(), step(&Session::onSentSome));
  return false;
}

void Session::onSentSome(beast::error_code ec, size_t n) {
  if (ec) return finish();
  markSent(n);
  if (headLeft_.empty() && bodyLeft_.empty()) return (this->*afterSent_)();
  socket_.async_write_some(unsent(), step(&Session::onSentSome));
}

std::array<net::const_buffer, 2> Session::unsent() const {
  return {net::buffer(headLeft_), net::buffer(bodyLeft_)};
}

void Session::markSent(size_t n) {
  const size_t fromHead = std::min(n, headLeft_.size());
  headLeft_.remove_prefix(fromHead);
  bodyLeft_.remove_prefix(n - fromHead);
}

// A large part of one file goes from the file to the socket without passing through here.
bool Session::sendsFromFile() const {
  return platform::canSendFile() && response_.source->size() >= kSendFileAtLeast &&
         response_.source->filePart().has_value();
}

void Session::onHeaderWritten() {
  // The file's bytes have a write deadline of their own, as the header had.
  setDeadline(host_->settings.writeTimeout);
  doSendFile();
}

void Session::doSendFile() {
  const auto part = *response_.source->filePart();
  const uint64_t size = response_.source->size();
  while (sent_ < size) {
    auto sent = platform::sendFile(
        static_cast<std::intptr_t>(socket_.native_handle()), *part.file, part.offset + sent_,
        static_cast<size_t>(std::min<uint64_t>(size - sent_, kSendStep)));
    // A failure, or a file that became shorter: the status is sent; all we can do is hang up.
    if (!sent || (sent->bytes == 0 && !sent->socketFull)) return finish();
    if (sent->socketFull) {
      return socket_.async_wait(Tcp::socket::wait_write, step(&Session::onWritable));
    }
    sent_ += sent->bytes;
  }
  onWritten();
}

void Session::onWritable(beast::error_code ec) {
  if (ec) return finish();
  doSendFile();
}

// Writes a body pulled from the response's source, a chunk at a time.
void Session::doWriteBody() {
  const uint64_t size = bodySize();
  while (sent_ < size) {
    chunk_.resize(kChunk);
    auto got = response_.source->read(chunk_.data(), std::min<uint64_t>(kChunk, size - sent_));
    if (!got || *got == 0) return finish();  // the status is sent; all we can do is hang up
    sent_ += *got;
    bodyLeft_ = std::string_view(chunk_.data(), *got);
    if (!sendNow(&Session::doWriteBody)) return;
  }
  if (sendNow(&Session::onWritten)) onWritten();  // the head, if the body was empty
}

void Session::onWritten() {
  // A kept-alive connection may wait long for its next request: it holds no answer meanwhile
  // (a large document's, or an open file's).
  response_ = Response{};
  headLeft_ = bodyLeft_ = {};
  endRequest();
  if (truncated_) return lingerClose();
  if (closeAfter_) return finish();
  // A request already here (pipelined) is taken up from the loop: answers written at once would
  // otherwise nest one call deeper with each, and hold the loop for as long as they come.
  if (buffer_.size() > 0) {
    return net::post(executor(), [self = shared_from_this()] {
      self->guarded([&] { self->doReadRequest(false); });
    });
  }
  doReadRequest(false);
}

// The client may still be sending the part of the body that was not read. Closing at once would
// reset the connection and could destroy the answer before the client reads it, so stop sending,
// and read and drop a little more for a short while first.
void Session::lingerClose() {
  beast::error_code ignored;
  socket_.shutdown(Tcp::socket::shutdown_send, ignored);
  setDeadline(kLinger);
  doDrain(256 * 1024);
}

void Session::doDrain(size_t budget) {
  drainBudget_ = budget;
  chunk_.resize(kChunk);
  socket_.async_read_some(net::buffer(chunk_), step(&Session::onDrained));
}

void Session::onDrained(beast::error_code ec, size_t n) {
  if (ec || n >= drainBudget_) return finish();
  doDrain(drainBudget_ - n);
}

}  // namespace zerin::http
