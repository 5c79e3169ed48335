/*
 * Encrypts the credential fields of a JSON registry with AES-256-GCM, under a key kept in a file
 * in the data directory. Sealing and opening work on one string; the registry functions run them
 * over the credentials of each record through a shared walker. A sealed value is a prefix followed
 * by base64 of nonce, ciphertext and tag, and the prefix alone tells it from clear text, so both
 * forms can sit side by side in storage. The admin command at the end seals what is still stored
 * in the clear.
 */
#include "secrets/secrets.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "admin/admin.hpp"

namespace velmora::secrets {

using nlohmann::json;

namespace {

// The nonce length is the GCM default in OpenSSL, so no call sets it. Values already stored depend
// on these sizes and on the prefix; changing either makes them unreadable.
constexpr std::size_t kKeyBytes = 32, kNonceBytes = 12, kTagBytes = 16;
constexpr const char* kPrefix = "enc:v1:";
const char* const kCredentialFields[] = {"clientSecret", "apiKey", "password"};

// The key is made on first use. Even the process that wrote it reads it back from the file, so
// there is one path to the returned bytes.
std::string read_or_create_key(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    unsigned char key[kKeyBytes];
    if (RAND_bytes(key, sizeof key) != 1) throw std::runtime_error("no randomness for the secrets key");
    // O_EXCL: when two processes race, one writes and both then read the same key.
    int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A failed create is not an error yet, since another process may have just made the file; the
    // open below decides.
    if (out >= 0) {
      bool ok = ::write(out, key, sizeof key) == static_cast<ssize_t>(sizeof key);
      ::fsync(out);
      ::close(out);
      if (!ok) throw std::runtime_error("could not write the secrets key");
    }
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("could not open the secrets key");
  }
  // The spare byte exposes a file that is too long: it reads as 33 bytes and is refused, where a
  // 32-byte buffer would silently cut it.
  std::string key(kKeyBytes + 1, '\0');
  ssize_t n = ::read(fd, key.data(), key.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(kKeyBytes)) throw std::runtime_error("the secrets key file is not 32 bytes");
  key.resize(kKeyBytes);
  return key;
}

// The lock is held through the file read, so threads of one process load a key once. The returned
// reference outlives the lock because map entries do not move and none is erased. If reading
// throws, nothing is stored and the next call tries again.
const std::string& key_for(const std::filesystem::path& data_dir) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::string> keys;
  std::lock_guard lock(mutex);
  auto it = keys.find(data_dir);
  if (it == keys.end()) it = keys.emplace(data_dir, read_or_create_key(data_dir / "secrets.key")).first;
  return it->second;
}

std::string b64(const std::string& bytes) {
  // Four characters for every three bytes begun, plus the NUL that EVP_EncodeBlock writes and the
  // resize drops: 28 bytes need 40 characters and a buffer of 41.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> unb64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes, so those must come off: 40 characters ending in
  // "==" decode to 30 bytes, of which 28 are real. Left in, they would shift the tag that open
  // takes from the end.
  std::size_t pad = text.size() >= 2 ? (text[text.size() - 1] == '=') + (text[text.size() - 2] == '=') : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Applies f to a copy of the registry, given as an array or as a string holding the array's JSON
// text, and returns the same form. Anything else comes back unchanged. Only fields directly on a
// record are visited, and empty ones are skipped so that "not set" stays empty.
json map_credentials(const json& value, const std::function<std::string(const std::string&)>& f) {
  bool as_text = value.is_string();
  json list = as_text ? json::parse(value.get<std::string>(), nullptr, false) : value;
  if (!list.is_array()) return value;
  for (auto& record : list) {
    if (!record.is_object()) continue;
    for (const char* field : kCredentialFields) {
      auto it = record.find(field);
      if (it != record.end() && it->is_string() && !it->get<std::string>().empty()) *it = f(it->get<std::string>());
    }
  }
  return as_text ? json(list.dump()) : list;
}

}  // namespace

// Searching backwards from position 0 can match only at the start.
bool is_sealed(const std::string& text) { return text.rfind(kPrefix, 0) == 0; }

