// Writing an issued certificate onto the software token: certificates that the test CA issues
// for requests the program made on that token, the object read back, every failure with its
// messages in order and the clean-up calls the module saw.
#include "certservices/certificate_file.h"
#include "core/openssl_owners.h"
#include "roads/install_road.h"
#include "tests/support/process.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_paths.h"
#include "tests/token/made_request.h"
#include "tests/token/token_test_support.h"
#include "token/install_certificate.h"
#include "token/token_session.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::NameEntry;
using test::StringType;

constexpr const char* userPin = "12345678";
constexpr const char* firstKey = "2612122130-7707083893-773601001";
constexpr const char* secondKey = "2612131000-7707083893-773601001";
constexpr const char* thirdKey = "2612140900-7707083893-773601001";
const std::string openCalled = "open: cer (Сертификаты (*.cer) *.cer; Все файлы (*.*) *.*) -> ";

// The ten attributes of a certificate object, as the token gives them back.
struct StoredCertificate {
    CK_OBJECT_CLASS objectClass = 0;
    CK_BBOOL onToken = CK_FALSE;
    CK_BBOOL isPrivate = CK_TRUE;
    CK_CERTIFICATE_TYPE type = 0;
    std::string label, id;
    Bytes issuer, subject, value, serial;
};

// The certificate's serial number as OpenSSL writes it: the DER INTEGER and its hexadecimal.
std::pair<Bytes, std::string> serialOf(const Bytes& certificateDer) {
    const unsigned char* in = certificateDer.data();
    const X509Owner x509(d2i_X509(nullptr, &in, static_cast<long>(certificateDer.size())));
    EXPECT_NE(x509, nullptr);
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x509.get());
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_INTEGER(serial, &der);
    Bytes bytes(der, der + std::max(length, 0));
    OPENSSL_free(der);
    const BignumOwner number(ASN1_INTEGER_to_BN(serial, nullptr));
    char* hex = BN_bn2hex(number.get());
    std::string text(hex);
    OPENSSL_free(hex);
    return {bytes, text};
}

std::optional<std::string> attribute(const CK_FUNCTION_LIST& f, CK_SESSION_HANDLE session,
                                     CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE a = {type, nullptr, 0};
    if (f.C_GetAttributeValue(session, object, &a, 1) != CKR_OK) {
        return std::nullopt;
    }
    std::string value(a.ulValueLen, '\0');
    a.pValue = value.data();
    if (f.C_GetAttributeValue(session, object, &a, 1) != CKR_OK) {
        return std::nullopt;
    }
    return value;
}

test::CertSpec withSubject(std::vector<NameEntry> subject) {
    test::CertSpec spec;
    spec.subject = std::move(subject);
    return spec;
}

std::string lowerHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

Bytes asBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

template <typename T> T asValue(const std::string& bytes) {
    T value{};
    if (bytes.size() == sizeof value) {
        std::memcpy(&value, bytes.data(), sizeof value);
    }
    return value;
}

// Every object of a class on the first token, each as its attributes of interest, read without
// a login: a certificate is a public object.
std::vector<std::vector<std::string>> objectsOf(CK_OBJECT_CLASS objectClass,
                                                const std::vector<CK_ATTRIBUTE_TYPE>& types,
                                                const char* pin = nullptr) {
    std::vector<std::vector<std::string>> objects;
    TokenSession session(SessionCleanup::afterSuccessOnly);
    if (session.start(test::SoftTokenDir::modulePath(), TokenBinding::Tables::standard) ||
        session.openSlot(0, CKF_SERIAL_SESSION)) {
        ADD_FAILURE() << "the token cannot be opened";
        return objects;
    }
    const CK_FUNCTION_LIST& f = session.functions();
    if (pin != nullptr) {
        SecretText secret(pin);
        session.login(secret);
    }
    CK_ATTRIBUTE byClass = {CKA_CLASS, &objectClass, sizeof objectClass};
    f.C_FindObjectsInit(session.handle(), &byClass, 1);
    CK_OBJECT_HANDLE handles[64];
    CK_ULONG count = 0;
    f.C_FindObjects(session.handle(), handles, 64, &count);
    f.C_FindObjectsFinal(session.handle());
    for (CK_ULONG i = 0; i < count; ++i) {
        std::vector<std::string> values;
        for (const CK_ATTRIBUTE_TYPE type : types) {
            values.push_back(attribute(f, session.handle(), handles[i], type).value_or("?"));
        }
        objects.push_back(values);
    }
    return objects;
}

