/*
 * Sets up the Engine from the app's configuration and decides what happens to a request around its
 * route handler. The pre-routing handler answers preflights, configured faults and wrong project
 * IDs itself and lets the rest through to the mounted routes. Whatever a handler throws becomes an
 * error body in the exception handler, and error statuses left without a body get one in the error
 * handler. CORS headers are added on each of these paths, and add_cors leaves a response alone if
 * it already has them.
 */
#include "http/server.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "http/faults.hpp"
#include "http/json.hpp"
#include "tls/cert.hpp"

namespace velmora::http {

namespace {

// Set in the pre-routing handler and read by log_line on the same thread; one per thread keeps
// parallel requests from overwriting each other's start.
thread_local std::chrono::steady_clock::time_point request_started;

const char* kExposedHeaders = "X-Fallback-Cookies, Content-Type, Content-Length, X-Appwrite-Session, Retry-After";

void add_cors(const Config& config, const httplib::Request& req, httplib::Response& res) {
  auto origin = req.get_header_value("Origin");
  // The has_header test matters because set_header adds a header rather than replacing it, and the
  // post-routing handler calls this for answers that may already carry one.
  if (origin.empty() || !origin_allowed(config, origin) || res.has_header("Access-Control-Allow-Origin")) return;
  // The caller's own origin is echoed because browsers refuse "*" on requests with credentials;
  // Vary then keeps caches from serving it to another origin.
  res.set_header("Access-Control-Allow-Origin", origin);
  res.set_header("Access-Control-Allow-Credentials", "true");
  res.set_header("Access-Control-Expose-Headers", kExposedHeaders);
  res.set_header("Vary", "Origin");
}

void log_line(const httplib::Request& req, const httplib::Response& res) {
  // Shared by all connection threads, so lines are written one at a time.
  static std::mutex mutex;
  auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request_started);
  // The path only: queries and headers may carry ids and tokens that do not belong in a log.
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "%s %s %s %d %.1fms\n", iso_time().c_str(), req.method.c_str(), req.path.c_str(), res.status,
               elapsed.count());
}

}  // namespace

// An exact comparison: scheme, host and port must match a configured entry, with no wildcards.
bool origin_allowed(const Config& config, const std::string& origin) {
  for (const auto& o : config.allow_origins)
    if (o == origin) return true;
  return false;
}

Server::Server(App& app, const MountRoutes& mount) : app_(app) {
  SSL_CTX* tls = nullptr;
  if (!app.config.http) {
    // Must come first, since the context is built from the two files in the data directory.
    tls::ensure_certificate(app.config.data_dir);
    tls = make_tls_context((app.config.data_dir / "server.crt").string(), (app.config.data_dir / "server.key").string());
  }
  server_ = std::make_unique<Engine>(tls, app.config.limits, app.config.max_body_bytes);
  // These answers never reach the routing handlers, so CORS headers are added here, or a browser
  // would hide the error from the page.
  server_->set_refusal([this](const httplib::Request& req, httplib::Response& res, const std::string& message) {
    add_cors(app_.config, req, res);
    const char* type = res.status == 413 ? "storage_file_size_exceeded" : "general_argument_invalid";
    send_error(req, res, HttpError(res.status, message, type, res.status == 413 ? "TOO_LARGE" : ""));
  });
  install(mount);
}

// The engine's handlers use `this`, so it is told to stop before the members go away.
Server::~Server() { stop(); }

void Server::install(const MountRoutes& mount) {
  auto& s = *server_;
  const Config& config = app_.config;

  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    request_started = std::chrono::steady_clock::now();
    const Config& config = app_.config;
    // Comes before the fault and project checks: a browser's preflight does not carry the project
    // header's value, and it should not use up a fault meant for the real request.
    if (req.method == "OPTIONS") {
      add_cors(config, req, res);
      if (res.has_header("Access-Control-Allow-Origin")) {
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        auto asked = req.get_header_value("Access-Control-Request-Headers");
        // Echoes whatever headers the browser asked for; an origin that is not allowed gets the
        // 204 without any of these, and the browser then blocks the call.
        res.set_header("Access-Control-Allow-Headers", asked.empty() ? "Content-Type" : asked);
        res.set_header("Access-Control-Max-Age", "600");
      }
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    try {
      if (auto fault = take_fault(app_, req.method, req.path)) {
        add_cors(config, req, res);
        // The fault's one code serves as the type in the first form and as the code in the second.
        if (is_appwrite_path(req.path)) send_appwrite_error(res, fault->status, fault->code, fault->message);
        else send_api_error(res, fault->status, fault->message, fault->code);
        return httplib::Server::HandlerResponse::Handled;
      }
      // Health and ping answer without a project header; other paths in this group need the
      // configured ID.
      if (is_appwrite_path(req.path) && req.path != "/v1/health" && req.path != "/v1/ping") {
        auto project = req.get_header_value("X-Appwrite-Project");
        if (project != config.project_id) {
          add_cors(config, req, res);
          send_appwrite_error(res, 404, "project_not_found", "Project with the requested ID could not be found.");
          return httplib::Server::HandlerResponse::Handled;
        }
      }
    } catch (const std::exception& e) {
      // Covers the database work in take_fault: a failure there answers 503 instead of letting the
      // request go on unchecked.
      add_cors(config, req, res);
      send_error(req, res, HttpError(503, "The service is busy. Please try again.", "general_server_error", "UNAVAILABLE"));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) { add_cors(app_.config, req, res); });

  s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const HttpError& e) {
      send_error(req, res, e);
    } catch (const store::BusyError&) {
      send_error(req, res, HttpError(503, "The service is busy. Please try again.", "general_server_error", "UNAVAILABLE"));
    } catch (const store::DiskFullError& e) {
      std::fprintf(stderr, "error in %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
      send_error(req, res,
                 HttpError(507, "The server's disk is full, so nothing was saved. Free some space and try again.",
                           "general_storage_full", "INSUFFICIENT_STORAGE"));
    } catch (const store::ConstraintError&) {
      send_error(req, res, conflict("The resource already exists or conflicts with another one."));
    } catch (const nlohmann::json::exception& e) {
      // Reached when a handler reads a JSON value as the wrong type, which is taken as the
      // client's mistake.
      send_error(req, res, bad_request("Invalid JSON value."));
    } catch (const std::exception& e) {
      // The details go to the log only; the client gets a general message.
      std::fprintf(stderr, "error in %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
      send_error(req, res, HttpError(500, "Server Error", "general_unknown", "INTERNAL"));
    } catch (...) {
      send_error(req, res, HttpError(500, "Server Error", "general_unknown", "INTERNAL"));
    }
  });

  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    // A body means the error was already written, for instance by send_error, and must not be
    // overwritten.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 404)
      send_error(req, res, not_found("The requested route was not found. Please refer to the API docs and try again."));
    else if (res.status == 413)
      send_error(req, res, HttpError(413, "The request body is too large.", "storage_file_size_exceeded", "TOO_LARGE"));
    else send_error(req, res, HttpError(res.status, "Request failed", "general_unknown", ""));
    return httplib::Server::HandlerResponse::Handled;
  }));

  if (config.log_requests) s.set_logger(log_line);

  mount(s, app_);
}

int Server::bind() { return server_->bind(app_.config.host, app_.config.port); }

bool Server::run() { return server_->run(); }

void Server::stop() {
  if (server_) server_->stop();
}

}  // namespace velmora::http
