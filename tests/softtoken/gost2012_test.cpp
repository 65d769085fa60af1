// GOST R 34.10-2012 keys of 256 and 512 bits: made on the token, signing with Streebog, and
// checked by OpenSSL's GOST engine as a peer.
#include "tests/softtoken/softtoken_test_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"

#include <fstream>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11x.h>

namespace orvane::test {
namespace {

// DER OIDs: TC26 parameter sets A of 256 and 512 bits, and the Streebog hashes.
const Bytes tc26A256{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x01};
const Bytes tc26A512{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x01};
const Bytes streebog256{0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x02};
const Bytes streebog512{0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x03};

// One GOST 2012 key size as the tests need it. It holds the generation mechanism and key type, the
// parameter set and the hash parameters the token should report, the raw and hashing sign
// mechanisms, and the openssl digest option and signature OID expected in the request.
struct Gost2012 {
    const char* name;
    CK_MECHANISM_TYPE keyGen;
    CK_KEY_TYPE keyType;
    Bytes paramset;
    Bytes hashParams;
    CK_MECHANISM_TYPE raw;
    CK_MECHANISM_TYPE withHash;
    std::size_t size; // of the hash; signatures and points are twice that
    const char* opensslDigest;
    const char* requestSignatureOid;
};

// Two entries, 256 then 512; the tests also index them as kinds[0] and kinds[1].
const std::vector<Gost2012> kinds{
    {"256", CKM_GOSTR3410_KEY_PAIR_GEN, CKK_GOSTR3410, tc26A256, streebog256, CKM_GOSTR3410,
     CKM_GOSTR3410_WITH_GOSTR3411_2012_256, 32, "-md_gost12_256", "1.2.643.7.1.1.3.2"},
    {"512", CKM_GOSTR3410_512_KEY_PAIR_GEN, CKK_GOSTR3410_512, tc26A512, streebog512,
     CKM_GOSTR3410_512, CKM_GOSTR3410_WITH_GOSTR3411_2012_512, 64, "-md_gost12_512",
     "1.2.643.7.1.1.3.3"},
};

class SoftTokenGost2012 : public SoftTokenTest {
protected:
    void SetUp() override {
        SoftTokenTest::SetUp();
        session = openSession();
        ASSERT_EQ(login(session), CKR_OK);
    }

    // A pair on the token; the hash parameters are left to the token's default.
    std::pair<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE> generate(const Gost2012& kind) {
        CK_BBOOL yes = CK_TRUE;
        // Copied because the attribute needs a non-const pointer, while kind is const.
        Bytes params = kind.paramset;
        CK_ATTRIBUTE publicTemplate[] = {{CKA_TOKEN, &yes, 1},
                                         {CKA_GOSTR3410_PARAMS, params.data(), params.size()}};
        // Both halves are token objects; only the public template names the parameter set.
        CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, 1}};
        CK_MECHANISM mechanism{kind.keyGen, nullptr, 0};
        CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
        CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
        // Failures are tagged with the size name.
        EXPECT_EQ(p11->C_GenerateKeyPair(session, &mechanism, publicTemplate, 2, privateTemplate, 1,
                                         &publicKey, &privateKey),
                  CKR_OK)
            << kind.name;
        return {publicKey, privateKey};
    }

    // The usual two-call pattern: a null buffer asks for the length, the second call fills the
    // buffer, and the vector is cut to the length written.
    Bytes sign(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key, Bytes data) {
        CK_MECHANISM mechanism{type, nullptr, 0};
        EXPECT_EQ(p11->C_SignInit(session, &mechanism, key), CKR_OK);
        CK_ULONG length = 0;
        EXPECT_EQ(p11->C_Sign(session, data.data(), data.size(), nullptr, &length), CKR_OK);
        Bytes signature(length);
        EXPECT_EQ(p11->C_Sign(session, data.data(), data.size(), signature.data(), &length),
                  CKR_OK);
        signature.resize(length);
        return signature;
    }

    // Returns the first failing code, so tests can tell a refused init from a bad signature.
    CK_RV verify(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key, Bytes data, Bytes signature) {
        CK_MECHANISM mechanism{type, nullptr, 0};
        const CK_RV rv = p11->C_VerifyInit(session, &mechanism, key);
        if (rv != CKR_OK) {
            return rv;
        }
        return p11->C_Verify(session, data.data(), data.size(), signature.data(), signature.size());
    }

    // A request with a single subject entry, made through the shared createRequest helper.
    Bytes request(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey) {
        Bytes der;
        EXPECT_EQ(createRequest(session, publicKey, privateKey, {"2.5.4.3", "Test"}, der), CKR_OK);
        return der;
    }

