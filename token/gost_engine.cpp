// The engine interface is deprecated in OpenSSL 3, and the GOST algorithms come only through it.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "token/gost_engine.h"

#include <mutex>
#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

namespace orvane {

namespace {

ENGINE* loadEngine() {
    ENGINE* engine = ENGINE_by_id("gost");
    if (engine == nullptr) {
        return nullptr;
    }
    if (ENGINE_init(engine) != 1) {
        ENGINE_free(engine);
        return nullptr;
    }
    return engine;
}

bool hasKeyType(int nid) {
    ENGINE* owner = nullptr;
    const bool found = EVP_PKEY_asn1_find(&owner, nid) != nullptr;
    if (owner != nullptr) {
        ENGINE_finish(owner);
    }
    return found;
}

bool hasGostKeyTypes() {
    return hasKeyType(NID_id_GostR3410_2001) && hasKeyType(NID_id_GostR3410_2012_256) &&
           hasKeyType(NID_id_GostR3410_2012_512);
}

} // namespace

ENGINE* gostEngine() {
    static ENGINE* const engine = loadEngine();
    static std::mutex guard;
    if (engine == nullptr) {
        return nullptr;
    }
    const std::lock_guard lock(guard);
    if (!hasGostKeyTypes() && ENGINE_register_pkey_asn1_meths(engine) != 1) {
        return nullptr;
    }
    return engine;
}

const EVP_MD* gostDigest(int nid) {
    ENGINE* engine = gostEngine();
    return engine == nullptr ? nullptr : ENGINE_get_digest(engine, nid);
}

} // namespace orvane
