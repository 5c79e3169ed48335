// A backend started by the window stops once the window is gone, killed or not.
#include "app/parent_watch.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "app/app.hpp"

namespace velmora::testing {
namespace {

TEST(ParentWatch, ServerTakesTheParentsProcessId) {
  EXPECT_EQ(parse_server_args({"--data", "/tmp/x"}).parent_pid, 0);
  EXPECT_EQ(parse_server_args({"--data", "/tmp/x", "--parent", "4242"}).parent_pid, 4242);
  EXPECT_THROW(parse_server_args({"--data", "/tmp/x", "--parent", "-3"}), std::invalid_argument);
  EXPECT_THROW(parse_server_args({"--data", "/tmp/x", "--parent"}), std::invalid_argument);
}

// True if a byte arrives on `fd` within `ms`.
bool byte_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return false;
  char c = 0;
  return ::read(fd, &c, 1) == 1;
}

// A middle process stands for the window: its child watches it and writes a byte to `stopped`
// when it stops; the middle exits when it reads a byte from `go`.
TEST(ParentWatch, StopsWhenTheParentExitsAndNotBefore) {
  int stopped[2], go[2];
  ASSERT_EQ(::pipe(stopped), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    const pid_t self = ::getpid();
    if (::fork() == 0) {
      ::alarm(30);  // never outlives a broken watch for long
      stop_when_parent_exits(self, [&] {
        char c = 's';
        (void)!::write(stopped[1], &c, 1);
        ::_exit(0);
      });
      for (;;) ::pause();
    }
    char c = 0;
    (void)!::read(go[0], &c, 1);
    ::_exit(0);
  }
  ::close(stopped[1]);
  // The watcher checks four times a second: a second of quiet means it waits for its parent.
  EXPECT_FALSE(byte_within(stopped[0], 1000));
  char c = 'g';
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  ASSERT_EQ(::waitpid(middle, nullptr, 0), middle);
  EXPECT_TRUE(byte_within(stopped[0], 10000));
  ::close(stopped[0]);
  ::close(go[0]);
  ::close(go[1]);
}

}  // namespace
}  // namespace velmora::testing
