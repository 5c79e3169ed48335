// `admin model URL MODEL [TIMEOUT_MS]` names the chat-completions endpoint the analyst answers
// through; `admin model off` goes back to the rule-based analyst. The API key stays in the
// environment (VELMORA_MODEL_API_KEY).
#include <ostream>

#include "admin/admin.hpp"
#include "agent/model.hpp"
#include "api/chat_store.hpp"

namespace velmora::admin {

VELMORA_ADMIN_COMMAND("model", "model URL MODEL [TIMEOUT_MS] | model off    the OpenAI-compatible endpoint behind the analyst",
                      [](Context& ctx) {
                        const std::string& url = ctx.arg(0, "URL");
                        auto conn = ctx.app.db.lease();
                        if (url == "off") {
                          api::chat::set_chat_setting(*conn, agent::kModelUrlSetting, "");
                          ctx.out << "model off: the rule-based analyst answers\n";
                          return 0;
                        }
                        if (!url.starts_with("http://") && !url.starts_with("https://"))
                          throw UsageError("URL starts with http:// or https://");
                        const std::string& model = ctx.arg(1, "MODEL");
                        std::string timeout = "60000";
                        if (ctx.args.size() > 2) {
                          timeout = ctx.args[2];
                          if (timeout.empty() || timeout.find_first_not_of("0123456789") != std::string::npos ||
                              timeout.size() > 6)
                            throw UsageError("TIMEOUT_MS is a whole number of milliseconds");
                        }
                        api::chat::set_chat_setting(*conn, agent::kModelUrlSetting, url);
                        api::chat::set_chat_setting(*conn, agent::kModelNameSetting, model);
                        api::chat::set_chat_setting(*conn, agent::kModelTimeoutSetting, timeout);
                        ctx.out << "model " << model << " at " << url << "\n";
                        return 0;
                      });

}  // namespace velmora::admin
