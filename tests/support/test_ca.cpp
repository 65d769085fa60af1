#include "tests/support/test_ca.h"

#include "core/openssl_owners.h"

#include <climits>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/conf.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace orvane::test {

namespace {

// The engine stays loaded for the life of the test process. Its key types are registered beside
// whatever the host or a loaded module has, so a request's GOST key can be decoded, and nothing
// is taken away when a module later unregisters its own.
ENGINE* gostEngine() {
    static ENGINE* engine = [] {
        ENGINE* e = ENGINE_by_id("gost");
        if (e == nullptr || ENGINE_init(e) != 1) {
            ADD_FAILURE() << "the GOST engine cannot be loaded";
            return static_cast<ENGINE*>(nullptr);
        }
        ENGINE_register_pkey_asn1_meths(e);
        return e;
    }();
    return engine;
}

int keyNid(GostKey key) {
    switch (key) {
    case GostKey::gost2001:
        return NID_id_GostR3410_2001;
    case GostKey::gost2012_512:
        return NID_id_GostR3410_2012_512;
    case GostKey::gost2012_256:
        break;
    }
    return NID_id_GostR3410_2012_256;
}

const EVP_MD* digestFor(GostKey key) {
    const int nid = key == GostKey::gost2001       ? NID_id_GostR3411_94
                    : key == GostKey::gost2012_512 ? NID_id_GostR3411_2012_512
                                                   : NID_id_GostR3411_2012_256;
    return ENGINE_get_digest(gostEngine(), nid);
}

PkeyOwner newKey(GostKey key) {
    PkeyContextOwner ctx(EVP_PKEY_CTX_new_id(keyNid(key), gostEngine()));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", "A") <= 0 ||
        EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        ADD_FAILURE() << "GOST key generation failed";
    }
    return PkeyOwner(raw);
}

// UTF-8 to UCS-2 big-endian, for BMPString values.
std::string ucs2Of(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned code = c;
        std::size_t more = 0;
        if (c >= 0xE0) {
            code = c & 0x0Fu;
            more = 2;
        } else if (c >= 0xC0) {
            code = c & 0x1Fu;
            more = 1;
        }
        for (std::size_t k = 1; k <= more && i + k < utf8.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        }
        i += more + 1;
        out += static_cast<char>((code >> 8) & 0xFF);
        out += static_cast<char>(code & 0xFF);
    }
    return out;
}

X509NameOwner nameOf(const std::vector<NameEntry>& entries) {
    X509NameOwner name(X509_NAME_new());
    for (const NameEntry& e : entries) {
        int type = V_ASN1_UTF8STRING;
        std::string bytes = e.value;
        switch (e.type) {
        case StringType::printable:
            type = V_ASN1_PRINTABLESTRING;
            break;
        case StringType::numeric:
            type = V_ASN1_NUMERICSTRING;
            break;
        case StringType::ia5:
            type = V_ASN1_IA5STRING;
            break;
        case StringType::bmp:
            type = V_ASN1_BMPSTRING;
            bytes = ucs2Of(e.value);
            break;
        case StringType::teletex:
            type = V_ASN1_T61STRING;
            break;
        case StringType::utf8:
            break;
        }
        Asn1ObjectOwner oid(OBJ_txt2obj(e.oid.c_str(), 1));
        if (!oid || X509_NAME_add_entry_by_OBJ(name.get(), oid.get(), type,
                                               reinterpret_cast<const unsigned char*>(bytes.data()),
                                               static_cast<int>(bytes.size()), -1,
                                               e.joinPrevious ? -1 : 0) != 1) {
            ADD_FAILURE() << "cannot add name entry " << e.oid;
        }
    }
    return name;
}

Der derOfCertificate(const X509* x) {
    return derOf(i2d_X509, x).value_or(Der{});
}

struct Issuer {
    const X509* certificate; // null for a self-signed one
    EVP_PKEY* key;
    GostKey kind;
};

