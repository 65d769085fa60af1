// The check every request passes before it is written, on requests made here with the GOST
// engine: what it accepts, each kind of difference it names, and bytes that are no request.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "core/openssl_owners.h"
#include "roads/generation_road.h"
#include "tests/support/request_check.h"
#include "tests/support/temp_dir.h"
#include "tests/token/token_test_support.h"
#include "token/gost_engine.h"
#include "token/key_algorithm.h"
#include "token/request_check.h"
#include "token/request_content.h"
#include "token/request_notation.h"
#include "token/sign_request.h"

#include <gtest/gtest.h>
#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <random>

namespace orvane {
namespace {

using Bytes = std::vector<unsigned char>;

// A GOST R 34.10-2001 key in the CryptoPro A set, and its CKA_VALUE.
struct TestKey {
    PkeyOwner key;
    Bytes point;
};

TestKey makeKey(int nid = NID_id_GostR3410_2001) {
    ENGINE* engine = gostEngine();
    EXPECT_NE(engine, nullptr);
    const PkeyContextOwner context(EVP_PKEY_CTX_new_id(nid, engine));
    EVP_PKEY* raw = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen_init(context.get()), 1);
    // CryptoPro A for 2001 and 2012-256 keys, TC26 A for 512-bit ones.
    EXPECT_GT(EVP_PKEY_CTX_ctrl_str(context.get(), "paramset", "A"), 0);
    EXPECT_EQ(EVP_PKEY_keygen(context.get(), &raw), 1);
    TestKey made{PkeyOwner(raw), {}};
    const auto spki = derOf(i2d_PUBKEY, made.key.get());
    const unsigned char* cursor = spki->data();
    const X509PubkeyOwner info(d2i_X509_PUBKEY(nullptr, &cursor, static_cast<long>(spki->size())));
    const unsigned char* bits = nullptr;
    int length = 0;
    X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, info.get());
    const Asn1StringOwner value(d2i_ASN1_OCTET_STRING(nullptr, &bits, length));
    made.point.assign(ASN1_STRING_get0_data(value.get()),
                      ASN1_STRING_get0_data(value.get()) + ASN1_STRING_length(value.get()));
    return made;
}

// A request signed with key for these texts, built without the program's own builder.
Bytes makeRequest(const std::vector<std::string>& subject,
                  const std::vector<std::string>& extensions, EVP_PKEY* key) {
    const X509ReqOwner request(X509_REQ_new());
    X509_NAME* name = X509_REQ_get_subject_name(request.get());
    for (std::size_t i = 0; i < subject.size(); i += 2) {
        const Asn1ObjectOwner oid = std::move(*dottedOid(subject[i]));
        const Asn1StringOwner value = std::move(*subjectValue(oid.get(), subject[i + 1]));
        EXPECT_EQ(X509_NAME_add_entry_by_OBJ(name, oid.get(), ASN1_STRING_type(value.get()),
                                             ASN1_STRING_get0_data(value.get()),
                                             ASN1_STRING_length(value.get()), -1, 0),
                  1);
    }
    X509_REQ_set_pubkey(request.get(), key);
    STACK_OF(X509_EXTENSION)* stack = sk_X509_EXTENSION_new_null();
    for (std::size_t i = 0; i < extensions.size(); i += 2) {
        sk_X509_EXTENSION_push(stack,
                               extensionFromText(extensions[i], extensions[i + 1])->release());
    }
    X509_REQ_add_extensions(request.get(), stack);
    sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free);
    const MdContextOwner signing(EVP_MD_CTX_new());
    EXPECT_EQ(EVP_DigestSignInit(signing.get(), nullptr, gostDigest(NID_id_GostR3411_94),
                                 gostEngine(), key),
              1);
    EXPECT_GT(X509_REQ_sign_ctx(request.get(), signing.get()), 0);
    return *derOf(i2d_X509_REQ, request.get());
}

class RequestCheck : public ::testing::Test {
protected:
    RequestCheck() {
        form.addSignTool = true;
        subject = buildSubjectEntries(form);
        extensions = buildExtensionEntries(form);
        der = makeRequest(subject, extensions, key.key.get());
    }