std::vector<StoredCertificate> storedCertificates() {
    std::vector<StoredCertificate> certificates;
    for (const auto& v : objectsOf(
             CKO_CERTIFICATE, {CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_CERTIFICATE_TYPE, CKA_LABEL,
                               CKA_ID, CKA_ISSUER, CKA_SUBJECT, CKA_VALUE, CKA_SERIAL_NUMBER})) {
        certificates.push_back({asValue<CK_OBJECT_CLASS>(v[0]), asValue<CK_BBOOL>(v[1]),
                                asValue<CK_BBOOL>(v[2]), asValue<CK_CERTIFICATE_TYPE>(v[3]), v[4],
                                v[5], asBytes(v[6]), asBytes(v[7]), asBytes(v[8]), asBytes(v[9])});
    }
    return certificates;
}

// The CKA_ID of the public key labelled label.
std::string publicKeyId(const std::string& label) {
    for (const auto& v : objectsOf(CKO_PUBLIC_KEY, {CKA_LABEL, CKA_ID}, userPin)) {
        if (v[0] == label) {
            return v[1];
        }
    }
    return "no such key";
}

// A software token, a CA, the folder for the certificate files and the trace of every call.
class Installation : public ::testing::Test {
protected:
    Installation() : traceFile((files.path() / "trace").string()) {
        token.initToken(0, "Orvane test", userPin, "87654321", "0123456789ABCDEF");
    }

    // A request for a key pair the generator made on the token under keyName.
    Bytes request(const std::string& keyName,
                  KeyAlgorithm algorithm = KeyAlgorithm::gost2001) const {
        SubjectForm form = test::sampleOrganisation();
        form.keyName = keyName;
        form.keyAlgorithm = algorithm;
        return test::generatedRequest(form, test::SoftTokenDir::modulePath(), userPin);
    }

    Bytes issue(const Bytes& requestDer, const test::CertSpec& spec = {}) const {
        auto certificate = ca.signRequest(requestDer, spec);
        EXPECT_TRUE(certificate);
        return certificate.value_or(Bytes{});
    }

    std::string file(const std::string& name, const Bytes& bytes) const {
        const fs::path path = files.path() / name;
        test::writeBytes(path, bytes);
        return path.string();
    }

    bool install(test::ScriptedInteraction& ui, const std::string& faults = "",
                 const std::string& library = test::SoftTokenDir::modulePath()) {
        fs::remove(traceFile);
        const test::ScopedEnv trace("SOFTTOKEN_TRACE", traceFile);
        const test::ScopedEnv fault("SOFTTOKEN_FAULTS", faults);
        return installCertificateOnToken(ui, library);
    }

    // Installs the file with the user's PIN.
    bool installFile(const std::string& path, test::ScriptedInteraction& ui,
                     const std::string& faults = "") {
        ui.answerPin(userPin).answerOpenFile(path);
        return install(ui, faults);
    }

    // The calls after the last one named.
    std::vector<std::string> traceAfter(const std::string& call) const {
        return test::tracedCallsAfter(traceFile, call);
    }

    test::SoftTokenDir token;
    test::TempDir files;
    test::TestCa ca;
    std::string traceFile;
};