// Builds and signs a certificate; issuer.certificate null makes it self-signed.
X509Owner build(const Issuer& issuer, EVP_PKEY* subjectKey, const X509_NAME* subject,
                const CertSpec& spec) {
    X509Owner x(X509_new());
    BignumOwner serialNumber(
        BN_bin2bn(spec.serial.data(), static_cast<int>(spec.serial.size()), nullptr));
    Asn1StringOwner serial(BN_to_ASN1_INTEGER(serialNumber.get(), nullptr));
    bool ok = x && serial && X509_set_version(x.get(), 2) == 1 &&
              X509_set_serialNumber(x.get(), serial.get()) == 1 &&
              X509_set_subject_name(x.get(), subject) == 1 &&
              X509_set_issuer_name(x.get(), issuer.certificate != nullptr
                                                ? X509_get_subject_name(issuer.certificate)
                                                : subject) == 1 &&
              ASN1_TIME_set(X509_getm_notBefore(x.get()), spec.notBefore) != nullptr &&
              ASN1_TIME_set(X509_getm_notAfter(x.get()), spec.notAfter) != nullptr &&
              X509_set_pubkey(x.get(), subjectKey) == 1;
    // An empty configuration: some extension parsers insist on having one.
    ConfOwner conf(NCONF_new(nullptr));
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx,
                   issuer.certificate != nullptr ? const_cast<X509*>(issuer.certificate) : x.get(),
                   x.get(), nullptr, nullptr, 0);
    X509V3_set_nconf(&ctx, conf.get());
    for (const auto& [name, value] : spec.extensions) {
        X509ExtensionOwner ext(X509V3_EXT_nconf(nullptr, &ctx, name.c_str(), value.c_str()));
        ok = ok && ext && X509_add_ext(x.get(), ext.get(), -1) == 1;
    }
    for (const CertExtension& raw : spec.rawExtensions) {
        Asn1ObjectOwner oid(OBJ_txt2obj(raw.oid.c_str(), 1));
        Asn1StringOwner value(ASN1_OCTET_STRING_new());
        ok = ok && oid && value &&
             ASN1_OCTET_STRING_set(value.get(), raw.value.data(),
                                   static_cast<int>(raw.value.size())) == 1;
        X509ExtensionOwner ext(
            ok ? X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), raw.critical ? 1 : 0, value.get())
               : nullptr);
        ok = ok && ext && X509_add_ext(x.get(), ext.get(), -1) == 1;
    }
    ok = ok && X509_sign(x.get(), issuer.key, digestFor(issuer.kind)) > 0;
    if (!ok) {
        ADD_FAILURE() << "cannot make the test certificate: "
                      << ERR_error_string(ERR_get_error(), nullptr);
        ERR_clear_error();
        return nullptr;
    }
    return x;
}

CertSpec caSpec(const std::vector<NameEntry>& subject) {
    CertSpec spec;
    spec.subject = subject;
    spec.notBefore = 1735689600; // 2025-01-01
    spec.notAfter = 2051222400;  // 2035-01-01
    spec.extensions = {{"basicConstraints", "critical,CA:TRUE"},
                       {"keyUsage", "critical,keyCertSign,cRLSign"},
                       {"subjectKeyIdentifier", "hash"}};
    return spec;
}

} // namespace

struct TestCa::State {
    PkeyOwner key;
    X509Owner certificate;
    Der der;
};

TestCa::TestCa(std::unique_ptr<State> state) : state_(std::move(state)) {}

TestCa::TestCa(std::vector<NameEntry> subject) : state_(std::make_unique<State>()) {
    state_->key = newKey(GostKey::gost2012_256);
    X509NameOwner name = nameOf(subject);
    state_->certificate = build({nullptr, state_->key.get(), GostKey::gost2012_256},
                                state_->key.get(), name.get(), caSpec(subject));
    state_->der = derOfCertificate(state_->certificate.get());
}

