#pragma once

namespace velmora::app {

/// Starts the host: registers the native services in their fixed order, builds the window
/// from HostConfig and runs the event loop. Returns the process's exit status when the loop
/// ends (or at once, with a message, when building fails).
int run(int argc, char** argv);

}  // namespace velmora::app
