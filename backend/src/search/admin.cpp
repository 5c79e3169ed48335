// search-rebuild: fills the search index again from every stored record.
#include "admin/admin.hpp"
#include "search/index.hpp"

VELMORA_ADMIN_COMMAND("search-rebuild",
                      "search-rebuild                   index every conversation, report, insight and document again",
                      [](velmora::admin::Context& ctx) {
                        auto conn = ctx.app.db.lease();
                        ctx.out << "indexed " << velmora::search::rebuild(*conn) << " records\n";
                        return 0;
                      });
