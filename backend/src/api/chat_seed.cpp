// `admin seed-demo [EMAIL]`: a demo account with a workspace, its business context and a year
// of sample sales stored as an imported CSV file would store it (a registry entry in
// "integrations_config" and one "integration_data" document per row), so a first run has
// something to ask about. The password is random and printed once.
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>

#include "accounts/accounts.hpp"
#include "admin/admin.hpp"
#include "auth/random.hpp"
#include "http/json.hpp"
#include "sources/file_import.hpp"
#include "store/settings.hpp"

namespace velmora::admin {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kCompany = "Northwind Outfitters";
constexpr const char* kFileName = "sales-2025.csv";
constexpr int kRows = 300;  // what one import stores without a summary record

struct Product {
  const char* name;
  double price;
};

/// A small linear congruential generator: the same demo data on every run.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : state_(seed) {}
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_;
};

sources::Table sample_sales() {
  const Product products[] = {
      {"Trail Tent", 249}, {"Camp Stove", 89}, {"Hiking Pack", 129}, {"Rain Jacket", 159}, {"Headlamp", 35}};
  const char* regions[] = {"North", "North", "North", "South", "South", "East", "West"};  // North sells most
  const char* channels[] = {"Online", "Online", "Retail", "Wholesale"};
  const int days_in[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  Dice dice(20250101u);
  sources::Table table{kFileName, {"Order ID", "Date", "Region", "Product", "Channel", "Units", "Revenue"}, {}};
  for (int i = 0; i < kRows; ++i) {
    int month = i * 12 / kRows;  // spread evenly over the year, in date order
    char date[32];
    std::snprintf(date, sizeof date, "2025-%02d-%02d", month + 1, 1 + dice.below(days_in[month]));
    const Product& p = products[dice.below(5)];
    std::string channel = channels[dice.below(4)];
    int units = 1 + dice.below(channel == "Wholesale" ? 24 : 6);
    // Summer lifts tents and packs; wholesale buys at a discount.
    double season = (month >= 4 && month <= 7 && p.price > 100) ? 1.15 : 1.0;
    double price = p.price * season * (channel == "Wholesale" ? 0.8 : 1.0);
    char revenue[32];
    std::snprintf(revenue, sizeof revenue, "%.2f", std::round(units * price * 100) / 100);
    table.rows.push_back(
        {"SO-" + std::to_string(10001 + i), date, regions[dice.below(7)], p.name, channel, std::to_string(units), revenue});
  }
  return table;
}

}  // namespace

VELMORA_ADMIN_COMMAND(
    "seed-demo", "seed-demo [EMAIL]               a demo account with a workspace and sample sales (prints its password)",
    [](Context& ctx) {
      std::string email = ctx.args.empty() ? "demo@velmora.local" : ctx.args[0];
      auto conn = ctx.app.db.lease();
      if (accounts::find_user_by_email(*conn, email)) {
        ctx.out << "An account for " << email << " exists already; give another e-mail address.\n";
        return 1;
      }
      std::string password = auth::random_hex(12);
      auto created = accounts::create_account(*conn, ctx.app.config, {"", email, password, "Demo User"}, kCompany);
      const std::string& user = created.user.id;
      const std::string& org = created.workspace->organisation_id;
      std::string now = http::iso_time();
      store::upsert_setting(*conn, {"", org}, "workspace_context",
                            {{"companyName", kCompany},
                             {"description",
                              // Short enough that the chat screen's suggestion quotes it whole (it cuts at 90).
                              "Outdoor gear retailer selling tents, stoves and rain jackets online and in regional shops."},
                             {"updatedAt", now}});
      auto imported = sources::import_table(*conn, ctx.app.config, user, org, sample_sales());
      ctx.out << "Demo account ready.\n"
              << "  e-mail:       " << email << "\n"
              << "  password:     " << password << "\n"
              << "  organisation: " << org << " (" << kCompany << ")\n"
              << "  data source:  " << kFileName << ", " << imported.stored_rows << " rows\n";
      return 0;
    });

}  // namespace velmora::admin
