// Admin commands that point the delivery channels somewhere: an outbox folder of .eml files
// (both channels, nothing leaves the machine), an SMTP server, or a bot API.
#include <ostream>

#include "admin/admin.hpp"
#include "notifications/channels.hpp"

namespace velmora::admin {

using notifications::set_backend_setting;

// The word "off" stores an empty setting, so a folder of that name has to be given as "./off".
VELMORA_ADMIN_COMMAND("notify-outbox",
                      "notify-outbox DIR|off            write every e-mail and bot message as an .eml file in DIR",
                      [](Context& ctx) {
                        const auto& dir = ctx.arg(0, "DIR");
                        auto conn = ctx.app.db.lease();
                        set_backend_setting(*conn, "notify_outbox", dir == "off" ? "" : dir);
                        ctx.out << (dir == "off" ? "outbox off\n" : "messages go to " + dir + "\n");
                        return 0;
                      });

// Arguments count by position, so USER can be given only after PORT and the mode. Each run writes
// all five settings, and a value left out is cleared, not kept from an earlier run: HOST alone
// empties the port, user and sender.
VELMORA_ADMIN_COMMAND("notify-smtp",
                      "notify-smtp HOST|off [PORT] [starttls|plain] [USER] [FROM]  send e-mail through an SMTP server",
                      [](Context& ctx) {
                        const auto& host = ctx.arg(0, "HOST");
                        auto conn = ctx.app.db.lease();
                        bool off = host == "off";
                        set_backend_setting(*conn, "smtp_host", off ? "" : host);
                        set_backend_setting(*conn, "smtp_port", off || ctx.args.size() < 2 ? "" : ctx.args[1]);
                        // Only the exact word "plain" stores "off"; any other word has the same
                        // effect as leaving the mode out.
                        set_backend_setting(*conn, "smtp_starttls", ctx.args.size() > 2 && ctx.args[2] == "plain" ? "off" : "");
                        set_backend_setting(*conn, "smtp_user", off || ctx.args.size() < 4 ? "" : ctx.args[3]);
                        set_backend_setting(*conn, "smtp_from", off || ctx.args.size() < 5 ? "" : ctx.args[4]);
                        // The password is not an argument; the message names the environment
                        // variable it comes from.
                        ctx.out << (off ? std::string("SMTP off\n")
                                        : "e-mail goes through " + host + " (password from " + notifications::kPasswordVariable +
                                              ")\n");
                        return 0;
                      });

VELMORA_ADMIN_COMMAND("notify-bot", "notify-bot URL|off [@NAME]          use the bot API at URL (token from VELMORA_BOT_TOKEN)",
                      [](Context& ctx) {
                        const auto& url = ctx.arg(0, "URL");
                        bool off = url == "off";
                        // Checked before any setting is written, so a rejected URL leaves the
                        // earlier configuration as it was. The comparison is case-sensitive, and
                        // "off" skips it.
                        if (!off && url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
                          throw UsageError("URL must start with http:// or https://");
                        auto conn = ctx.app.db.lease();
                        set_backend_setting(*conn, "bot_api_url", off ? "" : url);
                        // Leaving out @NAME clears a name stored earlier, so changing just the URL
                        // means repeating the name.
                        set_backend_setting(*conn, "bot_name", off || ctx.args.size() < 2 ? "" : ctx.args[1]);
                        ctx.out << (off ? "bot off\n" : "bot API at " + url + "\n");
                        return 0;
                      });

}  // namespace velmora::admin
