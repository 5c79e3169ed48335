#include "app/parent_watch.hpp"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace velmora {

void stop_when_parent_exits(pid_t parent, std::function<void()> stop) {
  // Polling getppid() rather than PR_SET_PDEATHSIG: that signal follows the thread that started
  // this process, not the process, and the window starts it from whichever thread it likes.
  std::thread([parent, stop = std::move(stop)] {
    while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    stop();
  }).detach();
}

}  // namespace velmora
