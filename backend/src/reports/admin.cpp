// `admin reports ORG`: the organisation's saved reports, newest first, one line each.
#include <ostream>

#include "admin/admin.hpp"
#include "reports/store.hpp"

namespace velmora::admin {

VELMORA_ADMIN_COMMAND("reports", "reports ORG   list the organisation's saved reports (id, created, title)", [](Context& ctx) {
  auto conn = ctx.app.db.lease();
  for (const auto& r : reports::list(*conn, ctx.arg(0, "ORG"), 500))
    ctx.out << r.id << "\t" << r.created_at << "\t" << r.title << "\n";
  return 0;
});

}  // namespace velmora::admin
