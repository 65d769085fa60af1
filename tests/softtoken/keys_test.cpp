#include "tests/softtoken/softtoken_test_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <fstream>

namespace orvane::test {
namespace {

const Bytes hashParams{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1E, 0x01};

TEST_F(SoftTokenTest, GeneratedPairCarriesTheTokenDefaults) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    const auto [publicKey, privateKey] = generatePair(session, "2512121200-7707083893");
    const Bytes yes{CK_TRUE};
    const Bytes no{CK_FALSE};
    struct Expected {
        CK_OBJECT_HANDLE object;
        CK_ATTRIBUTE_TYPE type;
        Bytes value;
    };
    const std::vector<Expected> expected = {
        {publicKey, CKA_CLASS, ulongBytes(CKO_PUBLIC_KEY)},
        {publicKey, CKA_KEY_TYPE, ulongBytes(CKK_GOSTR3410)},
        {publicKey, CKA_TOKEN, yes},
        {publicKey, CKA_PRIVATE, no},
        {publicKey, CKA_LABEL, bytesOf("2512121200-7707083893")},
        {publicKey, CKA_ID, bytesOf("2512121200-7707083893")},
        {publicKey, CKA_GOSTR3410_PARAMS, paramsetA},
        {publicKey, CKA_GOSTR3411_PARAMS, hashParams},
        {publicKey, CKA_VERIFY, yes},
        {publicKey, CKA_LOCAL, yes},
        {privateKey, CKA_CLASS, ulongBytes(CKO_PRIVATE_KEY)},
        {privateKey, CKA_KEY_TYPE, ulongBytes(CKK_GOSTR3410)},
        {privateKey, CKA_TOKEN, yes},
        {privateKey, CKA_PRIVATE, yes},
        {privateKey, CKA_SENSITIVE, yes},
        {privateKey, CKA_EXTRACTABLE, no},
        {privateKey, CKA_ALWAYS_SENSITIVE, yes},
        {privateKey, CKA_NEVER_EXTRACTABLE, yes},
        {privateKey, CKA_SIGN, yes},
        {privateKey, CKA_LABEL, bytesOf("2512121200-7707083893")},
        {privateKey, CKA_GOSTR3410_PARAMS, paramsetA},
        {privateKey, CKA_GOSTR3411_PARAMS, hashParams},
        {privateKey, CKA_KEY_GEN_MECHANISM, ulongBytes(CKM_GOSTR3410_KEY_PAIR_GEN)},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(attribute(session, e.object, e.type), e.value)
            << "object " << e.object << " attribute 0x" << std::hex << e.type;
    }
    EXPECT_EQ(attribute(session, publicKey, CKA_VALUE).size(), 64u);

