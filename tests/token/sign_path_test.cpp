// Requests for each kind of key through each way the software token makes them: its vendor
// function, and C_Sign over a request built here (the token seen without its vendor table).
#include "tests/support/test_paths.h"
#include "tests/token/made_request.h"
#include "tests/token/token_test_support.h"
#include "token/key_algorithm.h"
#include "token/request_content.h"
#include "token/sign_request.h"
#include "token/token_session.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace orvane {
namespace {

// The one user PIN shared by initToken, the logins and every generated request in this file; a
// change must reach all of them together.
constexpr const char* userPin = "12345678";

// One test case: a key kind and the way the request is made, where throughSign picks the module
// that lacks the vendor table, so the generator has to sign with C_Sign.
struct PathCase {
    KeyAlgorithm algorithm;
    bool throughSign;
};

// Indexes the names by the enumerator's integer value, so it assumes gost2001, gost2012_256 and
// gost2012_512 convert to 0, 1 and 2 in that order.
std::string kindName(KeyAlgorithm algorithm) {
    const char* names[] = {"gost2001", "gost2012_256", "gost2012_512"};
    return names[static_cast<int>(algorithm)];
}

// Builds names such as "gost2012_256_CSign"; gtest needs each instantiated name to be unique and
// made only of letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<PathCase>& info) {
    return kindName(info.param.algorithm) + (info.param.throughSign ? "_CSign" : "_Vendor");
}

// gtest finds this by argument-dependent lookup and uses it to print the parameter in failure
// messages.
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << kindName(c.algorithm) << (c.throughSign ? " through C_Sign" : " through the vendor");
}

// The C_Sign way loads NO_EXTENSION_TOKEN, and the vendor way loads the software token module
// itself; publicKeyValue later reads the key back through the module path for both ways.
std::string library(bool throughSign) {
    return throughSign ? NO_EXTENSION_TOKEN : test::SoftTokenDir::modulePath();
}

// The CKA_VALUE of the public key labelled name on the first token.
test::Bytes publicKeyValue(const std::string& name) {
    TokenSession session(SessionCleanup::afterSuccessOnly);
    // A non-empty result from open is a failure, and the empty bytes then fail the size and value
    // checks in the test.
    if (session.open(test::SoftTokenDir::modulePath(), TokenBinding::Tables::standard)) {
        return {};
    }
    const CK_FUNCTION_LIST& f = session.functions();
    SecretText pin(userPin);
    // The login result is not checked here; a failed login shows up as a failed search or a failed
    // attribute read, both of which return empty bytes.
    session.login(pin);
    std::string label = name;
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    // Both the label and the class are matched, so the private key that carries the same label is
    // not found.
    CK_ATTRIBUTE search[] = {{CKA_LABEL, label.data(), label.size()},
                             {CKA_CLASS, &publicClass, sizeof publicClass}};
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    CK_ULONG count = 0;
    // Only one handle is asked for; the count check below rejects both no match and a label that
    // matched nothing usable.
    f.C_FindObjectsInit(session.handle(), search, 2);
    f.C_FindObjects(session.handle(), &handle, 1, &count);
    f.C_FindObjectsFinal(session.handle());
    // Fixed 256-byte buffer: C_GetAttributeValue replaces ulValueLen with the real length, and the
    // resize below trims the buffer to it; a larger value fails the call and yields empty bytes.
    test::Bytes value(256);
    CK_ATTRIBUTE attribute = {CKA_VALUE, value.data(), value.size()};
    if (count != 1 || f.C_GetAttributeValue(session.handle(), handle, &attribute, 1) != CKR_OK) {
        return {};
    }
    value.resize(attribute.ulValueLen);
    return value;
}

// Whether the software token offers the key kind at all: 2012 keys come with a later token.
bool tokenOffers(const GostKeyKind& kind) {
    // Opens the software token module, takes the mechanism list of the first slot, and asks
    // signRoute whether that list can sign with the kind; a failed start or an empty slot list
    // counts as not offered.
    TokenSession session(SessionCleanup::afterSuccessOnly);
    if (session.start(test::SoftTokenDir::modulePath(), TokenBinding::Tables::standard) ||
        session.tokenSlots().empty()) {
        return false;
    }
    const auto mechanisms = mechanismList(session.functions(), session.tokenSlots().front());
    return mechanisms && signRoute(*mechanisms, kind).has_value();
}

