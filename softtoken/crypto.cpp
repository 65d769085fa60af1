#include "softtoken/crypto.h"

#include "softtoken/pkcs11_error.h"

#include <algorithm>
#include <array>
#include <climits>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/objects.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <p11-kit/pkcs11.h>

namespace orvane::softtoken {

void finishEngine(ENGINE* engine) {
    ENGINE_finish(engine);
    ENGINE_free(engine);
}

void check(bool ok) {
    if (!ok) {
        fail(CKR_FUNCTION_FAILED);
    }
}

namespace {

int intSize(std::size_t size) {
    require(size <= static_cast<std::size_t>(INT_MAX), CKR_DATA_LEN_RANGE);
    return static_cast<int>(size);
}

template <typename T> T* notNull(T* p) {
    check(p != nullptr);
    return p;
}

struct Paramset {
    const char* oid;
    const char* name;
};

// The GOST R 34.10-2001 parameter sets of RFC 4357 and the engine's names for them; a
// GOST R 34.10-2012 key of 256 bits may use them too.
constexpr std::array<Paramset, 5> cryptoProSets{{
    {"1.2.643.2.2.35.1", "A"},
    {"1.2.643.2.2.35.2", "B"},
    {"1.2.643.2.2.35.3", "C"},
    {"1.2.643.2.2.36.0", "XA"},
    {"1.2.643.2.2.36.1", "XB"},
}};
// The TC26 sets of GOST R 34.10-2012; the engine knows them by their OIDs.
constexpr std::array<const char*, 4> tc26Sets256{"1.2.643.7.1.2.1.1.1", "1.2.643.7.1.2.1.1.2",
                                                 "1.2.643.7.1.2.1.1.3", "1.2.643.7.1.2.1.1.4"};
constexpr std::array<const char*, 3> tc26Sets512{"1.2.643.7.1.2.1.2.1", "1.2.643.7.1.2.1.2.2",
                                                 "1.2.643.7.1.2.1.2.3"};

// In the order of GostKind.
constexpr std::array<GostAlgorithm, 3> algorithms{{
    {CKK_GOSTR3410, CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410, CKM_GOSTR3410_WITH_GOSTR3411,
     gostHashParams, NID_id_GostR3410_2001, NID_id_GostR3411_94, 32},
    {CKK_GOSTR3410, CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410,
     CKM_GOSTR3410_WITH_GOSTR3411_2012_256, streebog256Params, NID_id_GostR3410_2012_256,
     NID_id_GostR3411_2012_256, 32},
    {CKK_GOSTR3410_512, CKM_GOSTR3410_512_KEY_PAIR_GEN, CKM_GOSTR3410_512,
     CKM_GOSTR3410_WITH_GOSTR3411_2012_512, streebog512Params, NID_id_GostR3410_2012_512,
     NID_id_GostR3411_2012_512, 64},
}};

template <std::size_t N>
bool listed(const std::array<const char*, N>& sets, const std::string& oid) {
    return std::find(sets.begin(), sets.end(), oid) != sets.end();
}

// The module's own library context with its default provider. A host thread that drew random
// bytes keeps per-thread state that points into the context and is released only when the
// thread exits, which may be long after C_Finalize: so the context is made once and lives
// until the module is unloaded, never freed at C_Finalize.
class LibraryContext {
public:
    LibraryContext() {
        require(context_ != nullptr, CKR_HOST_MEMORY);
        require(provider_ != nullptr, CKR_GENERAL_ERROR);
    }
    OSSL_LIB_CTX* get() const { return context_.get(); }

private:
    LibContextOwner context_{OSSL_LIB_CTX_new()};
    ProviderOwner provider_{OSSL_PROVIDER_load(context_.get(), "default")};
};

// Made on first use, after OpenSSL's own set-up, so it is freed before OpenSSL's clean-up at
// exit; a failed attempt is tried again next time.
OSSL_LIB_CTX* libraryContext() {
    static const LibraryContext context;
    return context.get();
}

constexpr std::size_t gcmNonce = 12;
constexpr std::size_t gcmTag = 16;

} // namespace

Bytes oidDer(std::string_view dotted) {
    const std::string text(dotted);
    Asn1ObjectOwner object(OBJ_txt2obj(text.c_str(), 1));
    if (!object) {
        return {};
    }
    return derOf(i2d_ASN1_OBJECT, object.get()).value_or(Bytes{});
}

std::string oidText(const Bytes& der) {
    const unsigned char* in = der.data();
    Asn1ObjectOwner object(d2i_ASN1_OBJECT(nullptr, &in, static_cast<long>(der.size())));
    if (!object || in != der.data() + der.size()) {
        return {};
    }
    std::array<char, 128> text{};
    const int length = OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object.get(), 1);
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
        return {};
    }
    return std::string(text.data(), static_cast<std::size_t>(length));
}