TEST_F(Installation, TheCertificateGoesBesideItsKeyWithItsNamesInDer) {
    for (const KeyAlgorithm algorithm : {KeyAlgorithm::gost2001, KeyAlgorithm::gost2012_512}) {
        SCOPED_TRACE(static_cast<int>(algorithm));
        const std::string keyName = algorithm == KeyAlgorithm::gost2001 ? firstKey : secondKey;
        const Bytes certificateDer = issue(request(keyName, algorithm));
        const std::string path = file("issued.cer", certificateDer);
        test::ScriptedInteraction ui;
        EXPECT_TRUE(installFile(path, ui));
        EXPECT_EQ(ui.calls(), (std::vector<std::string>{
                                  "pin -> given", openCalled + path, "wait: show",
                                  "wait: range 1 3", "wait: step-size 1", "wait: position 1",
                                  "wait: step", "wait: step", "wait: close", "notice: Готово."}));
        EXPECT_EQ(traceAfter("C_CreateObject"),
                  (std::vector<std::string>{"C_Logout", "C_CloseSession", "C_Finalize"}));

        const auto certificate = Certificate::fromDer(certificateDer);
        ASSERT_TRUE(certificate);
        const auto stored = storedCertificates();
        ASSERT_FALSE(stored.empty());
        const StoredCertificate& object = stored.back();
        EXPECT_EQ(object.objectClass, CKO_CERTIFICATE);
        EXPECT_EQ(object.onToken, CK_TRUE);
        EXPECT_EQ(object.isPrivate, CK_FALSE);
        EXPECT_EQ(object.type, CKC_X_509);
        EXPECT_EQ(object.label, "Certificate");
        EXPECT_EQ(object.id, keyName);
        EXPECT_EQ(object.id, publicKeyId(keyName));
        EXPECT_EQ(object.subject, certificate->subjectName());
        EXPECT_EQ(object.issuer, certificate->issuerName());
        EXPECT_EQ(object.value, certificateDer);
        EXPECT_EQ(object.serial, serialOf(certificateDer).first);
    }
}

TEST_F(Installation, ARenewedHolderGetsEachCertificateBesideItsOwnKey) {
    const Bytes first = issue(request(firstKey));
    const Bytes second = issue(request(secondKey));
    // A certificate without an INN in its subject is paired by the public key alone.
    const Bytes withoutInn =
        issue(request(thirdKey), withSubject({{"2.5.4.3", "Иванов Иван Иванович"}}));
    struct Case {
        Bytes certificate;
        std::string keyName;
    };
    for (const Case& c :
         {Case{second, secondKey}, Case{first, firstKey}, Case{withoutInn, thirdKey}}) {
        SCOPED_TRACE(c.keyName);
        test::ScriptedInteraction ui;
        EXPECT_TRUE(installFile(file("renewed.cer", c.certificate), ui));
        EXPECT_EQ(ui.notices(), std::vector<std::string>{"Готово."});
        const auto stored = storedCertificates();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back().id, c.keyName);
        EXPECT_EQ(stored.back().value, c.certificate);
    }
}

// A chain file in any order and armour installs the certificate whose key is on the token,
// even where another holder's certificate would be taken for the holder's.
TEST_F(Installation, AChainInstallsTheCertificateOfTheKeyOnTheToken) {
    const Bytes certificate = issue(request(firstKey));
    const Bytes& root = ca.certificate();
    test::TestCa elsewhere;
    test::CertSpec spec;
    spec.subject = {{"2.5.4.3", "Другой владелец"}};
    const Bytes stranger = elsewhere.issue(spec);
    const Bytes pkcs7 = test::pkcs7Of({certificate, root});
    const std::string pkcs7Pem =
        "-----BEGIN PKCS7-----\n" + test::base64Of(pkcs7) + "\n-----END PKCS7-----\n";
    const struct {
        const char* form;
        Bytes bytes;
    } cases[] = {
        {"PKCS#7, the authority last", pkcs7},
        {"PKCS#7, the authority first", test::pkcs7Of({root, certificate})},
        {"PEM PKCS7", asBytes(pkcs7Pem)},
        {"Base64 PKCS#7", asBytes(test::base64Of(pkcs7, 76, "\r\n"))},
        {"PEM chain, the authority last", asBytes(test::pemOf(certificate) + test::pemOf(root))},
        {"another holder's certificate last",
         asBytes(test::pemOf(certificate) + test::pemOf(stranger))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        test::ScriptedInteraction ui;
        EXPECT_TRUE(installFile(file("chain.p7b", c.bytes), ui));
        EXPECT_EQ(ui.notices(), std::vector<std::string>{"Готово."});
        const auto stored = storedCertificates();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back().value, certificate);
        EXPECT_EQ(stored.back().id, firstKey);
    }
    // Pressed again, a second object: the road does not look for one already there.
    EXPECT_EQ(storedCertificates().size(), std::size(cases));

    // A chain without the holder's key is told so.
    test::ScriptedInteraction ui;
    EXPECT_FALSE(
        installFile(file("other.pem", asBytes(test::pemOf(stranger) + test::pemOf(root))), ui));
    EXPECT_EQ(ui.notices(),
              (std::vector<std::string>{"На носителе отсутствует ключ выбранного сертификата.",
                                        "Готово."}));
}

