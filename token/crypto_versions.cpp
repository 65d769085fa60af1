// The engine interface is deprecated in OpenSSL 3, and the GOST algorithms come only through it.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "token/crypto_versions.h"

#include "token/gost_engine.h"

#include <openssl/crypto.h>
#include <openssl/engine.h>

namespace orvane {

std::string openSslVersion() {
    return OpenSSL_version(OPENSSL_VERSION);
}

std::optional<std::string> gostEngineName() {
    ENGINE* engine = gostEngine();
    if (engine == nullptr) {
        return std::nullopt;
    }
    const char* name = ENGINE_get_name(engine);
    return std::string(name != nullptr ? name : ENGINE_get_id(engine));
}

} // namespace orvane