const GostAlgorithm& gostAlgorithm(GostKind kind) {
    return algorithms[static_cast<std::size_t>(kind)];
}

std::optional<GostKind> gostKindOfKey(int keyNid) {
    for (GostKind kind : {GostKind::r2001, GostKind::r2012_256, GostKind::r2012_512}) {
        if (gostAlgorithm(kind).keyNid == keyNid) {
            return kind;
        }
    }
    return std::nullopt;
}

std::optional<GostParams> gostParams(CK_KEY_TYPE keyType, const Bytes& paramsOidDer,
                                     const std::optional<Bytes>& hashOidDer) {
    const std::string params = oidText(paramsOidDer);
    const std::optional<std::string> hash =
        hashOidDer ? std::optional(oidText(*hashOidDer)) : std::nullopt;
    const auto* cryptoPro = std::find_if(cryptoProSets.begin(), cryptoProSets.end(),
                                         [&](const Paramset& set) { return params == set.oid; });
    const bool isCryptoPro = cryptoPro != cryptoProSets.end();
    if (keyType == CKK_GOSTR3410_512) {
        if (listed(tc26Sets512, params) && hash.value_or(streebog512Params) == streebog512Params) {
            return GostParams{GostKind::r2012_512, params};
        }
        return std::nullopt;
    }
    if (keyType != CKK_GOSTR3410) {
        return std::nullopt;
    }
    const bool isTc26 = listed(tc26Sets256, params);
    // Without hash parameters a TC26 set means a 2012 key, a CryptoPro one the 2001 key it
    // always meant.
    const std::string wanted = hash.value_or(isTc26 ? streebog256Params : gostHashParams);
    if (wanted == streebog256Params && (isTc26 || isCryptoPro)) {
        return GostParams{GostKind::r2012_256, params};
    }
    if (wanted == gostHashParams && isCryptoPro) {
        return GostParams{GostKind::r2001, cryptoPro->name};
    }
    return std::nullopt;
}

Crypto::Crypto() {
    libctx_ = libraryContext();
    aesGcm_.reset(EVP_CIPHER_fetch(libctx_, "AES-256-GCM", nullptr));
    sha256_.reset(EVP_MD_fetch(libctx_, "SHA256", nullptr));
    pbkdf2_.reset(EVP_KDF_fetch(libctx_, OSSL_KDF_NAME_PBKDF2, nullptr));
    require(aesGcm_ && sha256_ && pbkdf2_, CKR_GENERAL_ERROR);

    // The engine's key types must be findable by OpenSSL's decoders; registering adds them
    // beside whatever the host has and is undone in the destructor.
    OsslOwner<ENGINE, ENGINE_free> found(ENGINE_by_id("gost"));
    require(found != nullptr && ENGINE_init(found.get()) == 1, CKR_GENERAL_ERROR);
    engine_.reset(found.release());
    static_assert(std::tuple_size_v<decltype(digests_)> == algorithms.size());
    for (std::size_t i = 0; i < digests_.size(); ++i) {
        digests_[i] = ENGINE_get_digest(engine_.get(), algorithms[i].digestNid);
    }
    // A host that has the GOST key types already keeps them as they are, and is not robbed of
    // them at C_Finalize.
    ENGINE* owner = nullptr;
    const bool hostHasGost = EVP_PKEY_asn1_find(&owner, NID_id_GostR3410_2001) != nullptr;
    if (owner != nullptr) {
        ENGINE_finish(owner);
    }
    registered_ = !hostHasGost && ENGINE_register_pkey_asn1_meths(engine_.get()) == 1;
    require(std::find(digests_.begin(), digests_.end(), nullptr) == digests_.end() &&
                (hostHasGost || registered_),
            CKR_GENERAL_ERROR);
}