    // Kept on the token: both come back after a restart, the private one only after login.
    restart();
    const CK_SESSION_HANDLE again = openSession();
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    EXPECT_TRUE(find(again, {{CKA_CLASS, &privateClass, sizeof privateClass}}).empty());
    ASSERT_EQ(login(again), CKR_OK);
    EXPECT_EQ(find(again, {{CKA_CLASS, &privateClass, sizeof privateClass}}),
              std::vector<CK_OBJECT_HANDLE>{privateKey});
}

TEST_F(SoftTokenTest, GenerationRefusesWhatATokenCannotDo) {
    const CK_SESSION_HANDLE session = openSession();
    CK_MECHANISM mechanism{CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
    CK_MECHANISM wrongMechanism{CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    Bytes params = paramsetA;
    Bytes unknownParams{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x09};
    CK_BBOOL yes = CK_TRUE;
    CK_OBJECT_CLASS secretClass = CKO_SECRET_KEY;
    struct Case {
        const char* what;
        CK_MECHANISM* mechanism;
        std::vector<CK_ATTRIBUTE> publicTemplate;
        std::vector<CK_ATTRIBUTE> privateTemplate;
        CK_RV rv;
    };
    std::vector<Case> cases = {
        {"wrong mechanism",
         &wrongMechanism,
         {{CKA_GOSTR3410_PARAMS, params.data(), 9}},
         {},
         CKR_MECHANISM_INVALID},
        {"no parameter set", &mechanism, {}, {}, CKR_TEMPLATE_INCOMPLETE},
        {"unknown parameter set",
         &mechanism,
         {{CKA_GOSTR3410_PARAMS, unknownParams.data(), 9}},
         {},
         CKR_ATTRIBUTE_VALUE_INVALID},
        {"extractable private key",
         &mechanism,
         {{CKA_GOSTR3410_PARAMS, params.data(), 9}},
         {{CKA_EXTRACTABLE, &yes, 1}},
         CKR_ATTRIBUTE_VALUE_INVALID},
        {"class that is no key pair",
         &mechanism,
         {{CKA_GOSTR3410_PARAMS, params.data(), 9}, {CKA_CLASS, &secretClass, sizeof secretClass}},
         {},
         CKR_TEMPLATE_INCONSISTENT},
        {"not logged in",
         &mechanism,
         {{CKA_GOSTR3410_PARAMS, params.data(), 9}},
         {},
         CKR_USER_NOT_LOGGED_IN},
    };
    ASSERT_EQ(login(session), CKR_OK);
    for (Case& c : cases) {
        if (c.rv == CKR_USER_NOT_LOGGED_IN) {
            ASSERT_EQ(p11->C_Logout(session), CKR_OK);
        }
        CK_OBJECT_HANDLE publicKey = 0;
        CK_OBJECT_HANDLE privateKey = 0;
        EXPECT_EQ(p11->C_GenerateKeyPair(session, c.mechanism, c.publicTemplate.data(),
                                         c.publicTemplate.size(), c.privateTemplate.data(),
                                         c.privateTemplate.size(), &publicKey, &privateKey),
                  c.rv)
            << c.what;
    }
    ASSERT_EQ(login(session), CKR_OK);
    EXPECT_TRUE(find(session, {}).empty());
}

TEST_F(SoftTokenTest, EveryKnownParameterSetMakesKeysThatSign) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    // CryptoPro A, B, C, XchA, XchB: the last byte of the OID 1.2.643.2.2.35.x or 36.x.
    const std::vector<std::pair<unsigned char, unsigned char>> sets = {
        {0x23, 0x01}, {0x23, 0x02}, {0x23, 0x03}, {0x24, 0x00}, {0x24, 0x01}};
    CK_MECHANISM generate{CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
    CK_MECHANISM sign{CKM_GOSTR3410_WITH_GOSTR3411, nullptr, 0};
    Bytes message = bytesOf("signed with every parameter set");
    for (const auto& [arc, last] : sets) {
        Bytes params{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, arc, last};
        CK_ATTRIBUTE publicTemplate[] = {{CKA_GOSTR3410_PARAMS, params.data(), params.size()}};
        CK_OBJECT_HANDLE publicKey = 0;
        CK_OBJECT_HANDLE privateKey = 0;
        ASSERT_EQ(p11->C_GenerateKeyPair(session, &generate, publicTemplate, 1, nullptr, 0,
                                         &publicKey, &privateKey),
                  CKR_OK);
        EXPECT_EQ(attribute(session, privateKey, CKA_GOSTR3410_PARAMS), params);
        Bytes signature(64);
        CK_ULONG length = signature.size();
        ASSERT_EQ(p11->C_SignInit(session, &sign, privateKey), CKR_OK);
        ASSERT_EQ(p11->C_Sign(session, message.data(), message.size(), signature.data(), &length),
                  CKR_OK);
        ASSERT_EQ(p11->C_VerifyInit(session, &sign, publicKey), CKR_OK);
        EXPECT_EQ(p11->C_Verify(session, message.data(), message.size(), signature.data(), length),
                  CKR_OK)
            << int(arc) << "." << int(last);
    }
}

TEST_F(SoftTokenTest, SignaturesVerifyAndFollowTheBufferRules) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    const auto [publicKey, privateKey] = generatePair(session, "signer");
    const Bytes hash(32, 0xA5);
    CK_MECHANISM raw{CKM_GOSTR3410, nullptr, 0};

    ASSERT_EQ(p11->C_SignInit(session, &raw, privateKey), CKR_OK);
    EXPECT_EQ(p11->C_SignInit(session, &raw, privateKey), CKR_OPERATION_ACTIVE);
    CK_ULONG length = 0;
    ASSERT_EQ(
        p11->C_Sign(session, const_cast<CK_BYTE_PTR>(hash.data()), hash.size(), nullptr, &length),
        CKR_OK);
    EXPECT_EQ(length, 64u);
    Bytes signature(64);
    length = 10;
    EXPECT_EQ(p11->C_Sign(session, const_cast<CK_BYTE_PTR>(hash.data()), hash.size(),
                          signature.data(), &length),
              CKR_BUFFER_TOO_SMALL);
    length = signature.size();
    ASSERT_EQ(p11->C_Sign(session, const_cast<CK_BYTE_PTR>(hash.data()), hash.size(),
                          signature.data(), &length),
              CKR_OK);

    ASSERT_EQ(p11->C_VerifyInit(session, &raw, publicKey), CKR_OK);
    EXPECT_EQ(p11->C_Verify(session, const_cast<CK_BYTE_PTR>(hash.data()), hash.size(),
                            signature.data(), signature.size()),
              CKR_OK);
    Bytes broken = signature;
    broken[5] ^= 0x01;
    ASSERT_EQ(p11->C_VerifyInit(session, &raw, publicKey), CKR_OK);
    EXPECT_EQ(p11->C_Verify(session, const_cast<CK_BYTE_PTR>(hash.data()), hash.size(),
                            broken.data(), broken.size()),
              CKR_SIGNATURE_INVALID);
    ASSERT_EQ(p11->C_SignInit(session, &raw, privateKey), CKR_OK);
    length = signature.size();
    EXPECT_EQ(
        p11->C_Sign(session, const_cast<CK_BYTE_PTR>(hash.data()), 31, signature.data(), &length),
        CKR_DATA_LEN_RANGE);
    EXPECT_EQ(p11->C_SignInit(session, &raw, publicKey), CKR_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(p11->C_SignInit(session, &raw, 0xdead), CKR_KEY_HANDLE_INVALID);

    // With the hash: one part or many give signatures the other way verifies.
    CK_MECHANISM hashed{CKM_GOSTR3410_WITH_GOSTR3411, nullptr, 0};
    Bytes message = bytesOf("a message longer than one hash block, to be hashed on the token");
    ASSERT_EQ(p11->C_SignInit(session, &hashed, privateKey), CKR_OK);
    ASSERT_EQ(p11->C_SignUpdate(session, message.data(), 10), CKR_OK);
    ASSERT_EQ(p11->C_SignUpdate(session, message.data() + 10, message.size() - 10), CKR_OK);
    length = signature.size();
    ASSERT_EQ(p11->C_SignFinal(session, signature.data(), &length), CKR_OK);
    ASSERT_EQ(p11->C_VerifyInit(session, &hashed, publicKey), CKR_OK);
    EXPECT_EQ(p11->C_Verify(session, message.data(), message.size(), signature.data(), length),
              CKR_OK);
    ASSERT_EQ(p11->C_VerifyInit(session, &hashed, publicKey), CKR_OK);
    EXPECT_EQ(p11->C_Verify(session, message.data(), message.size() - 1, signature.data(), length),
              CKR_SIGNATURE_INVALID);

    // The private key is out of reach once the user has logged out.
    ASSERT_EQ(p11->C_Logout(session), CKR_OK);
    EXPECT_EQ(p11->C_SignInit(session, &raw, privateKey), CKR_KEY_HANDLE_INVALID);
}

TEST_F(SoftTokenTest, DigestAgreesWithOpenSslGostEngine) {
    const CK_SESSION_HANDLE session = openSession(CKF_SERIAL_SESSION);
    Bytes message = bytesOf("The quick brown fox jumps over the lazy dog");
    CK_MECHANISM mechanism{CKM_GOSTR3411, nullptr, 0};
    ASSERT_EQ(p11->C_DigestInit(session, &mechanism), CKR_OK);
    Bytes digest(32);
    CK_ULONG length = digest.size();
    ASSERT_EQ(p11->C_Digest(session, message.data(), message.size(), digest.data(), &length),
              CKR_OK);
    ASSERT_EQ(length, 32u);

    TempDir temp;
    const std::string file = (temp.path() / "message").string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(message.data()),
               static_cast<std::streamsize>(message.size()));
    const ProcessResult peer =
        runProcess({"openssl", "dgst", "-engine", "gost", "-md_gost94", "-r", file});
    ASSERT_EQ(peer.exitCode, 0) << peer.output;
    std::string hex;
    for (unsigned char byte : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    EXPECT_NE(peer.output.find(hex + " *" + file), std::string::npos) << peer.output;

    CK_MECHANISM other{CKM_SHA256, nullptr, 0};
    EXPECT_EQ(p11->C_DigestInit(session, &other), CKR_MECHANISM_INVALID);
}

} // namespace
} // namespace orvane::test