    std::optional<std::string> check(const Bytes& bytes, KeyAlgorithm algorithm,
                                     const Bytes& point) const {
        const auto difference = checkRequest(bytes, {subject, extensions, algorithm, point});
        return difference ? std::optional(requestDifferenceText(*difference)) : std::nullopt;
    }
    std::optional<std::string> check(const Bytes& bytes) const {
        return check(bytes, KeyAlgorithm::gost2001, key.point);
    }

    SubjectForm form = test::sampleOrganisation();
    TestKey key = makeKey();
    std::vector<std::string> subject;
    std::vector<std::string> extensions;
    Bytes der;
};

TEST_F(RequestCheck, ARequestAsAskedPasses) {
    EXPECT_EQ(check(der), std::nullopt);
}

TEST_F(RequestCheck, NamesTheFirstDifference) {
    auto without = [](std::vector<std::string> texts, std::size_t entry) {
        texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(2 * entry),
                    texts.begin() + static_cast<std::ptrdiff_t>(2 * entry + 2));
        return texts;
    };
    auto replaced = [](std::vector<std::string> texts, std::size_t at, std::string text) {
        texts[at] = std::move(text);
        return texts;
    };
    // Subject entries: 0 SNILS, 1 OGRN, 2 INN, 3 e-mail, 4 country ...
    const TestKey other = makeKey();
    struct Case {
        std::string name;
        Bytes request;
        KeyAlgorithm algorithm;
        Bytes point;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"foreign key", der, KeyAlgorithm::gost2001, other.point,
         "открытый ключ в запросе не совпадает с созданным ключом."},
        {"signed by another key", makeRequest(subject, extensions, other.key.get()),
         KeyAlgorithm::gost2001, key.point,
         "открытый ключ в запросе не совпадает с созданным ключом."},
        {"algorithm of another key", der, KeyAlgorithm::gost2012_256, key.point,
         "алгоритм подписи 1.2.643.2.2.3 вместо 1.2.643.7.1.1.3.2."},
        {"missing entry", makeRequest(without(subject, 3), extensions, key.key.get()),
         KeyAlgorithm::gost2001, key.point,
         "в имени владельца запись 4 — 2.5.4.6 вместо 1.2.840.113549.1.9.1."},
        {"last entry missing", makeRequest(without(subject, 14), extensions, key.key.get()),
         KeyAlgorithm::gost2001, key.point, "в имени владельца 14 записей вместо 15."},
        {"string type",
         makeRequest(replaced(subject, 5, "UTF8STRING:00" + form.inn), extensions, key.key.get()),
         KeyAlgorithm::gost2001, key.point,
         "в имени владельца запись 3 (1.2.643.3.131.1.1) имеет тип UTF8String вместо "
         "NumericString."},
        {"value",
         makeRequest(replaced(subject, 29, "UTF8STRING:Петров"), extensions, key.key.get()),
         KeyAlgorithm::gost2001, key.point,
         "в имени владельца запись 15 (2.5.4.4) имеет не то значение, что задано."},
        {"missing extension", makeRequest(subject, without(extensions, 2), key.key.get()),
         KeyAlgorithm::gost2001, key.point, "расширений 2 вместо 3."},
        {"extension value",
         makeRequest(subject, replaced(extensions, 1, "digitalSignature"), key.key.get()),
         KeyAlgorithm::gost2001, key.point,
         "расширение 1 (2.5.29.15) имеет не то значение, что задано."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.request, c.algorithm, c.point), c.message);
    }
}

TEST_F(RequestCheck, EveryChangedOrMissingByteIsCaught) {
    for (std::size_t at = 0; at < der.size(); ++at) {
        Bytes changed = der;
        changed[at] ^= 0x01;
        EXPECT_NE(check(changed), std::nullopt) << "byte " << at;
        EXPECT_NE(check(Bytes(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(at))),
                  std::nullopt)
            << "cut at " << at;
    }
    Bytes longer = der;
    longer.push_back(0);
    EXPECT_EQ(check(longer), "данные не являются запросом PKCS#10 в кодировке DER.");
}

TEST_F(RequestCheck, BytesThatAreNoRequestAreToldSo) {
    std::mt19937 random(7);
    std::vector<Bytes> inputs = {{}, {0x30}, {0x30, 0x80, 0x00, 0x00}, Bytes(4096, 0x30)};
    for (int i = 0; i < 200; ++i) {
        Bytes noise(random() % 600);
        for (unsigned char& byte : noise) {
            byte = static_cast<unsigned char>(random());
        }
        inputs.push_back(noise);
    }
    for (const Bytes& input : inputs) {
        EXPECT_EQ(check(input), "данные не являются запросом PKCS#10 в кодировке DER.");
    }
}