TEST_F(Installation, OtherPkcs11SoftwareReadsTheCertificateAndItsSubject) {
    const Bytes issued = issue(request(firstKey));
    const std::string path = file("issued.cer", issued);
    test::ScriptedInteraction ui;
    ASSERT_TRUE(installFile(path, ui));
    const test::ProcessResult listed =
        test::runProcess({"pkcs11-tool", "--module", test::SoftTokenDir::modulePath(),
                          "--list-objects", "--type", "cert"});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("Certificate Object; type = X.509 cert"), std::string::npos)
        << listed.output;
    EXPECT_NE(listed.output.find("label:      Certificate"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("subject:    DN: "), std::string::npos) << listed.output;
    // The subject is a name that the tool takes apart, not the text "Subject".
    EXPECT_NE(listed.output.find("INN=007707083893"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("unstructuredName="), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("ID:         " + lowerHex(firstKey)), std::string::npos)
        << listed.output;
    // The serial that software looking a certificate up by issuer and serial compares.
    EXPECT_NE(listed.output.find("serial:     " + serialOf(issued).second + "\n"),
              std::string::npos)
        << listed.output;
}

// Every way a run stops: the messages in order, then the module's clean-up calls after the call
// named, and no object written.
TEST_F(Installation, EveryFailureSaysWhyEndsWithDoneAndCleansUpInOrder) {
    const std::string issued = file("issued.cer", issue(request(firstKey)));
    // The holder's INN and KPP, but a key that never was on the token.
    const std::string foreignKey =
        file("foreign.cer",
             ca.issue(withSubject({{"1.2.643.3.131.1.1", "007707083893", StringType::numeric},
                                   {"1.2.840.113549.1.9.2", "КПП=773601001"}})));
    // The token's key, but another holder's INN.
    const std::string otherHolder =
        file("other.cer",
             issue(request(secondKey),
                   withSubject({{"1.2.643.3.131.1.1", "500100732259", StringType::numeric}})));
    const std::string garbage = file("garbage.cer", asBytes("no certificate in here"));
    const std::string oversized = (files.path() / "huge.cer").string();
    fs::resize_file(file("huge.cer", {}), maxCertificateFileSize + 1);

    const std::vector<std::string> closed = {"C_Logout", "C_CloseSession", "C_Finalize"};
    const std::string noKey = "На носителе отсутствует ключ выбранного сертификата.";
    enum Asks { nothing, pinOnly, pinAndFile };
    struct Row {
        std::string what;
        std::string faults;
        Asks asks = nothing;
        std::optional<std::string> pin;  // nothing: cancelled
        std::optional<std::string> path; // nothing: cancelled
        std::vector<std::string> notices;
        std::string after; // the clean-up calls follow the last call of this name
        std::vector<std::string> cleanUp;
        std::string library = test::SoftTokenDir::modulePath();
    };
    // A failure before the PIN prompt: only the finalisation follows.
    const auto atStart = [](const std::string& call, const std::string& faults,
                            const std::string& message) {
        return Row{call, faults, nothing, {}, {}, {message}, call, {"C_Finalize"}};
    };
    // A failure after the file dialog: the session is logged out and closed.
    const auto afterFile = [&](const std::string& what, const std::string& faults,
                               const std::string& path, std::vector<std::string> notices,
                               const std::string& after) {
        return Row{what, faults, pinAndFile, userPin, path, std::move(notices), after, closed};
    };
    // A prompt cancelled: the session was open, and the token told the prompt its name.
    const auto cancelled = [&](Asks asks, std::optional<std::string> pin,
                               const std::string& message) {
        return Row{message,          "",    asks, std::move(pin), std::nullopt, {message},
                   "C_GetTokenInfo", closed};
    };
    const auto library = [](const std::string& path, const std::string& message) {
        return Row{path, "", nothing, {}, {}, {message}, "", {}, path};
    };
    const std::string failed = "Ошибка в функции ";
    const std::string general = ", код= 0x5 (CKR_GENERAL_ERROR)";
    Row wrongPin = afterFile("wrong PIN", "", issued,
                             {failed + "C_Login, код= 0xa0 (CKR_PIN_INCORRECT)"}, "C_Login");
    wrongPin.pin = "00000000";
    Row searchFails = afterFile("C_FindObjects", "C_FindObjects=0x5", issued,
                                {failed + "C_FindObjects" + general, noKey}, "C_FindObjects");
    searchFails.cleanUp.insert(searchFails.cleanUp.begin(), "C_FindObjectsFinal");
    const Row rows[] = {
        atStart("C_Initialize", "C_Initialize=0x6",
                failed + "C_Initialize, код= 0x6 (CKR_FUNCTION_FAILED)"),
        atStart("C_GetSlotList", "C_GetSlotList=0x30@1",
                failed + "C_GetSlotList, код= 0x30 (CKR_DEVICE_ERROR)"),
        atStart("C_GetSlotList", "C_GetSlotList=0x30@2",
                failed + "C_GetSlotList, код= 0x30 (CKR_DEVICE_ERROR)"),
        atStart("C_OpenSession", "C_OpenSession=0xe0",
                failed + "C_OpenSession, код= 0xe0 (CKR_TOKEN_NOT_PRESENT)"),
        cancelled(pinOnly, std::nullopt, "Отмена ввода PIN."),
        cancelled(pinAndFile, userPin, "Отмена выбора сертификата."),
        wrongPin,
        afterFile("folder", "", files.path().string(), {"Ошибка открытия файла сертификата."},
                  "C_Login"),
        afterFile("missing file", "", (files.path() / "missing.cer").string(),
                  {"Ошибка открытия файла сертификата."}, "C_Login"),
        afterFile("device", "", "/dev/zero", {"Ошибка открытия файла сертификата."}, "C_Login"),
        afterFile("oversized file", "", oversized, {"Ошибка чтения файла сертификата."}, "C_Login"),
        afterFile("no certificate", "", garbage, {"Ошибка получения контекста сертификата."},
                  "C_Login"),
        // Every key's label, and the value of those whose label fits, is read.
        afterFile("key not on the token", "", foreignKey, {noKey}, "C_GetAttributeValue"),
        afterFile("another holder's INN", "", otherHolder, {noKey}, "C_GetAttributeValue"),
        afterFile("C_FindObjectsInit", "C_FindObjectsInit=0x5", issued,
                  {failed + "C_FindObjectsInit" + general, noKey}, "C_FindObjectsInit"),
        searchFails,
        afterFile("C_FindObjectsFinal", "C_FindObjectsFinal=0x5", issued,
                  {failed + "C_FindObjectsFinal" + general, noKey}, "C_FindObjectsFinal"),
        afterFile("C_CreateObject", "C_CreateObject=0x31", issued,
                  {failed + "C_CreateObject, код= 0x31 (CKR_DEVICE_MEMORY)"}, "C_CreateObject"),
        library("/nonexistent/libtoken.so", "Ошибка загрузки библиотеки /nonexistent/libtoken.so"),
        library(FAKE_TOKEN_NO_FUNCTION_LIST, "Ошибка поиска C_GetFunctionList"),
        library(FAKE_TOKEN_FUNCTION_LIST_FAILS, "Ошибка выполнения C_GetFunctionList"),
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what + " " + row.faults);
        test::ScriptedInteraction ui;
        if (row.asks != nothing) {
            ui.answerPin(row.pin);
        }
        if (row.asks == pinAndFile) {
            ui.answerOpenFile(row.path);
        }
        EXPECT_FALSE(install(ui, row.faults, row.library));

        std::vector<std::string> notices = row.notices;
        notices.emplace_back("Готово.");
        EXPECT_EQ(ui.notices(), notices);
        // The wait window, when it came, has gone before "Готово.".
        const auto& calls = ui.calls();
        if (std::find(calls.begin(), calls.end(), "wait: show") != calls.end()) {
            ASSERT_GE(calls.size(), 2U);
            EXPECT_EQ(calls[calls.size() - 2], "wait: close");
        }
        if (!row.after.empty()) {
            EXPECT_EQ(traceAfter(row.after), row.cleanUp);
        }
        EXPECT_TRUE(storedCertificates().empty());
    }

    // With the token gone from its slot.
    token.unplug(0);
    test::ScriptedInteraction ui;
    EXPECT_FALSE(install(ui));
    EXPECT_EQ(ui.notices(),
              (std::vector<std::string>{"Не обнаружено ни одного токена", "Готово."}));
    EXPECT_EQ(traceAfter("C_GetSlotList"), std::vector<std::string>{"C_Finalize"});
}

