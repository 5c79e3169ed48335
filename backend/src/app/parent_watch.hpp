#pragma once
// A backend the window started goes when the window goes, even when the window is killed and
// never gets to stop it: otherwise it keeps the port and the data folder busy with no one using it.
#include <sys/types.h>

#include <functional>

namespace velmora {

/// Calls `stop` once, from a thread of its own, as soon as this process's parent is no longer
/// `parent` (it exited, and this process was handed to another). At once if it already is.
void stop_when_parent_exits(pid_t parent, std::function<void()> stop);

}  // namespace velmora