TestCa::TestCa(TestCa&&) noexcept = default;
TestCa& TestCa::operator=(TestCa&&) noexcept = default;
TestCa::~TestCa() = default;

const Der& TestCa::certificate() const {
    return state_->der;
}

Der TestCa::issue(const CertSpec& spec) const {
    PkeyOwner key = newKey(spec.key);
    X509NameOwner name = nameOf(spec.subject);
    X509Owner x = build({state_->certificate.get(), state_->key.get(), GostKey::gost2012_256},
                        key.get(), name.get(), spec);
    return derOfCertificate(x.get());
}

std::optional<Der> TestCa::signRequest(std::span<const unsigned char> requestDer,
                                       const CertSpec& spec) const {
    gostEngine();
    const unsigned char* p = requestDer.data();
    X509ReqOwner request(d2i_X509_REQ(nullptr, &p, static_cast<long>(requestDer.size())));
    if (!request) {
        ERR_clear_error();
        return std::nullopt;
    }
    PkeyOwner key(X509_REQ_get_pubkey(request.get()));
    if (!key) {
        ERR_clear_error();
        return std::nullopt;
    }
    X509NameOwner own = spec.subject.empty() ? nullptr : nameOf(spec.subject);
    const X509_NAME* subject = own ? own.get() : X509_REQ_get_subject_name(request.get());
    X509Owner x = build({state_->certificate.get(), state_->key.get(), GostKey::gost2012_256},
                        key.get(), subject, spec);
    if (!x) {
        return std::nullopt;
    }
    return derOfCertificate(x.get());
}

TestCa TestCa::subordinate(std::vector<NameEntry> subject) const {
    auto state = std::make_unique<State>();
    state->key = newKey(GostKey::gost2012_256);
    X509NameOwner name = nameOf(subject);
    CertSpec spec = caSpec(subject);
    spec.extensions.emplace_back("authorityKeyIdentifier", "keyid:always");
    spec.serial = {0x10, 0x01};
    state->certificate =
        build({state_->certificate.get(), state_->key.get(), GostKey::gost2012_256},
              state->key.get(), name.get(), spec);
    state->der = derOfCertificate(state->certificate.get());
    return TestCa(std::move(state));
}

Der nameDer(const std::vector<NameEntry>& entries) {
    X509NameOwner name = nameOf(entries);
    return derOf(i2d_X509_NAME, name.get()).value_or(Der{});
}

Der pkcs7Of(const std::vector<Der>& certificates) {
    Pkcs7Owner message(PKCS7_new());
    bool ok = message && PKCS7_set_type(message.get(), NID_pkcs7_signed) == 1 &&
              PKCS7_content_new(message.get(), NID_pkcs7_data) == 1;
    for (const Der& der : certificates) {
        const unsigned char* p = der.data();
        X509Owner x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        ok = ok && x && PKCS7_add_certificate(message.get(), x.get()) == 1;
    }
    if (!ok) {
        ADD_FAILURE() << "cannot make the PKCS#7 message";
        return {};
    }
    return derOf(i2d_PKCS7, message.get()).value_or(Der{});
}

std::string base64Of(std::span<const unsigned char> bytes, std::size_t lineLength,
                     const std::string& lineBreak) {
    std::string flat(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(flat.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    flat.resize(static_cast<std::size_t>(n));
    std::string out;
    for (std::size_t at = 0; at < flat.size(); at += lineLength) {
        if (at > 0) {
            out += lineBreak;
        }
        out += flat.substr(at, lineLength);
    }
    return out;
}

std::string pemOf(std::span<const unsigned char> der, const std::string& lineBreak) {
    return "-----BEGIN CERTIFICATE-----" + lineBreak + base64Of(der, 64, lineBreak) + lineBreak +
           "-----END CERTIFICATE-----" + lineBreak;
}

} // namespace orvane::test
