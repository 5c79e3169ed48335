#pragma once
#include <filesystem>

namespace velmora::tls {
/// Makes DIR/server.crt and DIR/server.key (a self-signed P-256 certificate for localhost and
/// 127.0.0.1, key file mode 0600) unless both exist already.
void ensure_certificate(const std::filesystem::path& dir);
}  // namespace velmora::tls