    CK_SESSION_HANDLE session = 0;
};

// Writes the bytes unchanged for openssl commands that read files.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TEST_F(SoftTokenGost2012, PairsSignWithStreebogAndTheGostEngineAgrees) {
    for (const Gost2012& kind : kinds) {
        // Tags every failure in this loop with the size name.
        SCOPED_TRACE(kind.name);
        const auto [publicKey, privateKey] = generate(kind);
        EXPECT_EQ(attribute(session, publicKey, CKA_KEY_TYPE), ulongBytes(kind.keyType));
        // No hash parameters were given at generation, so these are the token's default and must
        // match the size's Streebog entry.
        EXPECT_EQ(attribute(session, privateKey, CKA_GOSTR3411_PARAMS), kind.hashParams);
        EXPECT_EQ(attribute(session, privateKey, CKA_KEY_GEN_MECHANISM), ulongBytes(kind.keyGen));
        // The point is twice the hash size: 64 bytes for 256, 128 for 512.
        EXPECT_EQ(attribute(session, publicKey, CKA_VALUE).size(), 2 * kind.size);

        // The request is signed with the algorithm of the key and verifies in OpenSSL.
        TempDir temp;
        const std::string folder = temp.path().string();
        const Bytes der = request(publicKey, privateKey);
        writeFile(folder + "/request.der", der);
        const unsigned char* in = der.data();
        // Only the signature algorithm is read here; the verification is left to openssl below.
        X509_REQ* parsed = d2i_X509_REQ(nullptr, &in, static_cast<long>(der.size()));
        ASSERT_NE(parsed, nullptr);
        const X509_ALGOR* algorithm = nullptr;
        X509_REQ_get0_signature(parsed, nullptr, &algorithm);
        const ASN1_OBJECT* oid = nullptr;
        X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
        char text[64] = {};
        OBJ_obj2txt(text, sizeof text, oid, 1);
        EXPECT_STREQ(text, kind.requestSignatureOid);
        X509_REQ_free(parsed);
        // Besides verifying, the command writes the request's public key to public.pem. The dgst
        // check below uses that file, so the token's signature is tested against the key taken
        // from the request.
        const ProcessResult checked = runProcess(
            {"openssl", "req", "-engine", "gost", "-inform", "DER", "-in", folder + "/request.der",
             "-verify", "-noout", "-pubkey", "-out", folder + "/public.pem"});
        ASSERT_EQ(checked.exitCode, 0) << checked.output;
        EXPECT_NE(checked.output.find("verify OK"), std::string::npos) << checked.output;

        // C_Sign with the hash: OpenSSL verifies it with the public key from the request.
        const Bytes data = bytesOf("The data to be signed, of no particular length.");
        const Bytes signature = sign(kind.withHash, privateKey, data);
        // Twice the hash size: 64 bytes for 256, 128 for 512.
        ASSERT_EQ(signature.size(), 2 * kind.size);
        writeFile(folder + "/data", data);
        writeFile(folder + "/signature", signature);
        const ProcessResult peer = runProcess(
            {"openssl", "dgst", "-engine", "gost", kind.opensslDigest, "-verify",
             folder + "/public.pem", "-signature", folder + "/signature", folder + "/data"});
        EXPECT_EQ(peer.exitCode, 0) << peer.output;
        EXPECT_NE(peer.output.find("Verified OK"), std::string::npos) << peer.output;

        // The raw mechanism over OpenSSL's Streebog of the data gives what verifies as the
        // combined one; a changed byte does not.
        const ProcessResult hashed =
            runProcess({"openssl", "dgst", "-engine", "gost", kind.opensslDigest, "-binary", "-out",
                        folder + "/hash", folder + "/data"});
        ASSERT_EQ(hashed.exitCode, 0) << hashed.output;
        // The hash file is binary; it is read as a string and copied byte for byte.
        const std::string hashText = readFile(folder + "/hash");
        const Bytes hash(hashText.begin(), hashText.end());
        ASSERT_EQ(hash.size(), kind.size);
        const Bytes rawSignature = sign(kind.raw, privateKey, hash);
        // The two mechanisms must agree both ways. A raw signature over openssl's hash verifies as
        // the combined one over the data, and the combined signature verifies raw over the hash.
        EXPECT_EQ(verify(kind.withHash, publicKey, data, rawSignature), CKR_OK);
        EXPECT_EQ(verify(kind.raw, publicKey, hash, signature), CKR_OK);
        Bytes changed = data;
        // Flipping the lowest bit of the first byte must make the same signature invalid.
        changed[0] ^= 1;
        EXPECT_EQ(verify(kind.withHash, publicKey, changed, signature), CKR_SIGNATURE_INVALID);
    }
}