// A token's signing calls done by the GOST engine with a key held here: the host's request
// builder meets real GOST signatures of every kind without a token that has the kind.
struct EngineSigner {
    static inline EVP_PKEY* key = nullptr;
    static inline const GostKeyKind* kind = nullptr;
    static inline CK_MECHANISM_TYPE mechanism = 0;

    static CK_RV signInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR chosen, CK_OBJECT_HANDLE) {
        mechanism = chosen->mechanism;
        return CKR_OK;
    }
    static CK_RV sign(CK_SESSION_HANDLE, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out,
                      CK_ULONG_PTR outLength) {
        Bytes hash(data, data + length);
        if (mechanism == kind->signWithHash) {
            hash.resize(64);
            unsigned hashLength = 0;
            EVP_Digest(data, length, hash.data(), &hashLength, gostDigest(kind->digestNid),
                       gostEngine());
            hash.resize(hashLength);
        } else if (mechanism != kind->signHash) {
            return CKR_MECHANISM_INVALID;
        }
        const PkeyContextOwner context(EVP_PKEY_CTX_new(key, gostEngine()));
        std::size_t size = *outLength;
        if (EVP_PKEY_sign_init(context.get()) != 1 ||
            EVP_PKEY_sign(context.get(), out, &size, hash.data(), hash.size()) != 1) {
            return CKR_FUNCTION_FAILED;
        }
        *outLength = size;
        return CKR_OK;
    }
};

TEST(HostRequest, EachKindOfKeyGivesARequestThatVerifiesAndPassesTheCheck) {
    const std::pair<KeyAlgorithm, int> kinds[] = {
        {KeyAlgorithm::gost2001, NID_id_GostR3410_2001},
        {KeyAlgorithm::gost2012_256, NID_id_GostR3410_2012_256},
        {KeyAlgorithm::gost2012_512, NID_id_GostR3410_2012_512},
    };
    SubjectForm form = test::sampleEntrepreneur();
    form.addSignTool = true;
    const auto subject = buildSubjectEntries(form);
    const auto extensions = buildExtensionEntries(form);
    CK_FUNCTION_LIST functions{};
    functions.C_SignInit = EngineSigner::signInit;
    functions.C_Sign = EngineSigner::sign;
    test::TempDir work;
    for (const auto& [algorithm, nid] : kinds) {
        const GostKeyKind& kind = gostKeyKind(algorithm);
        const TestKey key = makeKey(nid);
        ASSERT_EQ(key.point.size(), kind.pointSize);
        EngineSigner::key = key.key.get();
        EngineSigner::kind = &kind;
        const PublicKeyValue value{key.point, Bytes(kind.paramSet.begin(), kind.paramSet.end()),
                                   Bytes(kind.hashParams.begin(), kind.hashParams.end())};
        for (const SignRoute route :
             {SignRoute{kind.signHash, true}, SignRoute{kind.signWithHash, false}}) {
            SCOPED_TRACE(std::string(kind.signatureOid) + (route.hashOnHost ? " host" : " token"));
            const auto der =
                signRequestOnToken(functions, 1, 2, {subject, extensions, value, kind, route});
            ASSERT_TRUE(der);
            EXPECT_EQ(EngineSigner::mechanism, route.mechanism);
            EXPECT_EQ(checkRequest(*der, {subject, extensions, algorithm, key.point}),
                      std::nullopt);
            const auto [status, output] = test::verifyWithGostEngine(*der, work.path());
            EXPECT_EQ(status, 0) << output;
            EXPECT_NE(output.find("verify OK"), std::string::npos) << output;
        }
    }
}

