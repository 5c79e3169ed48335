// `admin chat ...`: the switches of the chat turn, so tests reach both reply forms of the client,
// the agent-mode refusal and a pace at which an answer can be stopped half-way.
#include <ostream>

#include "admin/admin.hpp"
#include "api/chat.hpp"
#include "api/chat_store.hpp"

namespace velmora::admin {

// Each branch checks its value before it calls set_chat_setting, so a refused value leaves the
// stored setting as it was. The line at the end is printed only after a store, since every refusal
// leaves by throwing.
VELMORA_ADMIN_COMMAND("chat",
                      "chat reply stream|json | chat agent-mode-free on|off | chat pace MS   how POST /api/ai/chat answers",
                      [](Context& ctx) {
                        const std::string& what = ctx.arg(0, "SETTING");
                        const std::string& value = ctx.arg(1, "VALUE");
                        auto conn = ctx.app.db.lease();
                        if (what == "reply") {
                          if (value != "stream" && value != "json") throw UsageError("reply is stream or json");
                          api::chat::set_chat_setting(*conn, api::chat::kReplySetting, value);
                        } else if (what == "agent-mode-free") {
                          if (value != "on" && value != "off") throw UsageError("agent-mode-free is on or off");
                          api::chat::set_chat_setting(*conn, api::chat::kFreeAgentModeSetting, value);
                        } else if (what == "pace") {
                          // The -1 marks "not a number". std::stoi throws on text such as "abc"
                          // and on a number too large for int, and the empty catch then leaves -1
                          // in place, so bad input of either kind fails the range check below.
                          int ms = -1;
                          try {
                            std::size_t used = 0;
                            ms = std::stoi(value, &used);
                            // std::stoi stops at the first character it cannot use: "12ms" gives
                            // 12 with used = 2 of 4 characters, which is refused here.
                            if (used != value.size()) ms = -1;
                          } catch (...) {
                          }
                          if (ms < 0 || ms > api::chat::kMaxPieceDelayMs)
                            throw UsageError("pace is a whole number of milliseconds from 0 to " +
                                             std::to_string(api::chat::kMaxPieceDelayMs));
                          // The parsed number is written back as text, so "007" is stored as "7".
                          api::chat::set_chat_setting(*conn, api::chat::kPieceDelaySetting, std::to_string(ms));
                        } else {
                          throw UsageError("unknown chat setting " + what);
                        }
                        ctx.out << "chat " << what << " = " << value << "\n";
                        return 0;
                      });

}  // namespace velmora::admin