TEST_F(SoftTokenGost2012, KeysSignOnlyWithTheirOwnHash) {
    const auto [public256, private256] = generate(kinds[0]);
    const auto [public512, private512] = generate(kinds[1]);
    // The third pair comes from the shared helper under the label gost-2001.
    const auto [public2001, private2001] = generatePair(session, "gost-2001");
    struct Case {
        CK_MECHANISM_TYPE mechanism;
        CK_OBJECT_HANDLE key;
        CK_RV rv;
    };
    // Each case pairs a sign mechanism with a key; only a matching key type and hash size may
    // start. For example, the 2012 256-bit hash with the 512 key is refused.
    const std::vector<Case> cases{
        {CKM_GOSTR3410_WITH_GOSTR3411, private256, CKR_KEY_TYPE_INCONSISTENT},
        {CKM_GOSTR3410_WITH_GOSTR3411_2012_256, private2001, CKR_KEY_TYPE_INCONSISTENT},
        {CKM_GOSTR3410_WITH_GOSTR3411_2012_256, private512, CKR_KEY_TYPE_INCONSISTENT},
        {CKM_GOSTR3410, private512, CKR_KEY_TYPE_INCONSISTENT},
        {CKM_GOSTR3410_512, private256, CKR_KEY_TYPE_INCONSISTENT},
        {CKM_GOSTR3410_WITH_GOSTR3411_2012_512, private512, CKR_OK},
        {CKM_GOSTR3410, private256, CKR_OK},
    };
    for (const Case& c : cases) {
        CK_MECHANISM mechanism{c.mechanism, nullptr, 0};
        EXPECT_EQ(p11->C_SignInit(session, &mechanism, c.key), c.rv)
            << std::hex << c.mechanism << " key " << c.key;
        if (c.rv == CKR_OK) {
            CK_ULONG length = 0;
            // For accepted cases, a null buffer asks for the signature length: 64 bytes for the
            // raw 256 mechanism and 128 for the 512 one.
            EXPECT_EQ(p11->C_SignFinal(session, nullptr, &length), CKR_OK);
            EXPECT_EQ(length, c.mechanism == CKM_GOSTR3410 ? 64u : 128u);
            // Ends the operation: a short buffer is not enough for a signature anyway.
            Bytes none(1);
            CK_ULONG one = 1;
            EXPECT_EQ(p11->C_SignFinal(session, none.data(), &one), CKR_BUFFER_TOO_SMALL);
            // After that, a null length pointer is refused with CKR_ARGUMENTS_BAD.
            EXPECT_EQ(p11->C_SignFinal(session, nullptr, nullptr), CKR_ARGUMENTS_BAD);
        }
    }
    // Parameter sets and hashes that do not belong together are refused at generation.
    CK_BBOOL yes = CK_TRUE;
    struct Refused {
        CK_MECHANISM_TYPE keyGen;
        Bytes paramset;
        Bytes hash;
    };
    // Each entry mixes one size's generation mechanism with the other size's parameter set or
    // hash. An empty hash means the hash attribute is left out of the template.
    const std::vector<Refused> refused{
        {CKM_GOSTR3410_512_KEY_PAIR_GEN, tc26A256, {}},
        {CKM_GOSTR3410_KEY_PAIR_GEN, tc26A512, {}},
        {CKM_GOSTR3410_KEY_PAIR_GEN, tc26A256, streebog512},
        {CKM_GOSTR3410_512_KEY_PAIR_GEN, tc26A512, streebog256},
    };
    // r is taken by value, so the template's data pointers refer to this copy for the call.
    for (Refused r : refused) {
        std::vector<CK_ATTRIBUTE> publicTemplate{
            {CKA_TOKEN, &yes, 1}, {CKA_GOSTR3410_PARAMS, r.paramset.data(), r.paramset.size()}};
        if (!r.hash.empty()) {
            publicTemplate.push_back({CKA_GOSTR3411_PARAMS, r.hash.data(), r.hash.size()});
        }
        CK_MECHANISM mechanism{r.keyGen, nullptr, 0};
        CK_OBJECT_HANDLE publicKey = 0;
        CK_OBJECT_HANDLE privateKey = 0;
        // No private template is passed, and each call must fail with CKR_ATTRIBUTE_VALUE_INVALID.
        EXPECT_EQ(p11->C_GenerateKeyPair(session, &mechanism, publicTemplate.data(),
                                         publicTemplate.size(), nullptr, 0, &publicKey,
                                         &privateKey),
                  CKR_ATTRIBUTE_VALUE_INVALID);
    }
}

} // namespace
} // namespace orvane::test