Crypto::~Crypto() {
    if (registered_) {
        ENGINE_unregister_pkey_asn1_meths(engine_.get());
    }
}

Bytes Crypto::random(std::size_t count) const {
    Bytes bytes(count);
    check(RAND_bytes_ex(libctx_, bytes.data(), count, 0) == 1);
    return bytes;
}

SecretBytes Crypto::pinMaster(std::string_view pin, const Bytes& salt, unsigned iterations) const {
    KdfContextOwner ctx(notNull(EVP_KDF_CTX_new(pbkdf2_.get())));
    std::string digestName = "SHA256";
    std::string pinCopy(pin);
    Bytes saltCopy = salt;
    const std::array<OSSL_PARAM, 5> params{
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, pinCopy.data(), pinCopy.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), saltCopy.size()),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName.data(), 0),
        OSSL_PARAM_construct_end()};
    Bytes master(32);
    const bool ok = EVP_KDF_derive(ctx.get(), master.data(), master.size(), params.data()) == 1;
    OPENSSL_cleanse(pinCopy.data(), pinCopy.size());
    check(ok);
    return SecretBytes(std::move(master));
}

SecretBytes Crypto::derive(std::string_view label, const SecretBytes& master) const {
    MdContextOwner ctx(notNull(EVP_MD_CTX_new()));
    Bytes out(32);
    unsigned length = 0;
    check(EVP_DigestInit_ex2(ctx.get(), sha256_.get(), nullptr) == 1 &&
          EVP_DigestUpdate(ctx.get(), label.data(), label.size()) == 1 &&
          EVP_DigestUpdate(ctx.get(), master.bytes().data(), master.bytes().size()) == 1 &&
          EVP_DigestFinal_ex(ctx.get(), out.data(), &length) == 1 && length == out.size());
    return SecretBytes(std::move(out));
}

Bytes Crypto::seal(const SecretBytes& key, const Bytes& plain, std::string_view context) const {
    Bytes sealed = random(gcmNonce);
    sealed.resize(gcmNonce + plain.size() + gcmTag);
    CipherContextOwner ctx(notNull(EVP_CIPHER_CTX_new()));
    int length = 0;
    check(EVP_EncryptInit_ex2(ctx.get(), aesGcm_.get(), key.bytes().data(), sealed.data(),
                              nullptr) == 1);
    check(EVP_EncryptUpdate(ctx.get(), nullptr, &length,
                            reinterpret_cast<const unsigned char*>(context.data()),
                            intSize(context.size())) == 1);
    check(EVP_EncryptUpdate(ctx.get(), sealed.data() + gcmNonce, &length, plain.data(),
                            intSize(plain.size())) == 1);
    int tail = 0;
    check(EVP_EncryptFinal_ex(ctx.get(), sealed.data() + gcmNonce + length, &tail) == 1);
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(gcmTag),
                              sealed.data() + gcmNonce + plain.size()) == 1);
    return sealed;
}

std::optional<SecretBytes> Crypto::open(const SecretBytes& key, const Bytes& sealed,
                                        std::string_view context) const {
    if (sealed.size() < gcmNonce + gcmTag) {
        return std::nullopt;
    }
    const std::size_t plainSize = sealed.size() - gcmNonce - gcmTag;
    Bytes plain(plainSize);
    Bytes tag(sealed.end() - static_cast<std::ptrdiff_t>(gcmTag), sealed.end());
    CipherContextOwner ctx(notNull(EVP_CIPHER_CTX_new()));
    int length = 0;
    check(EVP_DecryptInit_ex2(ctx.get(), aesGcm_.get(), key.bytes().data(), sealed.data(),
                              nullptr) == 1);
    check(EVP_DecryptUpdate(ctx.get(), nullptr, &length,
                            reinterpret_cast<const unsigned char*>(context.data()),
                            intSize(context.size())) == 1);
    check(EVP_DecryptUpdate(ctx.get(), plain.data(), &length, sealed.data() + gcmNonce,
                            intSize(plainSize)) == 1);
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(gcmTag),
                              tag.data()) == 1);
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + length, &tail) != 1) {
        wipe(plain);
        return std::nullopt;
    }
    return SecretBytes(std::move(plain));
}

