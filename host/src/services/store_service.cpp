// store.*: the key-value store ops. Stores live in memory on the main thread once loaded;
// every op names its store by the rid that store.load answered (the store's path).

#include <map>
#include <memory>

#include "base/logging.hpp"
#include "services/services.hpp"
#include "services/store.hpp"

namespace velmora::services {
namespace {

using nlohmann::json;
using Reply = bridge::Reply;

// Loaded stores by name, each created on first use. The map owns them through unique_ptr, so the
// raw pointers that find() returns stay valid when other stores are added.
struct Stores {
  std::filesystem::path dir;
  std::map<std::string, std::unique_ptr<Store>> open;

  // Returns the open store for the request's rid or path, with rid taking precedence, or loads it
  // from its file. The defaults and auto_save arguments count only when this call creates the
  // store; one that is already open keeps the settings it was created with.
  Result<Store*> find(const json& args, const json& defaults = json::object(), bool auto_save = true) {
    std::string name;
    if (args.is_object()) {
      if (args.contains("rid") && args["rid"].is_string()) name = args["rid"];
      else if (args.contains("path") && args["path"].is_string()) name = args["path"];
    }
    if (name.empty()) return Error{ErrorCode::invalid, "missing store path"};
    auto file = store_file(dir, name);
    // The name is checked before the map lookup, so only names that store_file accepts can become
    // keys in `open`.
    if (!file) return file.error();
    auto it = open.find(name);
    if (it != open.end()) return it->second.get();
    auto store = std::make_unique<Store>(file.value(), defaults, auto_save);
    auto loaded = store->reload();
    // A store that fails to load is not kept, so the next request tries the file again.
    if (!loaded) return loaded.error();
    Store* raw = store.get();
    open.emplace(name, std::move(store));
    return raw;
  }
};

// A missing, non-string or empty key all come back as "", which with_key reports as a missing key.
std::string key_of(const json& args) {
  if (args.is_object() && args.contains("key") && args["key"].is_string()) return args["key"];
  return {};
}

template <typename T>
void answer(const Reply& reply, const Result<T>& r, json value) {
  if (r) reply.ok(std::move(value));
  else reply.fail(r.error());
}

}  // namespace

void register_store(bridge::Registry& registry, const Environment& env) {
  auto stores = std::make_shared<Stores>();
  stores->dir = env.data_dir / "stores";

  // Every op but load works on a store found (or loaded with no defaults) by its rid.
  auto with_store = [stores](auto body) {
    // Wraps a body so that it runs only with a store that was found or loaded; otherwise the error
    // is the reply. The captured shared_ptr keeps the stores alive for as long as the handler
    // exists.
    return [stores, body](const json& args, Reply reply) {
      auto store = stores->find(args);
      if (!store) {
        reply.fail(store.error());
        return;
      }
      body(*store.value(), args, reply);
    };
  };
  auto with_key = [with_store](auto body) {
    // Builds on with_store, so the store is resolved first and the key checked second.
    return with_store([body](Store& s, const json& args, Reply reply) {
      auto key = key_of(args);
      if (key.empty()) {
        reply.fail(ErrorCode::invalid, "missing key");
        return;
      }
      body(s, key, args, reply);
    });
  };

  registry.add("store.load", [stores](const json& args, Reply reply) {
    json defaults = args.is_object() && args.contains("defaults") ? args["defaults"] : json::object();
    // Only a literal false turns auto-save off; a missing value, null or 0 leaves it on.
    bool auto_save = !(args.is_object() && args.contains("autoSave") && args["autoSave"] == false);
    // Defaults become the store's contents on reset, so they fit the same bound.
    if (const auto bytes = stored_size(defaults); bytes > kMaxStoreBytes) {
      return reply.fail(ErrorCode::too_large, "store defaults too large: " + std::to_string(bytes) + " bytes, at most " +
                                                  std::to_string(kMaxStoreBytes));
    }
    auto store = stores->find(args, defaults, auto_save);
    if (!store) {
      reply.fail(store.error());
      return;
    }
    // The find() above succeeds only for an object with a string rid or path, so args["path"]
    // exists whenever rid is not a string.
    reply.ok(json{{"rid", args.contains("rid") && args["rid"].is_string() ? args["rid"] : args["path"]}});
  });
  registry.add("store.get", with_key([](Store& s, const std::string& key, const json&, Reply reply) {
                 // An absent key and a stored null both answer null; store.has tells them apart.
                 const json* v = s.get(key);
                 reply.ok(v ? *v : json(nullptr));
               }));
  registry.add("store.has", with_key([](Store& s, const std::string& key, const json&, Reply reply) { reply.ok(s.has(key)); }));
  registry.add("store.set", with_key([](Store& s, const std::string& key, const json& args, Reply reply) {
                 // A request without a value stores null under the key, so the key then exists.
                 auto r = s.set(key, args.contains("value") ? args["value"] : json(nullptr));
                 answer(reply, r, nullptr);
               }));
  registry.add("store.delete", with_key([](Store& s, const std::string& key, const json&, Reply reply) {
                 auto r = s.remove(key);
                 // Answers true if the key existed and false if it did not; an absent key is no
                 // error.
                 if (r) reply.ok(r.value());
                 else reply.fail(r.error());
               }));
  registry.add("store.clear", with_store([](Store& s, const json&, Reply reply) { answer(reply, s.clear(), nullptr); }));
  registry.add("store.reset", with_store([](Store& s, const json&, Reply reply) { answer(reply, s.reset(), nullptr); }));
  registry.add("store.keys", with_store([](Store& s, const json&, Reply reply) {
                 json out = json::array();
                 // The default nlohmann::json object is ordered by key, so keys, values and
                 // entries list their items in the same sorted order and can be matched by
                 // position.
                 for (auto it = s.data().begin(); it != s.data().end(); ++it) out.push_back(it.key());
                 reply.ok(out);
               }));
  registry.add("store.values", with_store([](Store& s, const json&, Reply reply) {
                 json out = json::array();
                 for (const auto& v : s.data()) out.push_back(v);
                 reply.ok(out);
               }));
  registry.add("store.entries", with_store([](Store& s, const json&, Reply reply) {
                 json out = json::array();
                 // Each entry is a [key, value] pair. json::array is spelled out because a braced
                 // pair starting with a string could be read as an object.
                 for (auto it = s.data().begin(); it != s.data().end(); ++it) out.push_back(json::array({it.key(), it.value()}));
                 reply.ok(out);
               }));
  registry.add("store.length", with_store([](Store& s, const json&, Reply reply) { reply.ok(s.data().size()); }));
  registry.add("store.reload", with_store([](Store& s, const json&, Reply reply) {
                 // Replaces the contents in memory with those of the file, dropping changes not
                 // yet saved. On failure the store stays as it was.
                 auto r = s.reload();
                 if (!r) logging::warn("store: " + r.error().message);
                 answer(reply, r, nullptr);
               }));
  registry.add("store.save", with_store([](Store& s, const json&, Reply reply) {
                 // Writes whatever the auto-save setting is; for a store loaded with autoSave
                 // false, this op or a caller's own save is what puts changes on disk.
                 auto r = s.save();
                 if (!r) logging::warn("store: " + r.error().message);
                 answer(reply, r, nullptr);
               }));
}

}  // namespace velmora::services
