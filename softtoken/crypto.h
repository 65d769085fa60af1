#pragma once

#include "core/openssl_owners.h"
#include "softtoken/bytes.h"

#include <array>
#include <cstddef>
#include <memory>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/provider.h>
#include <openssl/types.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <optional>
#include <p11-kit/pkcs11.h>
#include <p11-kit/pkcs11x.h>
#include <string>
#include <string_view>

namespace orvane::softtoken {

// Enough to make guessing a PIN from a stolen state file slow, few enough that a login in the
// tests stays in the milliseconds.
inline constexpr unsigned pbkdf2Iterations = 50000;

// GOST R 34.11-94 with the CryptoPro parameters, and the two Streebog hashes of GOST R 34.11-2012.
inline constexpr const char* gostHashParams = "1.2.643.2.2.30.1";
inline constexpr const char* streebog256Params = "1.2.643.7.1.1.2.2";
inline constexpr const char* streebog512Params = "1.2.643.7.1.1.2.3";

// The three GOST R 34.10 signatures the token makes keys for.
enum class GostKind { r2001, r2012_256, r2012_512 };

struct GostAlgorithm {
    CK_KEY_TYPE keyType;
    CK_MECHANISM_TYPE keyGenMechanism;
    CK_MECHANISM_TYPE rawMechanism;  // signs a hash the caller made
    CK_MECHANISM_TYPE hashMechanism; // hashes, then signs
    const char* hashParams;          // CKA_GOSTR3411_PARAMS, dotted
    int keyNid;
    int digestNid;
    std::size_t size; // bytes of the hash, of each point coordinate and of r and s
};
const GostAlgorithm& gostAlgorithm(GostKind kind);
std::optional<GostKind> gostKindOfKey(int keyNid);

// What a key of this type is made with: the kind, decided by its hash parameters (or, when
// they are not given, by its parameter set), and the engine's name of the parameter set.
struct GostParams {
    GostKind kind;
    std::string paramset;
};
std::optional<GostParams> gostParams(CK_KEY_TYPE keyType, const Bytes& paramsOidDer,
                                     const std::optional<Bytes>& hashOidDer);

// Takes back an ENGINE that ENGINE_init made usable: the functional and the structural
// reference in one.
void finishEngine(ENGINE* engine);
using InitialisedEngineOwner = OsslOwner<ENGINE, finishEngine>;

// Throws TokenError(CKR_FUNCTION_FAILED) when an OpenSSL call reports failure.
void check(bool ok);

// DER of an OBJECT IDENTIFIER from its dotted text, and back; empty on malformed input.
Bytes oidDer(std::string_view dotted);
std::string oidText(const Bytes& der);

struct GeneratedKey {
    SecretBytes privateDer; // the key as OpenSSL encodes it, for sealing
    Bytes publicDer;        // SubjectPublicKeyInfo
    Bytes point;            // little-endian X then Y, as CKA_VALUE wants it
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
    SecretBytes pinMaster(std::string_view pin, const Bytes& salt, unsigned iterations) const;
    // SHA-256 of a label and a secret: separates the uses of one master secret.
    SecretBytes derive(std::string_view label, const SecretBytes& master) const;
    // AES-256-GCM: nonce, ciphertext, tag.
    Bytes seal(const SecretBytes& key, const Bytes& plain, std::string_view context) const;
    // Empty when the tag does not match (wrong key or damaged data).
    std::optional<SecretBytes> open(const SecretBytes& key, const Bytes& sealed,
                                    std::string_view context) const;

    GeneratedKey generateGost(const GostParams& params) const;
    PkeyOwner privateKey(GostKind kind, const Bytes& der) const;
    PkeyOwner publicKey(const Bytes& spki) const;
    // GOST R 34.10 over a hash of the key's size: s then r.
    Bytes signHash(EVP_PKEY* key, const Bytes& hash) const;
    bool verifyHash(EVP_PKEY* key, const Bytes& hash, const Bytes& signature) const;
    // The hash that goes with the kind of key: GOST R 34.11-94 (CryptoPro) or Streebog.
    Bytes digest(GostKind kind, const Bytes& data) const;
    const EVP_MD* digestFor(GostKind kind) const;
    ENGINE* engine() const { return engine_.get(); }

private:
    // Not owned: it outlives every Crypto (see libraryContext in crypto.cpp).
    OSSL_LIB_CTX* libctx_ = nullptr;
    CipherOwner aesGcm_;
    MdOwner sha256_;
    KdfOwner pbkdf2_;
    InitialisedEngineOwner engine_;
    bool registered_ = false;
    // The engine's hash of each kind, in the order of GostKind.
    std::array<const EVP_MD*, 3> digests_{};
};

} // namespace orvane::softtoken