// Returns the request's signature algorithm as dotted numeric text, because OBJ_obj2txt is given 1
// for no_name; DER that does not parse gives an empty string, which then fails the comparison with
// the kind's OID.
std::string signatureOid(const test::Bytes& der) {
    const unsigned char* cursor = der.data();
    // d2i_X509_REQ moves the cursor forward, so it works on a copy of der.data() and leaves der
    // untouched.
    const X509ReqOwner request(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(der.size())));
    if (!request) {
        return {};
    }
    char text[64] = {};
    OBJ_obj2txt(text, sizeof text, OBJ_nid2obj(X509_REQ_get_signature_nid(request.get())), 1);
    return text;
}

// A software token for one key kind; the test is skipped while the token lacks the kind.
class KindOnSoftToken {
protected:
    // Runs after the members are built, so the token folder already exists when slot 0 is
    // initialised with userPin for this test.
    explicit KindOnSoftToken(KeyAlgorithm algorithm) : algorithm_(algorithm) {
        token.initToken(0, "Paths", userPin, "87654321", "0123456789ABCDEF");
    }

    // The derived fixtures assert this in SetUp, so a kind the token lacks stops the test before
    // its body runs.
    bool offered() const { return tokenOffers(gostKeyKind(algorithm_)); }

    // The keyName becomes the label that publicKeyValue searches for; the other fields fix the
    // kind, the sign tool extension and the validity of the request.
    SubjectForm form(const std::string& keyName) const {
        SubjectForm f = test::sampleOrganisation();
        f.addSignTool = true;
        f.validityMonths = 2;
        f.keyAlgorithm = algorithm_;
        f.keyName = keyName;
        return f;
    }

    KeyAlgorithm algorithm_;
    // Declared after algorithm_ and built before the constructor body runs, which calls initToken
    // on it.
    test::SoftTokenDir token;
    test::TempDir work;
};

class RequestPaths : public KindOnSoftToken, public ::testing::TestWithParam<PathCase> {
protected:
    // KindOnSoftToken is the first base, so it is built first; GetParam is already usable in a
    // gtest fixture constructor.
    RequestPaths() : KindOnSoftToken(GetParam().algorithm) {}
    void SetUp() override { ASSERT_TRUE(offered()) << "the software token offers every kind"; }
};

class SameRequestContent : public KindOnSoftToken, public ::testing::TestWithParam<KeyAlgorithm> {
protected:
    SameRequestContent() : KindOnSoftToken(GetParam()) {}
    void SetUp() override { ASSERT_TRUE(offered()) << "the software token offers every kind"; }
};

TEST_P(RequestPaths, TheRequestVerifiesAndCarriesTheGeneratedKey) {
    const GostKeyKind& kind = gostKeyKind(GetParam().algorithm);
    const std::string trace = (work.path() / "trace").string();
    test::Bytes der;
    {
        // The tracing variable lives only for the generation, so the software token writes its
        // call list to the trace file during that one request.
        const test::ScopedEnv tracing("SOFTTOKEN_TRACE", trace);
        der = test::generatedRequest(form("key"), library(GetParam().throughSign), userPin);
    }
    ASSERT_FALSE(der.empty());
    // The request is checked with an external verifier: status 0 together with "verify OK" in its
    // output counts as a valid signature.
    const auto [status, output] = test::verifyWithGostEngine(der, work.path());
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("verify OK"), std::string::npos) << output;
    EXPECT_EQ(signatureOid(der), kind.signatureOid);
    // Reads the generated key back from the token by its label and requires it to be the same
    // bytes the request carries.
    const test::Bytes value = publicKeyValue("key");
    EXPECT_EQ(value.size(), kind.pointSize);
    EXPECT_EQ(test::requestPublicValue(der), value);

    // The way taken: the vendor function, or a hash made here and signed by C_Sign.
    const std::string calls = test::readFile(trace);
    // The trailing space in "C_Sign " keeps longer names such as C_SignInit from matching; each
    // way must show its own call and not the other's.
    EXPECT_EQ(calls.find("C_EX_CreateCSR") != std::string::npos, !GetParam().throughSign);
    EXPECT_EQ(calls.find("C_Sign ") != std::string::npos, GetParam().throughSign) << calls;
}

// Three kinds times two ways gives six cases, each named by caseName.
INSTANTIATE_TEST_SUITE_P(EachKeyAndWay, RequestPaths,
                         ::testing::Values(PathCase{KeyAlgorithm::gost2001, false},
                                           PathCase{KeyAlgorithm::gost2001, true},
                                           PathCase{KeyAlgorithm::gost2012_256, false},
                                           PathCase{KeyAlgorithm::gost2012_256, true},
                                           PathCase{KeyAlgorithm::gost2012_512, false},
                                           PathCase{KeyAlgorithm::gost2012_512, true}),
                         caseName);

