#pragma once
// The seam between the bridge (which receives {op, args} from the page and checks the
// permission set and the sender) and the native services (which implement the ops).
// Portable: no GTK or WebKit here.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/result.hpp"
#include "bridge/ops.hpp"

namespace velmora::bridge {

/// Answers one call exactly once, on the main thread: either ok(value) or fail(error).
/// Copies share one underlying reply; calls after the first are ignored.
class Reply {
 public:
  using Ok = std::function<void(nlohmann::json)>;
  using Fail = std::function<void(Error)>;

  Reply(Ok ok, Fail fail) : state_(std::make_shared<State>(State{std::move(ok), std::move(fail), false})) {}

  void ok(nlohmann::json value) const {
    if (state_->done) return;
    state_->done = true;
    state_->ok(std::move(value));
  }
  void fail(Error error) const {
    if (state_->done) return;
    state_->done = true;
    state_->fail(std::move(error));
  }
  void fail(ErrorCode code, std::string message) const { fail(Error{code, std::move(message)}); }
  bool done() const { return state_->done; }

 private:
  struct State {
    Ok ok;
    Fail fail;
    bool done;
  };
  std::shared_ptr<State> state_;
};

/// An op implementation. Runs on the main thread; may answer later (from the main thread).
using Handler = std::function<void(const nlohmann::json& args, Reply reply)>;

/// Schedules work on the main thread (the shell's event loop). Services that work on other
/// threads hand their results back through this.
using PostToMain = std::function<void(std::function<void()>)>;

/// All ops the services provide, by name ("http.send", "store.get", ...). Whether the page may
/// call one is decided by the PermissionSet, not here. Only names of kOps are taken, each once:
/// a second registration is a wiring mistake, not a replacement.
class Registry {
 public:
  void add(const std::string& op, Handler handler) {
    if (find_op(op) == nullptr) throw std::logic_error("unknown host op '" + op + "'");
    if (!handlers_.emplace(op, std::move(handler)).second) throw std::logic_error("host op '" + op + "' registered twice");
  }
  const Handler* find(const std::string& op) const {
    auto it = handlers_.find(op);
    return it == handlers_.end() ? nullptr : &it->second;
  }
  const std::map<std::string, Handler>& all() const { return handlers_; }

 private:
  std::map<std::string, Handler> handlers_;
};

}  // namespace velmora::bridge
