/*
 * Tests building a PKCS#10 certificate request through the token's extended C_EX_CreateCSR call,
 * with subject, attribute and extension texts passed as pairs of strings. Before each test the
 * SoftTokenRequest fixture logs in and makes a key pair. Its create helper wraps the call, copies
 * the returned buffer and frees it, and parse decodes the DER with OpenSSL. Each request that
 * comes back is checked twice: by an external openssl process with the GOST engine, and by reading
 * the subject entries, public key, signature algorithm and extensions field by field. Other tests
 * pass texts the token must refuse with CKR_ARGUMENTS_BAD, and key or login mistakes that give
 * other codes.
 */
#include "core/openssl_owners.h"
#include "tests/softtoken/softtoken_test_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/token/token_test_support.h"
#include "token/request_content.h"

#include <fstream>
#include <memory>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace orvane::test {
namespace {

// One subject entry as the tests compare it: the dotted OID, the ASN.1 string type code from
// OpenSSL's V_ASN1_* set, and the value bytes. The defaulted equality lets whole vectors be
// compared and searched with std::find.
struct SubjectEntry {
    std::string oid;
    int type;
    std::string value;
    bool operator==(const SubjectEntry&) const = default;
};

// Lets gtest print entries, with the value quoted, when an EXPECT_EQ on vectors fails.
std::ostream& operator<<(std::ostream& out, const SubjectEntry& e) {
    return out << e.oid << " type " << e.type << " \"" << e.value << "\"";
}

// Passing 1 to OBJ_obj2txt forces the dotted numeric form rather than a short name, so results
// compare against literal OID strings; the text is cut to fit 128 bytes.
std::string oidOf(const ASN1_OBJECT* object) {
    char text[128];
    OBJ_obj2txt(text, sizeof text, object, 1);
    return text;
}

// Takes the raw content bytes with their stored length rather than stopping at a NUL, so UTF-8
// text and embedded zeros come out as encoded.
std::string textOf(const ASN1_STRING* s) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<std::size_t>(ASN1_STRING_length(s)));
}

// The subject as the request carries it; also checks that every entry has an RDN of its own.
std::vector<SubjectEntry> subjectOf(X509_REQ* request) {
    const X509_NAME* name = X509_REQ_get_subject_name(request);
    std::vector<SubjectEntry> entries;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        // X509_NAME_ENTRY_set gives the index of the RDN set holding the entry. Equal to the
        // position means no two entries share a set; for example, the third entry must be in set
        // 2.
        EXPECT_EQ(X509_NAME_ENTRY_set(entry), i);
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
        entries.push_back(
            {oidOf(X509_NAME_ENTRY_get_object(entry)), ASN1_STRING_type(data), textOf(data)});
    }
    return entries;
}

// What the request must carry for the program's entry texts: prefixes choose the type.
std::vector<SubjectEntry> expectedSubject(const std::vector<std::string>& texts) {
    std::vector<SubjectEntry> entries;
    // Texts come as OID, value, OID, value, and so on; each step reads one pair.
    for (std::size_t i = 0; i < texts.size(); i += 2) {
        std::string value = texts[i + 1];
        int type = V_ASN1_UTF8STRING;
        // rfind from position 0 only matches at the front, so a prefix counts only at the start.
        // 14 and 11 are the lengths of the two prefixes, which are stripped from the expected
        // value.
        if (value.rfind("NUMERICSTRING:", 0) == 0) {
            value.erase(0, 14);
            type = V_ASN1_NUMERICSTRING;
        } else if (value.rfind("UTF8STRING:", 0) == 0) {
            value.erase(0, 11);
        } else if (texts[i] == "2.5.4.6") {
            type = V_ASN1_PRINTABLESTRING;
        } else if (texts[i] == "1.2.840.113549.1.9.1") {
            type = V_ASN1_IA5STRING;
        }
        entries.push_back({texts[i], type, value});
    }
    return entries;
}

// The sample organisation form with the validity set to 11 months.
SubjectForm organisation() {
    SubjectForm f = sampleOrganisation();
    f.validityMonths = 11;
    return f;
}

// The sample entrepreneur form with a Cyrillic street and addSignTool set. The test below expects
// this form's request to carry three extensions, the last one being the signing tool.
SubjectForm soleProprietor() {
    SubjectForm f = sampleEntrepreneur();
    f.street = "ул. Баумана, д. 1";
    f.addSignTool = true;
    return f;
}

class SoftTokenRequest : public SoftTokenTest {
protected:
    // Every test starts with a logged-in session and a fresh pair labelled request-key. A failed
    // login stops the test before the pair is made.
    void SetUp() override {
        SoftTokenTest::SetUp();
        session = openSession();
        ASSERT_EQ(login(session), CKR_OK);
        std::tie(publicKey, privateKey) = generatePair(session, "request-key");
    }

