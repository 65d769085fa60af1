/*
 * Gathers the OpenSSL version and the GOST engine name for display.
 */
#include "roads/program_info.h"

#include "token/crypto_versions.h"

namespace orvane {

CryptoLibraries cryptoLibraries() {
    return {.openssl = openSslVersion(), .gostEngine = gostEngineName()};
}

} // namespace orvane