TEST(SignRoute, NeedsTheKeyGenerationAndPrefersSigningAHashMadeHere) {
    const GostKeyKind& kind2001 = gostKeyKind(KeyAlgorithm::gost2001);
    const GostKeyKind& kind256 = gostKeyKind(KeyAlgorithm::gost2012_256);
    const GostKeyKind& kind512 = gostKeyKind(KeyAlgorithm::gost2012_512);
    struct Case {
        std::vector<CK_MECHANISM_TYPE> offered;
        const GostKeyKind& kind;
        std::optional<CK_MECHANISM_TYPE> mechanism;
    };
    const std::vector<Case> cases = {
        {{CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410, CKM_GOSTR3410_WITH_GOSTR3411},
         kind2001,
         CKM_GOSTR3410},
        {{CKM_GOSTR3410_WITH_GOSTR3411, CKM_GOSTR3410_KEY_PAIR_GEN},
         kind2001,
         CKM_GOSTR3410_WITH_GOSTR3411},
        {{CKM_GOSTR3410, CKM_GOSTR3410_WITH_GOSTR3411}, kind2001, std::nullopt},
        {{CKM_GOSTR3410_KEY_PAIR_GEN}, kind2001, std::nullopt},
        {{CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410}, kind512, std::nullopt},
        // 2012-256 keys share generation and raw signing with 2001 keys: Streebog tells them.
        {{CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410}, kind256, std::nullopt},
        {{CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410, CKM_GOSTR3411_2012_256},
         kind256,
         CKM_GOSTR3410},
        {{CKM_GOSTR3410_512_KEY_PAIR_GEN, CKM_GOSTR3410_512}, kind512, std::nullopt},
        {{CKM_GOSTR3410_512_KEY_PAIR_GEN, CKM_GOSTR3410_512, CKM_GOSTR3411_2012_512},
         kind512,
         CKM_GOSTR3410_512},
        {{CKM_GOSTR3410_512_KEY_PAIR_GEN, CKM_GOSTR3410_WITH_GOSTR3411_2012_512},
         kind512,
         CKM_GOSTR3410_WITH_GOSTR3411_2012_512},
    };
    for (const Case& c : cases) {
        const auto route = signRoute(c.offered, c.kind);
        EXPECT_EQ(route.has_value(), c.mechanism.has_value());
        if (route && c.mechanism) {
            EXPECT_EQ(route->mechanism, *c.mechanism);
            EXPECT_EQ(route->hashOnHost, route->mechanism == c.kind.signHash);
        }
    }
}

// One subject entry as the request holds it.
struct HeldEntry {
    std::string oid;
    int type;
    std::string value;
    bool operator==(const HeldEntry&) const = default;
};

void PrintTo(const HeldEntry& entry, std::ostream* out) {
    *out << entry.oid << " " << entry.type << " " << entry.value;
}

std::vector<HeldEntry> joined(std::initializer_list<std::vector<HeldEntry>> parts) {
    std::vector<HeldEntry> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<HeldEntry> heldSubject(const Bytes& der) {
    const unsigned char* cursor = der.data();
    const X509ReqOwner request(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(der.size())));
    std::vector<HeldEntry> held;
    if (!request) {
        return held;
    }
    const X509_NAME* name = X509_REQ_get_subject_name(request.get());
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        char oid[80] = {};
        OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1);
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        held.push_back({oid, ASN1_STRING_type(value),
                        std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                    static_cast<std::size_t>(ASN1_STRING_length(value)))});
    }
    return held;
}

std::string requestKeyOid(const Bytes& der) {
    const unsigned char* cursor = der.data();
    const X509ReqOwner request(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(der.size())));
    ASN1_OBJECT* algorithm = nullptr;
    if (!request || X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr,
                                           X509_REQ_get_X509_PUBKEY(request.get())) != 1) {
        return {};
    }
    char oid[80] = {};
    OBJ_obj2txt(oid, sizeof oid, algorithm, 1);
    return oid;
}