    // Wraps C_EX_CreateCSR. TextArray turns the string vectors into pointer arrays. A signer of 0
    // means the fixture's own private key, so tests can pass another handle to check mismatches.
    // The return code is passed through unchanged, and out is written only on success.
    CK_RV create(const std::vector<std::string>& subject,
                 const std::vector<std::string>& extensions, Bytes& out,
                 CK_OBJECT_HANDLE signer = 0, const std::vector<std::string>& attributes = {}) {
        TextArray subjectTexts(subject);
        TextArray attributeTexts(attributes);
        TextArray extensionTexts(extensions);
        CK_BYTE_PTR request = nullptr;
        CK_ULONG length = 0;
        const CK_RV rv = p11.extended()->C_EX_CreateCSR(
            session, publicKey, subjectTexts.pointers.data(), subjectTexts.pointers.size(),
            &request, &length, signer == 0 ? privateKey : signer, attributeTexts.pointers.data(),
            attributeTexts.pointers.size(), extensionTexts.pointers.data(),
            extensionTexts.pointers.size());
        // The token owns the buffer until it is freed, so the bytes are copied first and then
        // freed once. A second free of the same pointer must be refused with CKR_ARGUMENTS_BAD.
        if (rv == CKR_OK) {
            out.assign(request, request + length);
            EXPECT_EQ(p11.extended()->C_EX_FreeBuffer(request), CKR_OK);
            EXPECT_EQ(p11.extended()->C_EX_FreeBuffer(request), CKR_ARGUMENTS_BAD);
        } else {
            // A failed call must leave the output pointer null rather than handing back a partial
            // buffer.
            EXPECT_EQ(request, nullptr);
        }
        return rv;
    }

    // The peer check: OpenSSL with the GOST engine verifies the request's signature.
    void expectOpenSslVerifies(const Bytes& der) {
        // The DER goes to a file in a temporary folder because openssl req reads its input from a
        // file. Both the exit code and the "verify OK" text must appear, and the tool's output is
        // printed on failure.
        TempDir temp;
        const std::string file = (temp.path() / "request.der").string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(der.data()),
                   static_cast<std::streamsize>(der.size()));
        const ProcessResult result = runProcess({"openssl", "req", "-engine", "gost", "-inform",
                                                 "DER", "-in", file, "-verify", "-noout"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("verify OK"), std::string::npos) << result.output;
    }

    X509ReqOwner parse(const Bytes& der) {
        const unsigned char* in = der.data();
        // d2i advances the pointer past the bytes it decoded, so checking that it reaches the end
        // catches trailing bytes after the request.
        X509ReqOwner request(d2i_X509_REQ(nullptr, &in, static_cast<long>(der.size())));
        EXPECT_NE(request, nullptr);
        EXPECT_EQ(in, der.data() + der.size());
        return request;
    }

    // Handles set in SetUp and shared by create and the tests.
    CK_SESSION_HANDLE session = 0;
    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
};

