#pragma once

namespace velmora::app {

/// Starts the host: registers the native services, builds the application from HostConfig and
/// runs the event loop until the window is closed. Returns the process exit code.
int run(int argc, char** argv);

}  // namespace velmora::app