GeneratedKey Crypto::generateGost(const GostParams& params) const {
    const GostAlgorithm& algorithm = gostAlgorithm(params.kind);
    PkeyContextOwner ctx(notNull(EVP_PKEY_CTX_new_id(algorithm.keyNid, engine_.get())));
    check(EVP_PKEY_keygen_init(ctx.get()) == 1);
    check(EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", params.paramset.c_str()) > 0);
    EVP_PKEY* raw = nullptr;
    check(EVP_PKEY_keygen(ctx.get(), &raw) == 1);
    PkeyOwner key(raw);

    GeneratedKey generated;
    auto privateDer = derOf(i2d_PrivateKey, key.get(), DerWipe::yes);
    check(privateDer.has_value());
    generated.privateDer = SecretBytes(std::move(*privateDer));
    auto publicDer = derOf(i2d_PUBKEY, key.get());
    check(publicDer.has_value());
    generated.publicDer = std::move(*publicDer);

    // The SubjectPublicKeyInfo carries the point as an OCTET STRING of X and Y, little-endian:
    // exactly the CKA_VALUE of a GOST public key.
    const unsigned char* in = generated.publicDer.data();
    X509PubkeyOwner spki(
        notNull(d2i_X509_PUBKEY(nullptr, &in, static_cast<long>(generated.publicDer.size()))));
    const unsigned char* bits = nullptr;
    int bitsLength = 0;
    check(X509_PUBKEY_get0_param(nullptr, &bits, &bitsLength, nullptr, spki.get()) == 1);
    Asn1StringOwner point(notNull(d2i_ASN1_OCTET_STRING(nullptr, &bits, bitsLength)));
    const std::size_t pointSize = 2 * algorithm.size;
    check(ASN1_STRING_length(point.get()) == static_cast<int>(pointSize));
    const unsigned char* pointData = ASN1_STRING_get0_data(point.get());
    generated.point.assign(pointData, pointData + pointSize);
    return generated;
}

PkeyOwner Crypto::privateKey(GostKind kind, const Bytes& der) const {
    const unsigned char* in = der.data();
    PkeyOwner key(
        d2i_PrivateKey(gostAlgorithm(kind).keyNid, nullptr, &in, static_cast<long>(der.size())));
    require(key != nullptr, CKR_DEVICE_ERROR);
    return key;
}

PkeyOwner Crypto::publicKey(const Bytes& spki) const {
    const unsigned char* in = spki.data();
    PkeyOwner key(d2i_PUBKEY(nullptr, &in, static_cast<long>(spki.size())));
    require(key != nullptr, CKR_DEVICE_ERROR);
    return key;
}

Bytes Crypto::signHash(EVP_PKEY* key, const Bytes& hash) const {
    PkeyContextOwner ctx(notNull(EVP_PKEY_CTX_new(key, engine_.get())));
    check(EVP_PKEY_sign_init(ctx.get()) == 1);
    std::size_t length = 0;
    check(EVP_PKEY_sign(ctx.get(), nullptr, &length, hash.data(), hash.size()) == 1);
    Bytes signature(length);
    check(EVP_PKEY_sign(ctx.get(), signature.data(), &length, hash.data(), hash.size()) == 1);
    signature.resize(length);
    return signature;
}

bool Crypto::verifyHash(EVP_PKEY* key, const Bytes& hash, const Bytes& signature) const {
    PkeyContextOwner ctx(notNull(EVP_PKEY_CTX_new(key, engine_.get())));
    check(EVP_PKEY_verify_init(ctx.get()) == 1);
    return EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), hash.data(),
                           hash.size()) == 1;
}

const EVP_MD* Crypto::digestFor(GostKind kind) const {
    return digests_[static_cast<std::size_t>(kind)];
}

Bytes Crypto::digest(GostKind kind, const Bytes& data) const {
    const EVP_MD* md = digestFor(kind);
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned length = 0;
    check(EVP_Digest(data.data(), data.size(), out.data(), &length, md, engine_.get()) == 1);
    out.resize(length);
    return out;
}

} // namespace orvane::softtoken