TEST_F(SoftTokenRequest, OrganisationRequestCarriesTheSubjectAndExtensionsAsGiven) {
    const SubjectForm form = organisation();
    const std::vector<std::string> subject = buildSubjectEntries(form);
    const std::vector<std::string> extensions = buildExtensionEntries(form);
    Bytes der;
    ASSERT_EQ(create(subject, extensions, der), CKR_OK);
    expectOpenSslVerifies(der);
    const X509ReqOwner request = parse(der);
    ASSERT_NE(request, nullptr);

    // A version field of 0 is how PKCS#10 version 1 is encoded.
    EXPECT_EQ(X509_REQ_get_version(request.get()), 0);
    // The whole subject must match the texts in order and type. The finds below fix a few literal
    // values, so the check does not rest only on expectedSubject, which reads the same texts.
    EXPECT_EQ(subjectOf(request.get()), expectedSubject(subject));
    const std::vector<SubjectEntry> entries = subjectOf(request.get());
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        SubjectEntry{"1.2.643.3.131.1.1", V_ASN1_NUMERICSTRING, "007707083893"}),
              entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        SubjectEntry{"2.5.4.3", V_ASN1_UTF8STRING, "ООО «Ромашка»"}),
              entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        SubjectEntry{"2.5.4.6", V_ASN1_PRINTABLESTRING, "RU"}),
              entries.end());

    // The public key in the request is the pair's: its point is the key's CKA_VALUE.
    X509_PUBKEY* spki = X509_REQ_get_X509_PUBKEY(request.get());
    const unsigned char* bits = nullptr;
    int bitsLength = 0;
    X509_ALGOR* algorithm = nullptr;
    // X509_PUBKEY_get0_param gives pointers into the request itself, so nothing here is freed.
    ASSERT_EQ(X509_PUBKEY_get0_param(nullptr, &bits, &bitsLength, &algorithm, spki), 1);
    EXPECT_EQ(oidOf(algorithm->algorithm), "1.2.643.2.2.19");
    const Bytes bitString(bits, bits + bitsLength);
    // Of the 66 bytes in the bit string, the first 2 are skipped and the other 64 must equal the
    // fixture public key's CKA_VALUE.
    ASSERT_EQ(bitString.size(), 66u);
    EXPECT_EQ(Bytes(bitString.begin() + 2, bitString.end()),
              attribute(session, publicKey, CKA_VALUE));

    const X509_ALGOR* signatureAlgorithm = nullptr;
    // Only the algorithm is asked for; passing null skips the signature bytes.
    X509_REQ_get0_signature(request.get(), nullptr, &signatureAlgorithm);
    EXPECT_EQ(oidOf(signatureAlgorithm->algorithm), "1.2.643.2.2.3");

    // X509_REQ_get_extensions returns a new stack, freed with its entries at the end of the test.
    // The position of each extension in it is checked.
    STACK_OF(X509_EXTENSION)* found = X509_REQ_get_extensions(request.get());
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(sk_X509_EXTENSION_num(found), 2);
    X509_EXTENSION* keyUsage = sk_X509_EXTENSION_value(found, 0);
    EXPECT_EQ(oidOf(X509_EXTENSION_get_object(keyUsage)), "2.5.29.15");
    // This extension is compared as its exact four DER bytes, so both the bits set and their
    // encoding are fixed.
    EXPECT_EQ(textOf(X509_EXTENSION_get_data(keyUsage)), std::string("\x03\x02\x04\xf0", 4));
    X509_EXTENSION* usages = sk_X509_EXTENSION_value(found, 1);
    EXPECT_EQ(oidOf(X509_EXTENSION_get_object(usages)), "2.5.29.37");
    // The extended key usage is decoded into its list of OIDs and joined with a comma and a space,
    // the form extendedKeyUsageList gives for this form. Both this list and the extension stack
    // are freed by hand.
    auto* list = static_cast<EXTENDED_KEY_USAGE*>(X509V3_EXT_d2i(usages));
    ASSERT_NE(list, nullptr);
    std::string joined;
    for (int i = 0; i < sk_ASN1_OBJECT_num(list); ++i) {
        joined += (i == 0 ? "" : ", ") + oidOf(sk_ASN1_OBJECT_value(list, i));
    }
    EXPECT_EQ(joined, extendedKeyUsageList(form));
    sk_ASN1_OBJECT_pop_free(list, ASN1_OBJECT_free);
    sk_X509_EXTENSION_pop_free(found, X509_EXTENSION_free);
}

TEST_F(SoftTokenRequest, SoleProprietorRequestCarriesTheSigningToolAsUtf8String) {
    const SubjectForm form = soleProprietor();
    const std::vector<std::string> subject = buildSubjectEntries(form);
    Bytes der;
    ASSERT_EQ(create(subject, buildExtensionEntries(form), der), CKR_OK);
    expectOpenSslVerifies(der);
    const X509ReqOwner request = parse(der);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(subjectOf(request.get()), expectedSubject(subject));
    const std::vector<SubjectEntry> entries = subjectOf(request.get());
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        SubjectEntry{"1.2.643.100.5", V_ASN1_NUMERICSTRING, "304500116000157"}),
              entries.end());

    STACK_OF(X509_EXTENSION)* found = X509_REQ_get_extensions(request.get());
    ASSERT_NE(found, nullptr);
    // Three extensions here, and the one at index 2 is the signing tool.
    ASSERT_EQ(sk_X509_EXTENSION_num(found), 3);
    X509_EXTENSION* tool = sk_X509_EXTENSION_value(found, 2);
    EXPECT_EQ(oidOf(X509_EXTENSION_get_object(tool)), "1.2.643.100.111");
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(tool);
    const unsigned char* in = ASN1_STRING_get0_data(value);
    // The extension value is itself DER: it must decode as a UTF8String, not another string type,
    // and the decoded text is freed after the check.
    ASN1_UTF8STRING* text = d2i_ASN1_UTF8STRING(nullptr, &in, ASN1_STRING_length(value));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(textOf(text), "СКЗИ \"Токен ЭП 2.0\"");
    ASN1_UTF8STRING_free(text);
    sk_X509_EXTENSION_pop_free(found, X509_EXTENSION_free);
}

