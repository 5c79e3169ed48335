// The start-or-reuse rule of the local backend, and what the probe makes of a port.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/local_backend.hpp"

using namespace velmora::app;
using namespace std::chrono_literals;

namespace {

// A scripted machine: the probe answers from `states` (the last one repeats).
struct Fake {
  // Must hold at least one state, because `steps()` uses `size() - 1` as the highest index.
  std::vector<PortState> states;
  std::size_t probes = 0;
  int starts = 0, stops = 0;
  bool dies = false;
  // The steps capture `this`, so the Fake has to outlive them. With the states free, free, backend
  // the probes read index 0, 1, 2 and then stay at 2. Starting counts the call and yields 4242 as
  // the process id; the last step ignores its duration and returns at once, so the fake itself
  // never sleeps.
  BackendSteps steps() {
    return {[this] { return states[std::min(probes++, states.size() - 1)]; },
            [this]() -> velmora::Result<int> { return ++starts, 4242; }, [this](int) { return !dies; }, [this](int) { ++stops; },
            [](std::chrono::milliseconds) {}};
  }
};

}  // namespace

TEST(LocalBackend, StartOrReuse) {
  const struct {
    const char* what;
    std::vector<PortState> states;
    bool dies;
    bool ok, started;
    int starts, stops;
    const char* message;
  } cases[] = {
      {"a backend answers: used, not started", {PortState::backend}, false, true, false, 0, 0, ""},
      {"the port is free: started, then answers",
       {PortState::free, PortState::free, PortState::backend},
       false,
       true,
       true,
       1,
       0,
       ""},
      {"the port is someone else's", {PortState::other}, false, false, false, 0, 0, "not the local Velmora backend"},
      {"started but never answers: stopped",
       {PortState::free},
       false,
       false,
       false,
       1,
       1,
       "did not answer on port 8451 within 2 s"},
      {"started but exits", {PortState::free}, true, false, false, 1, 0, "exited before it answered"},
  };
  // Each row gets a fresh Fake, so counts do not carry over. The stop count separates the two
  // failures after a start: a process that stays silent must be stopped once, while one that has
  // already exited must not be stopped at all.
  for (const auto& c : cases) {
    Fake fake{c.states};
    fake.dies = c.dies;
    auto run = start_or_reuse(fake.steps(), 8451, 2s);
    // Fatal because the next lines read either the value or the error, depending on which one this
    // row promises.
    ASSERT_EQ(run.ok(), c.ok) << c.what;
    if (run.ok()) EXPECT_EQ(run.value().started, c.started) << c.what;
    else EXPECT_NE(run.error().message.find(c.message), std::string::npos) << c.what << ": " << run.error().message;
    EXPECT_EQ(fake.starts, c.starts) << c.what;
    EXPECT_EQ(fake.stops, c.stops) << c.what;
  }
}

TEST(LocalBackend, PortOfTheLocalApiHost) {
  EXPECT_EQ(local_backend_port("localhost:8451"), 8451);
  // The refused hosts cover a remote name, a missing port, an empty port, a leading zero, a number
  // above 65535 and a host other than localhost with a valid port.
  for (const char* host : {"api.velmora.example", "localhost", "localhost:", "localhost:08451", "localhost:70000", "evil:8451"})
    EXPECT_FALSE(local_backend_port(host)) << host;
}

TEST(LocalBackend, ProbeTellsAFreePortFromOneTakenBySomethingElse) {
  // A plain TCP listener that closes every connection: not the backend.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // The port stays 0 from the zeroed struct, so the kernel picks a free one and the test cannot
  // clash with a port in use. `getsockname` then reads the choice back.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  ::listen(listener, 8);
  const int port = ntohs(addr.sin_port);
  std::atomic<bool> stop{false};
  std::thread closer([&] {
    // Takes each connection and closes it unanswered, so a probe can connect but never gets a
    // backend's reply.
    while (!stop) {
      int fd = ::accept(listener, nullptr, nullptr);
      if (fd >= 0) ::close(fd);
    }
  });
  EXPECT_EQ(probe_port(port, "/nonexistent/server.crt"), PortState::other);
  // Set before the shutdown, which makes the blocked `accept` return with an error. The loop then
  // finds the flag already true and ends; otherwise `join` would wait for ever.
  stop = true;
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
  closer.join();
  // The same port number is probed again, now that nothing listens on it, so the differing answer
  // comes from the listener alone.
  EXPECT_EQ(probe_port(port, "/nonexistent/server.crt"), PortState::free);
}