// Today's requests for each holder kind, made by the program's own builder and signed here:
// every entry's OID, place, string type and value, no placeholder, and the key's algorithm.
TEST(CurrentProfile, EachHolderKindGivesTodaysSubjectFieldByField) {
    constexpr int numeric = V_ASN1_NUMERICSTRING;
    constexpr int utf8 = V_ASN1_UTF8STRING;
    constexpr int printable = V_ASN1_PRINTABLESTRING;
    constexpr int ia5 = V_ASN1_IA5STRING;
    const HeldEntry snils{"1.2.643.100.3", numeric, "11223344595"};
    const HeldEntry country{"2.5.4.6", printable, "RU"};
    const std::vector<HeldEntry> organisationHead = {
        snils,
        {"1.2.643.100.1", numeric, "1027700132195"},
        {"1.2.643.100.4", numeric, "7707083893"},
    };
    const std::vector<HeldEntry> organisationTail = {
        {"1.2.840.113549.1.9.1", ia5, "ivanov@example.ru"},
        country,
        {"2.5.4.8", utf8, "77 г. Москва"},
        {"2.5.4.7", utf8, "г. Москва"},
        {"2.5.4.10", utf8, "ООО «Ромашка»"},
        {"2.5.4.3", utf8, "ООО «Ромашка»"},
        {"1.2.840.113549.1.9.2", utf8, "КПП=773601001"},
        {"2.5.4.12", utf8, "Генеральный директор"},
        {"2.5.4.42", utf8, "Иван Иванович"},
        {"2.5.4.4", utf8, "Иванов"},
    };
    const std::vector<HeldEntry> petrovaTail = {
        {"1.2.840.113549.1.9.1", ia5, "petrova@example.ru"},
        country,
        {"2.5.4.8", utf8, "16 Республика Татарстан"},
        {"2.5.4.7", utf8, "Казань"},
        {"2.5.4.3", utf8, "Петрова Анна Сергеевна"},
        {"2.5.4.42", utf8, "Анна Сергеевна"},
        {"2.5.4.4", utf8, "Петрова"},
    };
    const HeldEntry petrovaInn{"1.2.643.3.131.1.1", numeric, "500100732259"};

    // The organisation without a branch or a street: neither is written, not even as "0".
    SubjectForm organisation = test::currentOrganisationForm();
    organisation.branch.clear();
    organisation.street.clear();
    SubjectForm withHolderInn = organisation;
    withHolderInn.personInn = "500100732259";

    struct Case {
        std::string name;
        SubjectForm form;
        std::vector<HeldEntry> subject;
    };
    const std::vector<Case> cases = {
        {"organisation", organisation, joined({organisationHead, organisationTail})},
        {"organisation with the holder's INN", withHolderInn,
         joined({organisationHead, {petrovaInn}, organisationTail})},
        {"sole proprietor", test::currentEntrepreneurForm(),
         joined({{snils, {"1.2.643.100.5", numeric, "304500116000157"}, petrovaInn}, petrovaTail})},
        {"private person", test::currentPersonForm(), joined({{snils, petrovaInn}, petrovaTail})},
    };
    const std::pair<KeyAlgorithm, int> kinds[] = {
        {KeyAlgorithm::gost2012_256, NID_id_GostR3410_2012_256},
        {KeyAlgorithm::gost2012_512, NID_id_GostR3410_2012_512},
    };
    CK_FUNCTION_LIST functions{};
    functions.C_SignInit = EngineSigner::signInit;
    functions.C_Sign = EngineSigner::sign;
    test::TempDir work;
    for (const auto& [algorithm, nid] : kinds) {
        const GostKeyKind& kind = gostKeyKind(algorithm);
        const TestKey key = makeKey(nid);
        EngineSigner::key = key.key.get();
        EngineSigner::kind = &kind;
        const PublicKeyValue value{key.point, Bytes(kind.paramSet.begin(), kind.paramSet.end()),
                                   Bytes(kind.hashParams.begin(), kind.hashParams.end())};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + " " + std::string(kind.signatureOid));
            SubjectForm form = c.form;
            form.keyAlgorithm = algorithm;
            const auto subject = buildSubjectEntries(form);
            const auto extensions = buildExtensionEntries(form);
            const auto der = signRequestOnToken(
                functions, 1, 2,
                {subject, extensions, value, kind, SignRoute{kind.signWithHash, false}});
            ASSERT_TRUE(der);
            EXPECT_EQ(heldSubject(*der), c.subject);
            EXPECT_EQ(requestKeyOid(*der),
                      nid == NID_id_GostR3410_2012_256 ? "1.2.643.7.1.1.1.1" : "1.2.643.7.1.1.1.2");
            EXPECT_EQ(checkRequest(*der, {subject, extensions, algorithm, key.point}),
                      std::nullopt);
            const auto [status, output] = test::verifyWithGostEngine(*der, work.path());
            EXPECT_EQ(status, 0) << output;
            EXPECT_NE(output.find("verify OK"), std::string::npos) << output;
        }
    }
}

} // namespace
} // namespace orvane
