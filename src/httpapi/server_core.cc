/*
 * Builds and runs the server core's timing: one IoLoop per configured I/O thread (at least one),
 * each woken often enough to see deadlines and calling sweep(), which expires that loop's overdue
 * sessions and reports the next deadline. requestEnded() wakes a shutdown() waiter once the last
 * running request ends.
 */
#include "httpapi/server_core.h"

#include <algorithm>

#include "httpapi/session.h"

namespace zerin::httpapi {

namespace {

// How late a deadline may be noticed: an eighth of the shortest limit, so that a short limit
// stays short, and never more than a quarter of a second.
IoLoop::Clock::duration sweepSlack(const ServerSettings& s) {
  // Session::kLinger is part of the minimum, so lingering closes are noticed in time too.
  auto shortest = std::min({s.headerTimeout, s.readTimeout, s.writeTimeout, s.idleTimeout,
                            std::chrono::milliseconds(Session::kLinger)});
  // For example, a shortest limit of 1 s gives 125 ms of slack, 40 s clamps to 250 ms, and 4 ms
  // clamps up to 1 ms.
  return std::clamp<IoLoop::Clock::duration>(shortest / 8, std::chrono::milliseconds(1),
                                             std::chrono::milliseconds(250));
}

std::vector<std::unique_ptr<IoLoop>> makeLoops(HttpServer::Core& core) {
  std::vector<std::unique_ptr<IoLoop>> loops;
  const auto slack = sweepSlack(core.settings);
  auto sweep = [&core](const IoLoop& loop, IoLoop::Clock::time_point now) {
    return core.sweep(loop, now);
  };
  // An ioThreads of zero or less still gets one loop, so loops.front() in the constructor always
  // exists.
  for (int i = 0; i < std::max(core.settings.ioThreads, 1); ++i) {
    loops.push_back(std::make_unique<IoLoop>(slack, sweep));
  }
  return loops;
}

}  // namespace

HttpServer::Core::Core(ServerSettings s)
    : settings(s), loops(makeLoops(*this)), acceptExecutor(loops.front()->executor()) {}

void HttpServer::Core::requestEnded() {
  // The notification is taken under mu so it cannot fall between a waiter's check of the count and
  // its wait.
  if (--activeRequests == 0 && shuttingDown) {
    std::lock_guard lock(mu);
    idleCv.notify_all();
  }
}

IoLoop::Clock::time_point HttpServer::Core::sweep(const IoLoop& loop,
                                                  IoLoop::Clock::time_point now) {
  // Overdue sessions are copied out under the lock and expired after it is released, so expire()
  // runs without mu held; the shared_ptr copies keep each session alive even if the set drops it
  // meanwhile.
  std::vector<std::shared_ptr<Session>> overdue;
  IoLoop::Clock::time_point next = IoLoop::kNever;
  {
    std::lock_guard lock(mu);
    for (const auto& session : sessions) {
      // Each loop sweeps only its own sessions, on its own thread.
      if (&session->loop() != &loop) continue;
      const auto deadline = session->deadline();
      if (deadline <= now) {
        overdue.push_back(session);
      } else {
        next = std::min(next, deadline);
      }
    }
  }
  for (const auto& session : overdue) session->expire();
  // kNever when this loop has no pending deadline.
  return next;
}

}  // namespace zerin::httpapi
