// velmora-backend: the local stand-in for the Velmora API and the Appwrite backend.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include "admin/admin.hpp"
#include "api/routes.hpp"
#include "app/app.hpp"
#include "app/parent_watch.hpp"
#include "http/server.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "admin")
    return velmora::admin::run(std::vector<std::string>(args.begin() + 1, args.end()), std::cout, std::cerr);

  // --help and --version answer on standard output and succeed; a mistake is status 2.
  for (const auto& a : args) {
    if (a == "--version") {
      std::cout << "velmora-backend " << VELMORA_VERSION << "\n";
      return 0;
    }
    if (a == "--help" || a == "-h") {
      try {
        velmora::parse_server_args({"--help"});
      } catch (const std::exception& usage) {
        std::cout << usage.what() << "\n";
      }
      return 0;
    }
  }
  velmora::Config config;
  try {
    config = velmora::parse_server_args(args);
  } catch (const std::exception& e) {
    std::cerr << "velmora-backend: " << e.what() << "\n";
    return 2;
  }

  // SIGTERM and SIGINT are taken by one waiting thread, so the stop never runs inside a handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    auto app = velmora::open_app(config);
    velmora::http::Server server(*app, velmora::api::mount_routes);
    int port = server.bind();
    if (port < 0) {
      std::cerr << "velmora-backend: cannot listen on " << config.host << ":" << config.port << "\n";
      return 1;
    }
    std::atomic<bool> signalled{false};
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&stop_signals, &sig);
      signalled = true;
      server.stop();
    });
    // SIGTERM is blocked in every thread, so this reaches the waiter above: the usual stop.
    if (config.parent_pid > 0) velmora::stop_when_parent_exits(config.parent_pid, [] { ::kill(::getpid(), SIGTERM); });
    std::fprintf(stderr, "velmora-backend listening on %s://%s:%d (data in %s)\n", config.http ? "http" : "https",
                 config.host.c_str(), port, config.data_dir.c_str());
    bool ok = server.run();
    // The server may also stop on its own; wake the waiter so it can be joined.
    if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::fprintf(stderr, "velmora-backend stopped\n");
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "velmora-backend: " << e.what() << "\n";
    return 1;
  }
}
