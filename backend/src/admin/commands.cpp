// Admin commands for plans, usage, faults and limits, so tests reach the interface's error
// and limit branches against a running server.
#include <ostream>

#include "admin/admin.hpp"
#include "usage/usage.hpp"

namespace velmora::admin {

namespace {

// Parses the whole argument or throws UsageError. stoll stops at the first character it can't use,
// so for "12x" used is 2 while the size is 3, and the value is refused. Text with no number and
// numbers out of range make stoll throw, and both end in the same message.
long long number(const Context& ctx, std::size_t i, const char* what) {
  const std::string& text = ctx.arg(i, what);
  try {
    std::size_t used = 0;
    long long n = std::stoll(text, &used);
    if (used == text.size()) return n;
  } catch (...) {
  }
  throw UsageError(std::string(what) + " must be a whole number, not " + text);
}

}  // namespace

VELMORA_ADMIN_COMMAND("plan", "plan ORGANISATION_ID PLAN        set an organisation's plan (free, pro, business, ...)",
                      [](Context& ctx) {
                        auto conn = ctx.app.db.lease();
                        const auto& org = ctx.arg(0, "ORGANISATION_ID");
                        const auto& plan = ctx.arg(1, "PLAN");
                        // An unknown plan is reported on the normal output with status 1, not as a
                        // usage error, because the arguments themselves were well formed.
                        if (!usage::set_plan(*conn, org, plan)) {
                          ctx.out << "no such plan: " << plan << "\n";
                          return 1;
                        }
                        ctx.out << org << " is on the " << plan << " plan\n";
                        return 0;
                      });

VELMORA_ADMIN_COMMAND("plan-limit", "plan-limit PLAN TOKENS         set (or add) a plan and its monthly token limit (0: none)",
                      [](Context& ctx) {
                        const auto& plan = ctx.arg(0, "PLAN");
                        long long tokens = number(ctx, 1, "TOKENS");
                        auto conn = ctx.app.db.lease();
                        usage::set_plan_limit(*conn, plan, tokens);
                        ctx.out << ctx.args[0] << ": " << tokens << " tokens a month\n";
                        return 0;
                      });

VELMORA_ADMIN_COMMAND("usage", "usage ORGANISATION_ID TOKENS    set the organisation's token usage this month", [](Context& ctx) {
  const auto& org = ctx.arg(0, "ORGANISATION_ID");
  long long tokens = number(ctx, 1, "TOKENS");
  // Checked before a connection is leased, so a refused value never touches the database.
  if (tokens < 0) throw UsageError("TOKENS must not be negative");
  auto conn = ctx.app.db.lease();
  usage::set_tokens(*conn, org, tokens);
  ctx.out << ctx.args[0] << " used " << tokens << " tokens this month\n";
  return 0;
});

VELMORA_ADMIN_COMMAND(
    "fault",
    "fault PATH STATUS CODE [MESSAGE] [--method M] [--times N]   answer PATH with an error (until fault-clear, or N times)",
    [](Context& ctx) {
      // The defaults describe the widest fault: the "*" method, and a negative count that is
      // stored as null for no limit.
      std::string method = "*";
      long long times = -1;
      std::vector<std::string> positional;
      for (std::size_t i = 0; i < ctx.args.size(); ++i) {
        // An option that is the last word has no value to take, so it falls through to the
        // positional arguments.
        if (ctx.args[i] == "--method" && i + 1 < ctx.args.size()) method = ctx.args[++i];
        else if (ctx.args[i] == "--times" && i + 1 < ctx.args.size()) times = std::stoll(ctx.args[++i]);
        else positional.push_back(ctx.args[i]);
      }
      // A second context without the options lets arg and number count positions wherever the
      // options stood. With "--times 2 /api/x 503 busy" PATH is still argument 0, STATUS is 503
      // and CODE is "busy".
      Context plain{ctx.app, positional, ctx.out};
      const auto& path = plain.arg(0, "PATH");
      long long status = number(plain, 1, "STATUS");
      if (status < 400 || status > 599) throw UsageError("STATUS must be between 400 and 599");
      const auto& code = plain.arg(2, "CODE");
      // The message is a single argument, so one with spaces has to be quoted in the shell.
      // Without it, code "busy" gives "Injected failure (busy)".
      std::string message = positional.size() > 3 ? positional[3] : "Injected failure (" + code + ")";
      if (path.empty() || path[0] != '/') throw UsageError("PATH must start with /, e.g. /api/ai/usage");
      auto conn = ctx.app.db.lease();
      // One row is kept per method and path. Repeating the command for the same pair overwrites
      // status, code, message and the remaining count, while another method on that path gets a
      // row of its own.
      conn->exec(
          "INSERT INTO faults (method, path, status, code, message, remaining) VALUES (?, ?, ?, ?, ?, ?)"
          " ON CONFLICT (method, path) DO UPDATE SET status = excluded.status, code = excluded.code,"
          " message = excluded.message, remaining = excluded.remaining",
          {method, path, status, code, message, times < 0 ? store::Param(nullptr) : store::Param(times)});
      ctx.out << method << " " << path << " answers " << status << " " << code << "\n";
      return 0;
    });

VELMORA_ADMIN_COMMAND("fault-clear", "fault-clear [PATH]              remove the faults of PATH (all without PATH)",
                      [](Context& ctx) {
                        auto conn = ctx.app.db.lease();
                        // With a path, its faults go for every method, since only the path is
                        // compared. The count printed is the number of rows deleted.
                        int n = ctx.args.empty() ? conn->exec("DELETE FROM faults")
                                                 : conn->exec("DELETE FROM faults WHERE path = ?", {ctx.args[0]});
                        ctx.out << n << " fault(s) cleared\n";
                        return 0;
                      });

VELMORA_ADMIN_COMMAND("rate-limit",
                      "rate-limit integration_data N   writes per user and minute to integration_data (0: no limit)",
                      [](Context& ctx) {
                        const auto& bucket = ctx.arg(0, "BUCKET");
                        // The name becomes part of the settings key below, so any other word is
                        // refused rather than stored as a setting under a new key.
                        if (bucket != "integration_data") throw UsageError("the only limit is integration_data");
                        long long n = number(ctx, 1, "N");
                        if (n < 0) throw UsageError("N must not be negative");
                        auto conn = ctx.app.db.lease();
                        // The key written is "integration_data_rate_limit". The limit is stored as
                        // text, and setting it again replaces the old value instead of failing on
                        // the existing key.
                        conn->exec(
                            "INSERT INTO backend_settings (key, value) VALUES (?, ?)"
                            " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                            {bucket + "_rate_limit", std::to_string(n)});
                        ctx.out << bucket << ": " << n << " writes a minute\n";
                        return 0;
                      });

}  // namespace velmora::admin