// A subject of the test CA's notation, as a certificate file's bytes.
Bytes certificateWith(const std::vector<NameEntry>& subject) {
    return test::TestCa().issue(withSubject(subject));
}

TEST(KeyLabelSuffix, TakesTheInnAndKppOfTheSubject) {
    const NameEntry cn{"2.5.4.3", "Иванов Иван"};
    const auto inn = [](const std::string& value) {
        return NameEntry{"1.2.643.3.131.1.1", value, StringType::numeric};
    };
    const auto kpp = [](const std::string& value) {
        return NameEntry{"1.2.840.113549.1.9.2", value};
    };
    struct Case {
        const char* what;
        std::vector<NameEntry> subject;
        std::string suffix;
    };
    const Case cases[] = {
        {"organisation in 12 digits",
         {cn, inn("001234567890"), kpp("КПП=123456789")},
         "1234567890-123456789"},
        {"12 digits not beginning with 00",
         {inn("123456789012"), kpp("КПП=123456789")},
         "123456789012-123456789"},
        {"10 digits beginning with 00", {inn("0012345678")}, "0012345678"},
        {"KPP without its prefix", {inn("001234567890"), kpp("123456789")}, "1234567890-123456789"},
        {"sole proprietor", {cn, inn("500100732259")}, "500100732259"},
        {"KPP before the INN",
         {kpp("КПП=773601001"), cn, inn("007707083893")},
         "7707083893-773601001"},
        {"no INN", {cn, kpp("КПП=773601001")}, ""},
        // Today's organisation: the key was named from INNLE, not from the holder's own INN.
        {"INNLE after the holder's INN",
         {inn("500100732259"),
          {"1.2.643.100.4", "7707083893", StringType::numeric},
          cn,
          kpp("КПП=773601001")},
         "7707083893-773601001"},
        {"INNLE before the holder's INN",
         {{"1.2.643.100.4", "7707083893", StringType::numeric}, inn("500100732259")},
         "7707083893"},
        {"INNLE alone", {cn, {"1.2.643.100.4", "7707083893", StringType::numeric}}, "7707083893"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keyLabelSuffix(certificateWith(c.subject)), c.suffix);
    }
    EXPECT_EQ(keyLabelSuffix(asBytes("not a certificate")), "");
    EXPECT_EQ(keyLabelSuffix(Bytes{}), "");
}

TEST(SubjectValue, RunsFromTheOidToTheNextEntry) {
    const std::string subject =
        "2.5.4.3=Иванов, 1.2.643.3.131.1.1=001234567890, 2.5.4.10=ООО Ромашка";
    EXPECT_EQ(subjectValue(subject, "1.2.643.3.131.1.1"), "001234567890");
    EXPECT_EQ(subjectValue(subject, "2.5.4.10"), "ООО Ромашка");
    EXPECT_EQ(subjectValue(subject, "2.5.4.3"), "Иванов");
    EXPECT_EQ(subjectValue(subject, "1.2.840.113549.1.9.2"), "");
    EXPECT_EQ(subjectValue("2.5.4.3", "2.5.4.3"), "");
    EXPECT_EQ(subjectValue("", "2.5.4.3"), "");
}

} // namespace
} // namespace orvane
