#pragma once

#include "core/openssl_owners.h"
#include "softtoken/bytes.h"

#include <cstddef>
#include <memory>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/provider.h>
#include <openssl/types.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::softtoken {

// Enough to make guessing a PIN from a stolen state file slow, few enough that a login in the
// tests stays in the milliseconds.
inline constexpr unsigned kPbkdf2Iterations = 50000;

// GOST R 34.11-94 with the CryptoPro parameters: the one hash parameter set the token knows.
inline constexpr const char* kGostHashParams = "1.2.643.2.2.30.1";

// The owners of the OpenSSL objects the token keeps or passes around.
using PkeyPtr = OsslOwner<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = OsslOwner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdCtxPtr = OsslOwner<EVP_MD_CTX, EVP_MD_CTX_free>;
using ObjectPtr = OsslOwner<ASN1_OBJECT, ASN1_OBJECT_free>;
using StringPtr = OsslOwner<ASN1_STRING, ASN1_STRING_free>;

// Takes back an ENGINE that ENGINE_init made usable: the functional and the structural
// reference in one.
void finishEngine(ENGINE* engine);
using EnginePtr = OsslOwner<ENGINE, finishEngine>;

// Throws TokenError(CKR_FUNCTION_FAILED) when an OpenSSL call reports failure.
void check(bool ok);

// DER of an OBJECT IDENTIFIER from its dotted text, and back; empty on malformed input.
Bytes oidDer(std::string_view dotted);
std::string oidText(const Bytes& der);

// The GOST engine's name of a GOST R 34.10-2001 parameter set given as DER OID, if it knows it.
std::optional<std::string> gostParamsetName(const Bytes& paramsOidDer);

struct GeneratedKey {
    SecretBytes privateDer; // the key as OpenSSL encodes it, for sealing
    Bytes publicDer;        // SubjectPublicKeyInfo
    Bytes point;            // 64 bytes, little-endian X then Y, as CKA_VALUE wants it
};

// The OpenSSL state the module holds from C_Initialize to C_Finalize: a library context of its
// own for the generic algorithms (so a host's configuration does not reach the token's
// storage), and one reference to the GOST engine for GOST R 34.10/34.11.
class Crypto {
public:
    Crypto();
    Crypto(const Crypto&) = delete;
    Crypto& operator=(const Crypto&) = delete;
    ~Crypto();

    Bytes random(std::size_t count) const;
    // PBKDF2-HMAC-SHA256 of the PIN; the result is never stored, only what is derived from it.
    SecretBytes pinMaster(std::string_view pin, const Bytes& salt) const;
    // SHA-256 of a label and a secret: separates the uses of one master secret.
    SecretBytes derive(std::string_view label, const SecretBytes& master) const;
    // AES-256-GCM: nonce, ciphertext, tag.
    Bytes seal(const SecretBytes& key, const Bytes& plain, std::string_view context) const;
    // Empty when the tag does not match (wrong key or damaged data).
    std::optional<SecretBytes> open(const SecretBytes& key, const Bytes& sealed,
                                    std::string_view context) const;

    GeneratedKey generateGost(const std::string& paramset) const;
    PkeyPtr privateKey(const Bytes& der) const;
    PkeyPtr publicKey(const Bytes& spki) const;
    // GOST R 34.10-2001 over a 32-byte hash: s then r, 32 bytes each.
    Bytes signHash(EVP_PKEY* key, const Bytes& hash) const;
    bool verifyHash(EVP_PKEY* key, const Bytes& hash, const Bytes& signature) const;
    // GOST R 34.11-94 with the CryptoPro parameters.
    Bytes digest(const Bytes& data) const;
    const EVP_MD* gostDigest() const { return gostDigest_; }
    ENGINE* engine() const { return engine_.get(); }

private:
    // Not owned: it outlives every Crypto (see libraryContext in crypto.cpp).
    OSSL_LIB_CTX* libctx_ = nullptr;
    OsslOwner<EVP_CIPHER, EVP_CIPHER_free> aesGcm_;
    OsslOwner<EVP_MD, EVP_MD_free> sha256_;
    OsslOwner<EVP_KDF, EVP_KDF_free> pbkdf2_;
    EnginePtr engine_;
    bool registered_ = false;
    const EVP_MD* gostDigest_ = nullptr;
};

} // namespace orvane::softtoken