TEST_F(SoftTokenRequest, TextsThatCannotBeEncodedAreRefusedNotWrittenBroken) {
    const std::vector<std::string> keyUsage = {"keyUsage", "digitalSignature"};
    struct Case {
        const char* what;
        std::vector<std::string> subject;
        std::vector<std::string> extensions;
    };
    // Each case must fail with CKR_ARGUMENTS_BAD rather than produce a request. The cases cover
    // subject and extension texts, OID syntax, string types, an unpaired last text and a repeated
    // extension.
    const std::vector<Case> cases = {
        {"letter in a NumericString", {"1.2.643.100.3", "NUMERICSTRING:1122334459A"}, keyUsage},
        {"odd number of subject texts", {"2.5.4.3"}, keyUsage},
        {"attribute name instead of OID", {"CN", "UTF8STRING:Name"}, keyUsage},
        {"Cyrillic country", {"2.5.4.6", "РФ"}, keyUsage},
        {"Cyrillic e-mail without prefix", {"1.2.840.113549.1.9.1", "почта@пример.рф"}, keyUsage},
        {"broken UTF-8", {"2.5.4.3", "UTF8STRING:\xd0"}, keyUsage},
        {"empty value", {"2.5.4.3", "UTF8STRING:"}, keyUsage},
        {"unknown extension name", {"2.5.4.3", "A"}, {"basicConstraints", "CA:FALSE"}},
        {"unknown key usage", {"2.5.4.3", "A"}, {"keyUsage", "digitalSignature,signEverything"}},
        {"usage name instead of OID", {"2.5.4.3", "A"}, {"extendedKeyUsage", "serverAuth"}},
        {"OID extension in another notation", {"2.5.4.3", "A"}, {"1.2.643.100.111", "Токен"}},
        {"repeated extension", {"2.5.4.3", "A"}, {"keyUsage", "cRLSign", "keyUsage", "cRLSign"}},
        {"odd number of extension texts", {"2.5.4.3", "A"}, {"keyUsage"}},
    };
    for (const Case& c : cases) {
        Bytes der;
        // The case's label is printed on failure, so one failing case can be told from another.
        EXPECT_EQ(create(c.subject, c.extensions, der), CKR_ARGUMENTS_BAD) << c.what;
    }
    // NumericString takes digits and blanks.
    Bytes der;
    // The same OID with blanks between digits is accepted, which shows the first case fails on the
    // letter alone.
    EXPECT_EQ(create({"1.2.643.100.3", "NUMERICSTRING:112 233 445 95"}, keyUsage, der), CKR_OK);
}

TEST_F(SoftTokenRequest, FurtherAttributesGoInAsUtf8Strings) {
    Bytes der;
    // Attributes use the same OID and value pairs as the subject, here with no extensions.
    ASSERT_EQ(create({"2.5.4.3", "A"}, {}, der, 0, {"1.2.840.113549.1.9.2", "КПП=773601001"}),
              CKR_OK);
    expectOpenSslVerifies(der);
    const X509ReqOwner request = parse(der);
    ASSERT_NE(request, nullptr);
    // Looks up the attribute by OpenSSL's NID from the start (-1) and reads its first value, which
    // must be a UTF8String with the text unchanged.
    const int index = X509_REQ_get_attr_by_NID(request.get(), NID_pkcs9_unstructuredName, -1);
    ASSERT_GE(index, 0);
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(X509_REQ_get_attr(request.get(), index), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, V_ASN1_UTF8STRING);
    EXPECT_EQ(textOf(value->value.utf8string), "КПП=773601001");
    // A lone OID without a value, and a name in place of an OID, are refused just like the subject
    // cases.
    EXPECT_EQ(create({"2.5.4.3", "A"}, {}, der, 0, {"1.2.840.113549.1.9.2"}), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(create({"2.5.4.3", "A"}, {}, der, 0, {"unstructuredName", "x"}), CKR_ARGUMENTS_BAD);
}

TEST_F(SoftTokenRequest, RequestNeedsALoggedInUserAndTheMatchingPair) {
    // A second pair on the same session gives handles that belong to another key.
    const auto [otherPublic, otherPrivate] = generatePair(session, "other-key");
    Bytes der;
    // The other pair's private key as signer is refused as an invalid handle, and its public key
    // as an inconsistent type. After logout, even the fixture's own pair is refused.
    EXPECT_EQ(create({"2.5.4.3", "A"}, {}, der, otherPrivate), CKR_KEY_HANDLE_INVALID);
    EXPECT_EQ(create({"2.5.4.3", "A"}, {}, der, otherPublic), CKR_KEY_TYPE_INCONSISTENT);
    ASSERT_EQ(p11->C_Logout(session), CKR_OK);
    EXPECT_EQ(create({"2.5.4.3", "A"}, {}, der), CKR_USER_NOT_LOGGED_IN);
}

} // namespace
} // namespace orvane::test
