// `admin model URL MODEL [TIMEOUT_MS] [--org ORG]` names the chat-completions endpoint the analyst
// answers through, for every organisation or for one; `admin model off [--org ORG]` goes back to
// the rule-based analyst. The API key stays in the environment (VELMORA_MODEL_API_KEY).
#include <ostream>

#include "admin/admin.hpp"
#include "agent/model.hpp"
#include "api/chat_store.hpp"

namespace velmora::admin {

VELMORA_ADMIN_COMMAND(
    "model",
    "model URL MODEL [TIMEOUT_MS] [--org ORG] | model off [--org ORG]   the OpenAI-compatible endpoint behind the analyst",
    [](Context& ctx) {
      std::vector<std::string> args;
      std::string scope;
      for (std::size_t i = 0; i < ctx.args.size(); ++i) {
        if (ctx.args[i] == "--org") {
          if (i + 1 >= ctx.args.size()) throw UsageError("--org needs an organisation id");
          scope = ":" + ctx.args[++i];
        } else {
          args.push_back(ctx.args[i]);
        }
      }
      if (args.empty()) throw UsageError("missing URL");
      const std::string& url = args[0];
      auto conn = ctx.app.db.lease();
      auto set = [&](const char* key, const std::string& value) { api::chat::set_chat_setting(*conn, key + scope, value); };
      if (url == "off") {
        // An organisation's "off" also keeps a model named for everyone away from it.
        set(agent::kModelUrlSetting, scope.empty() ? "" : "off");
        ctx.out << "model off: the rule-based analyst answers\n";
        return 0;
      }
      if (!url.starts_with("http://") && !url.starts_with("https://")) throw UsageError("URL starts with http:// or https://");
      if (args.size() < 2) throw UsageError("missing MODEL");
      std::string timeout = args.size() > 2 ? args[2] : "60000";
      if (timeout.empty() || timeout.find_first_not_of("0123456789") != std::string::npos || timeout.size() > 6)
        throw UsageError("TIMEOUT_MS is a whole number of milliseconds");
      set(agent::kModelUrlSetting, url);
      set(agent::kModelNameSetting, args[1]);
      set(agent::kModelTimeoutSetting, timeout);
      ctx.out << "model " << args[1] << " at " << url << "\n";
      return 0;
    });

}  // namespace velmora::admin