// The request's subject, extensions and key algorithm as DER, for comparing two requests.
struct RequestShape {
    test::Bytes subject;
    std::vector<test::Bytes> extensions;
    test::Bytes keyAlgorithm;
    // The defaulted comparison checks all three members, and for extensions it compares count,
    // order and bytes.
    bool operator==(const RequestShape&) const = default;
};

// A request that fails to parse yields an all-empty shape, so the test first requires a non-empty
// subject before it compares two shapes.
RequestShape shapeOf(const test::Bytes& der) {
    RequestShape shape;
    const unsigned char* cursor = der.data();
    const X509ReqOwner request(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(der.size())));
    if (!request) {
        return shape;
    }
    shape.subject =
        derOf(i2d_X509_NAME, X509_REQ_get_subject_name(request.get())).value_or(test::Bytes{});
    // The stack is a new allocation that must be freed with pop_free below; a request without
    // extensions can give a null stack, and sk_num then returns -1, so the loop is skipped.
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request.get());
    for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
        shape.extensions.push_back(derOf(i2d_X509_EXTENSION, sk_X509_EXTENSION_value(extensions, i))
                                       .value_or(test::Bytes{}));
    }
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    X509_ALGOR* algorithm = nullptr;
    // get0 lends the algorithm pointer from the request, so it is not freed here.
    X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algorithm,
                           X509_REQ_get_X509_PUBKEY(request.get()));
    // The key algorithm's DER includes its parameters, so two kinds that share an OID but differ
    // in parameters still compare unequal.
    shape.keyAlgorithm = derOf(i2d_X509_ALGOR, algorithm).value_or(test::Bytes{});
    return shape;
}

TEST_P(SameRequestContent, BothWaysGiveTheSameSubjectExtensionsAndKeyKind) {
    SubjectForm entrepreneur = test::sampleEntrepreneur();
    entrepreneur.keyAlgorithm = GetParam();
    // Each form is copied, so the keyName changes below stay inside one pass.
    for (SubjectForm base : {form("a"), entrepreneur}) {
        SCOPED_TRACE(base.inn);
        // Distinct labels per way and per subject make each generation create its own key on the
        // same token.
        base.keyName = base.inn + "-vendor";
        const test::Bytes vendor = test::generatedRequest(base, library(false), userPin);
        base.keyName = base.inn + "-sign";
        const test::Bytes sign = test::generatedRequest(base, library(true), userPin);
        ASSERT_FALSE(vendor.empty());
        ASSERT_FALSE(sign.empty());
        EXPECT_NE(vendor, sign); // two keys
        const RequestShape shape = shapeOf(vendor);
        EXPECT_FALSE(shape.subject.empty());
        // With addSignTool there is one more extension, 3 instead of 2.
        EXPECT_EQ(shape.extensions.size(), base.addSignTool ? 3U : 2U);
        EXPECT_EQ(shapeOf(sign), shape);
    }
}

INSTANTIATE_TEST_SUITE_P(EachKey, SameRequestContent,
                         ::testing::Values(KeyAlgorithm::gost2001, KeyAlgorithm::gost2012_256,
                                           KeyAlgorithm::gost2012_512),
                         [](const auto& named) { return kindName(named.param); });

// Checks that when the vendor extension lookup fails, the generator falls back to signing through
// C_Sign on the same software token module.
TEST(RequestPath, ATokenWhoseExtensionFailsIsServedThroughCSign) {
    test::SoftTokenDir token;
    token.initToken(0, "Paths", userPin, "87654321", "0123456789ABCDEF");
    test::TempDir work;
    const std::string trace = (work.path() / "trace").string();
    const test::ScopedEnv tracing("SOFTTOKEN_TRACE", trace);
    // The fault makes C_EX_GetFunctionListExtended return 0x6 for as long as this scope lasts,
    // which covers the whole generation below.
    const test::ScopedEnv fault("SOFTTOKEN_FAULTS", "C_EX_GetFunctionListExtended=0x6");
    SubjectForm form = test::sampleEntrepreneur();
    form.keyName = "fallback";
    const test::Bytes der = test::generatedRequest(form, test::SoftTokenDir::modulePath(), userPin);
    ASSERT_FALSE(der.empty());
    EXPECT_NE(test::readFile(trace).find("C_Sign "), std::string::npos);
}

} // namespace
} // namespace orvane