// Five bytes of plaintext become 12 + 5 + 16 = 33 bytes, then 44 base64 characters after the 7 of
// the prefix.
std::string seal(const std::filesystem::path& data_dir, const std::string& plaintext) {
  const std::string& key = key_for(data_dir);
  unsigned char nonce[kNonceBytes];
  // Each call needs a new nonce: GCM loses its protection when one repeats under the same key. The
  // same text therefore seals differently each time.
  if (RAND_bytes(nonce, sizeof nonce) != 1) throw std::runtime_error("no randomness for a nonce");
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(reinterpret_cast<char*>(nonce), sizeof nonce);
  std::string cipher(plaintext.size() + kTagBytes, '\0');
  int len = 0, total = 0;
  auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                        reinterpret_cast<const unsigned char*>(plaintext.data()), static_cast<int>(plaintext.size())) != 1)
    throw std::runtime_error("encryption failed");
  total = len;
  // This has to run before the tag can be fetched, though GCM adds no bytes here.
  if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + total, &len) != 1)
    throw std::runtime_error("encryption failed");
  total += len;
  unsigned char tag[kTagBytes];
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) != 1) throw std::runtime_error("encryption failed");
  cipher.resize(static_cast<std::size_t>(total));
  out += cipher + std::string(reinterpret_cast<char*>(tag), kTagBytes);
  return kPrefix + b64(out);
}

// Gives nullopt when the text is not sealed, is malformed or fails authentication; a key file that
// cannot be read or created throws instead.
std::optional<std::string> open(const std::filesystem::path& data_dir, const std::string& sealed) {
  if (!is_sealed(sealed)) return std::nullopt;
  auto raw = unb64(sealed.substr(std::string(kPrefix).size()));
  if (!raw || raw->size() < kNonceBytes + kTagBytes) return std::nullopt;
  const std::string& key = key_for(data_dir);
  auto* bytes = reinterpret_cast<const unsigned char*>(raw->data());
  std::size_t body = raw->size() - kNonceBytes - kTagBytes;
  std::string plain(body + 1, '\0');
  int len = 0, total = 0;
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), bytes) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, bytes + kNonceBytes,
                        static_cast<int>(body)) != 1)
    return std::nullopt;
  total = len;
  std::string tag = raw->substr(kNonceBytes + body);
  // The bytes decrypted so far are unverified. Only the final call checks them against the tag, so
  // nothing of plain may be returned before it succeeds; a wrong key or altered data ends here.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &len) != 1)
    return std::nullopt;
  total += len;
  plain.resize(static_cast<std::size_t>(total));
  return plain;
}

json seal_registry(const std::filesystem::path& data_dir, const json& value) {
  // Values already sealed pass through, so sealing a registry again is harmless; a second layer
  // would remain after open, which removes just one.
  return map_credentials(value, [&](const std::string& v) { return is_sealed(v) ? v : seal(data_dir, v); });
}

// For anyone but the owner each non-empty credential is blanked, sealed or not. The owner also
// gets values still stored in the clear.
json open_registry(const std::filesystem::path& data_dir, const json& value, bool owner) {
  return map_credentials(value, [&](const std::string& v) -> std::string {
    if (!owner) return "";
    if (!is_sealed(v)) return v;
    // A credential sealed under a lost key cannot be recovered; it reads as not set.
    return open(data_dir, v).value_or("");
  });
}

// The owner flag matters only for the registry setting; other settings are returned exactly as
// stored.
std::string reveal_setting(const std::filesystem::path& data_dir, const std::string& key, const std::string& stored, bool owner) {
  if (key != kRegistryKey) return stored;
  json value = json::parse(stored, nullptr, false);
  if (value.is_discarded()) return stored;
  return open_registry(data_dir, value, owner).dump();
}

}  // namespace velmora::secrets

VELMORA_ADMIN_COMMAND("seal-registries", "seal-registries                  seals credentials still stored in the clear",
                      [](velmora::admin::Context& ctx) {
                        auto conn = ctx.app.db.lease();
                        auto rows = conn->all("SELECT id, setting_value FROM settings WHERE setting_key = ?",
                                              {velmora::secrets::kRegistryKey});
                        for (const auto& r : rows) {
                          auto value = nlohmann::json::parse(r.text(1), nullptr, false);
                          // Text that does not parse is left alone, as dumping a discarded value
                          // would overwrite it with a placeholder.
                          if (value.is_discarded()) continue;
                          conn->exec("UPDATE settings SET setting_value = ? WHERE id = ?",
                                     {velmora::secrets::seal_registry(ctx.app.config.data_dir, value).dump(), r.text(0)});
                        }
                        ctx.out << "sealed " << rows.size() << " registries\n";
                        return 0;
                      });
