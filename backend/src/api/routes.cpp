// The one list of route groups. A group lives in its own file and exposes
// `void mount_<group>(httplib::Server&, App&)`; add its declaration and its call here.
#include "api/routes.hpp"

namespace velmora {
namespace appwrite {
// These lines stand in for headers. Namespace, name and parameters must match the definition in
// the group's own file, since a mismatch still compiles here and fails only at link time.
void mount_account(httplib::Server&, App&);
void mount_recovery(httplib::Server&, App&);
void mount_databases(httplib::Server&, App&);
}  // namespace appwrite
namespace api {
void mount_settings(httplib::Server&, App&);
void mount_usage(httplib::Server&, App&);
void mount_onboarding(httplib::Server&, App&);
void mount_chat(httplib::Server&, App&);
void mount_chat_conversations(httplib::Server&, App&);
void mount_insights(httplib::Server&, App&);
void mount_notifications(httplib::Server&, App&);
}  // namespace api
namespace decisions {
// Groups whose function is plain mount are told apart by namespace alone, so the calls below must
// stay qualified.
void mount(httplib::Server&, App&);
}
namespace knowledge {
void mount(httplib::Server&, App&);
}
namespace reports {
void mount_reports(httplib::Server&, App&);
}  // namespace reports
namespace integrations {
void mount(httplib::Server&, App&);
}
namespace audit {
void mount(httplib::Server&, App&);
}
namespace keys {
void mount(httplib::Server&, App&);
}
namespace search {
void mount(httplib::Server&, App&);
}

// The groups share one server and one app. Some, such as account and databases, keep app by
// reference in their handlers, so it must outlive the last request. httplib tries a method's
// patterns in registration order and takes the first match, so the order here decides between
// overlapping paths.
void api::mount_routes(httplib::Server& server, App& app) {
  appwrite::mount_account(server, app);
  appwrite::mount_recovery(server, app);
  appwrite::mount_databases(server, app);
  api::mount_settings(server, app);
  api::mount_usage(server, app);
  api::mount_onboarding(server, app);
  api::mount_chat(server, app);
  api::mount_chat_conversations(server, app);
  decisions::mount(server, app);
  knowledge::mount(server, app);
  api::mount_insights(server, app);
  api::mount_notifications(server, app);
  reports::mount_reports(server, app);
  integrations::mount(server, app);
  audit::mount(server, app);
  keys::mount(server, app);
  search::mount(server, app);
}

}  // namespace velmora
