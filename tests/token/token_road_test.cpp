// The whole generation road against the software token: the request file, the request inside
// it, the keys on the token, every failure with its messages and the clean-up calls in order.
#include "core/openssl_owners.h"
#include "roads/generation_road.h"
#include "roads/token_library.h"
#include "roads/token_list.h"
#include "tests/support/request_check.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/softtoken_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/token/token_test_support.h"
#include "token/pkcs11_trace.h"
#include "token/request_content.h"
#include "token/token_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Eight characters long, which is why the support trace below expects C_Login(1, 1, ptr, 8).
constexpr const char* userPin = "12345678";
constexpr const char* soPin = "87654321";
// The request file's name begins with the first eight characters of this serial, "01234567".
constexpr const char* firstSerial = "0123456789ABCDEF";
constexpr const char* secondSerial = "FEDCBA9876543210";

// A company with an empty branch and the signing-tool box ticked.
SubjectForm organisationForm(const std::string& outputDir) {
    // Starts from the shared sample and then fixes the fields that the checks below depend on.
    SubjectForm f = test::sampleOrganisation();
    f.branch = "";
    f.validityMonths = 11;
    f.addSignTool = true;
    // Becomes both the label and the CKA_ID of each key in the pair. Its first ten digits match
    // the time stamp "2612122130" that the file names take from now.
    f.keyName = "2612122130-7707083893-773601001";
    f.outputDir = outputDir;
    return f;
}

// A sole proprietor, not a licensee, without the signing-tool extension.
SubjectForm entrepreneurForm(const std::string& outputDir) {
    SubjectForm f = test::sampleEntrepreneur();
    f.isLicensee = false;
    f.keyName = "2612122130-500100732259";
    f.outputDir = outputDir;
    return f;
}

std::string oidText(const ASN1_OBJECT* object) {
    char text[128];
    OBJ_obj2txt(text, sizeof text, object, 1);
    return text;
}

// Built from the data and the length, not from a C string, so embedded zero bytes are kept.
std::string asText(const ASN1_STRING* s) {
    return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
            static_cast<std::size_t>(ASN1_STRING_length(s))};
}

// Whether the software token module is still mapped into this process.
bool moduleMapped() {
    // The library's file name shows in the process's memory map only while it is loaded, so this
    // tells whether the road let go of the module.
    return test::readFile("/proc/self/maps").find("libsofttoken.so") != std::string::npos;
}

// A software token in its own folder, a folder for the request, and the trace of every call.
class TokenRoad : public ::testing::Test {
protected:
    // traceDir is declared before traceFile, so the folder already exists when this path is built.
    TokenRoad() : traceFile((traceDir.path() / "trace").string()) {
        token.initToken(0, "Orvane test", userPin, soPin, firstSerial);
    }

    std::optional<std::string> generate(const SubjectForm& form, test::ScriptedInteraction& ui,
                                        const std::string& faults = "") {
        // Without this removal, calls from an earlier run in the same test would read as this
        // run's calls.
        fs::remove(traceFile);
        const test::ScopedEnv trace("SOFTTOKEN_TRACE", traceFile);
        const test::ScopedEnv fault("SOFTTOKEN_FAULTS", faults);
        // Always the bare module path, with no token chosen; WithTwoTokensTheFirstSlotIsUsed
        // checks that the road then takes the first slot.
        return generateRequest(form, ui, test::SoftTokenDir::modulePath(), now);
    }

    // The names of the calls the module saw, in order.
    std::vector<std::string> traceCalls() const { return test::tracedCalls(traceFile); }
    // The calls after the last one named, e.g. everything after the login.
    std::vector<std::string> traceAfter(const std::string& call) const {
        return test::tracedCallsAfter(traceFile, call);
    }

    // Has no trailing slash, and the expected paths add "/", so the road supplies the separator
    // between folder and file name.
    std::string outDir() const { return out.path().string(); }

    test::SoftTokenDir token;
    test::TempDir out;
    test::TempDir traceDir;
    std::string traceFile;
    // A fixed minute keeps the derived key names and file names predictable.
    std::tm now = test::localTime(2026, 12, 12, 21, 30);
};

// How every run that accepts a PIN begins: the PIN answered, then a wait window shown with range 1
// to 3, step size 1, at position 1. Each test appends the steps that follow.
const std::vector<std::string> waitOpens = {"pin -> given", "wait: show", "wait: range 1 3",
                                            "wait: step-size 1", "wait: position 1"};

// a is taken by value, so the caller's vector is left untouched.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Subject entries of the request as the same OID/prefix+value texts the road handed over.
std::vector<std::string> subjectTexts(X509_REQ* req) {
    // Pairs of texts: each entry's OID and then its typed value, the same alternating layout that
    // buildSubjectEntries returns.
    std::vector<std::string> texts;
    const X509_NAME* name = X509_REQ_get_subject_name(req);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        texts.push_back(oidText(X509_NAME_ENTRY_get_object(entry)));
        const int type = ASN1_STRING_type(value);
        // Any string type other than these four reads "OTHER:", so an unexpected encoding shows up
        // as a mismatch.
        const std::string prefix = type == V_ASN1_NUMERICSTRING     ? "NUMERICSTRING:"
                                   : type == V_ASN1_UTF8STRING      ? "UTF8STRING:"
                                   : type == V_ASN1_PRINTABLESTRING ? "PRINTABLE:"
                                   : type == V_ASN1_IA5STRING       ? "IA5:"
                                                                    : "OTHER:";
        texts.push_back(prefix + asText(value));
    }
    return texts;
}

// What the subject should read: the road's entries, with the module's choice for the two
// unprefixed attributes.
std::vector<std::string> expectedSubject(const SubjectForm& form) {
    // Entries alternate between OID and value. The loop steps by two to stay on the OIDs, and i +
    // 1 < size guards against an odd length. A country value v becomes "PRINTABLE:" + v, and an
    // email value becomes "IA5:" + v.
    std::vector<std::string> texts = buildSubjectEntries(form);
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
        if (texts[i] == "2.5.4.6") {
            texts[i + 1] = "PRINTABLE:" + texts[i + 1];
        } else if (texts[i] == "1.2.840.113549.1.9.1") {
            texts[i + 1] = "IA5:" + texts[i + 1];
        }
    }
    return texts;
}

std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // Splits only on ", ". "a, b" gives {"a", "b"}, and a list with no separator gives one item,
    // which is the whole text.
    for (std::size_t end; (end = list.find(", ", start)) != std::string::npos; start = end + 2) {
        items.push_back(list.substr(start, end - start));
    }
    items.push_back(list.substr(start));
    return items;
}

// The keys on the first token labelled with name: their classes, ids and parameter sets.
struct StoredKey {
    CK_OBJECT_CLASS objectClass;
    std::string id;
    std::string params;
};
// Opens its own session on slotIndex and logs in, so that private objects are found too. A failed
// start or open returns an empty list.
std::vector<StoredKey> keysLabelled(const std::string& name, CK_SLOT_ID slotIndex = 0) {
    std::vector<StoredKey> keys;
    TokenSession session(SessionCleanup::afterSuccessOnly);
    if (session.start(test::SoftTokenDir::modulePath(), TokenBinding::Tables::standard) ||
        session.openSlot(slotIndex, CKF_SERIAL_SESSION)) {
        return keys;
    }
    const CK_FUNCTION_LIST& f = session.functions();
    SecretText pin(userPin);
    session.login(pin);
    std::string label = name;
    CK_ATTRIBUTE byLabel = {CKA_LABEL, label.data(), label.size()};
    f.C_FindObjectsInit(session.handle(), &byLabel, 1);
    CK_OBJECT_HANDLE handles[16];
    CK_ULONG count = 0;
    // Takes a single batch of at most 16 handles, enough for the one pair these tests look for.
    f.C_FindObjects(session.handle(), handles, 16, &count);
    f.C_FindObjectsFinal(session.handle());
    for (CK_ULONG i = 0; i < count; ++i) {
        StoredKey key{};
        // The buffers are zeroed and sized; after the read, each attribute's ulValueLen gives the
        // real length to copy.
        char id[256] = {};
        unsigned char params[64] = {};
        CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &key.objectClass, sizeof key.objectClass},
                                     {CKA_ID, id, sizeof id},
                                     {CKA_GOSTR3410_PARAMS, params, sizeof params}};
        // Only a successful read fills id and params. The key is counted either way.
        if (f.C_GetAttributeValue(session.handle(), handles[i], attributes, 3) == CKR_OK) {
            key.id.assign(id, attributes[1].ulValueLen);
            key.params.assign(reinterpret_cast<char*>(params), attributes[2].ulValueLen);
        }
        keys.push_back(key);
    }
    return keys;
}

// The support trace of a whole generation: every call the module saw, in its order, each with
// its return value and time; the PIN nowhere, although the call that carried it is there.
TEST_F(TokenRoad, TheSupportTraceShowsEveryCallAndNoPin) {
    const std::string supportTrace = (traceDir.path() / "support").string();
    // startTrace gives a false value once tracing has begun; this trace is separate from the
    // module's SOFTTOKEN_TRACE file.
    ASSERT_FALSE(startTrace(supportTrace));
    test::ScriptedInteraction ui;
    ui.answerPin(userPin);
    const auto path = generate(organisationForm(outDir()), ui);
    stopTrace();
    ASSERT_TRUE(path);

    const std::string text = test::readFile(supportTrace);
    // The PIN's characters must appear nowhere in the trace.
    EXPECT_EQ(text.find(userPin), std::string::npos);
    std::vector<std::string> calls;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        // The first space ends a leading field. A line with " # " there is a note and carries no
        // call.
        if (line.compare(space, 3, " # ") == 0) {
            continue; // a note, such as the library being loaded
        }
        EXPECT_NE(line.find(") = CKR_"), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(" ms")) << line;
        // The call name is the text between the first space and the first '(', e.g. C_Login from a
        // line holding C_Login(1, 1, ptr, 8) = CKR_OK.
        calls.push_back(line.substr(space + 1, line.find('(') - space - 1));
    }
    // The same calls, in the same order, as the module's own trace, so the support trace leaves
    // none out.
    EXPECT_EQ(calls, traceCalls());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "C_Login"), calls.end());
    // The PIN argument is shown as ptr and only its length, 8, is written.
    EXPECT_NE(text.find("C_Login(1, 1, ptr, 8) = CKR_OK"), std::string::npos) << text;

    // Stopped, it writes nothing more.
    test::ScriptedInteraction again;
    again.answerPin(userPin);
    ASSERT_TRUE(generate(entrepreneurForm(outDir()), again));
    // A second whole generation after stopTrace must leave the file byte for byte as it was.
    EXPECT_EQ(test::readFile(supportTrace), text);
}

TEST_F(TokenRoad, WritesASignedRequestThatCarriesTheForm) {
    for (const SubjectForm& form : {organisationForm(outDir()), entrepreneurForm(outDir())}) {
        SCOPED_TRACE(form.inn);
        test::ScriptedInteraction ui;
        ui.answerPin(userPin);
        const auto path = generate(form, ui);
        ASSERT_TRUE(path);

        // First eight serial characters, the time digits, then "-" and the KPP only when kpp is
        // not empty; the entrepreneur form here gets no KPP part.
        const std::string expectedPath =
            outDir() + "/01234567-2612122130" + (form.kpp.empty() ? "" : "-" + form.kpp) + ".req";
        EXPECT_EQ(*path, expectedPath);
        EXPECT_EQ(ui.calls(),
                  concat(waitOpens,
                         {"wait: step", "wait: step", "wait: close",
                          "result: Генерация завершена.\n\nНе забудьте отправить файл запроса\n\n" +
                              expectedPath + "\n\nв Ваш |Удостоверяющий центр|"}));

        // The file: Base64 lines of 76 joined by CR LF, nothing else.
        const std::string text = test::readFile(*path);
        const std::vector<unsigned char> der = test::decodeRequestFile(text);
        ASSERT_GT(der.size(), 200U);
        EXPECT_EQ(text.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n"),
                  std::string::npos);
        // Base64 turns each 3 bytes into 4 characters, rounding up: 300 bytes give (300 + 2) / 3 *
        // 4 = 400 characters.
        const std::size_t characters = (der.size() + 2) / 3 * 4;
        // Every full line of 57 bytes ends with CR LF; a shorter last line does not.
        const std::size_t breaks = der.size() / 57;
        EXPECT_EQ(text.size(), characters + 2 * breaks);
        for (std::size_t line = 0; line < breaks; ++line) {
            // A line with its break takes 78 characters, so the CR LF of line k sits at k * 78 +
            // 76.
            EXPECT_EQ(text.substr(line * 78 + 76, 2), "\r\n") << line;
        }

        // The GOST engine accepts the signature.
        const auto [status, output] = test::verifyWithGostEngine(der, out.path());
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("verify OK"), std::string::npos) << output;

        const unsigned char* cursor = der.data();
        // d2i_X509_REQ moves cursor past what it parsed, and the owner frees the request.
        const X509ReqOwner req(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(der.size())));
        ASSERT_TRUE(req);
        // The subject must match the road's entries exactly, in the same order.
        EXPECT_EQ(subjectTexts(req.get()), expectedSubject(form));

        const X509ExtensionsOwner extensions(X509_REQ_get_extensions(req.get()));
        ASSERT_TRUE(extensions);
        std::vector<std::string> oids;
        for (int i = 0; i < sk_X509_EXTENSION_num(extensions.get()); ++i) {
            X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions.get(), i);
            oids.push_back(oidText(X509_EXTENSION_get_object(extension)));
            if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) == NID_key_usage) {
                auto* usage = static_cast<ASN1_BIT_STRING*>(X509V3_EXT_d2i(extension));
                for (const int bit : {0, 1, 2, 3}) { // digitalSignature .. dataEncipherment
                    EXPECT_TRUE(ASN1_BIT_STRING_get_bit(usage, bit)) << bit;
                }
                EXPECT_FALSE(ASN1_BIT_STRING_get_bit(usage, 5)); // keyCertSign
                ASN1_BIT_STRING_free(usage);
            }
            if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) == NID_ext_key_usage) {
                auto* usages = static_cast<EXTENDED_KEY_USAGE*>(X509V3_EXT_d2i(extension));
                std::vector<std::string> listed;
                for (int u = 0; u < sk_ASN1_OBJECT_num(usages); ++u) {
                    listed.push_back(oidText(sk_ASN1_OBJECT_value(usages, u)));
                }
                EXTENDED_KEY_USAGE_free(usages);
                // The extended key usages must come in the same order as the road's
                // comma-separated list.
                EXPECT_EQ(listed, splitList(extendedKeyUsageList(form)));
            }
        }
        std::vector<std::string> wanted = {"2.5.29.15", "2.5.29.37"};
        if (form.addSignTool) {
            wanted.emplace_back("1.2.643.100.111");
        }
        // Key usage and extended key usage always come first, in that order; the third OID is
        // present only when addSignTool is set.
        EXPECT_EQ(oids, wanted);

        // Both keys of the pair carry the key name as label and id, in parameter set A.
        const auto keys = keysLabelled(form.keyName);
        // Exactly two objects carry the key name: the pair, and nothing else.
        ASSERT_EQ(keys.size(), 2U);
        std::vector<CK_OBJECT_CLASS> classes;
        for (const StoredKey& key : keys) {
            classes.push_back(key.objectClass);
            EXPECT_EQ(key.id, form.keyName);
            EXPECT_EQ(key.params, std::string("\x06\x07\x2A\x85\x03\x02\x02\x23\x01", 9));
        }
        // Sorted because the find order is not fixed. CKO_PUBLIC_KEY is smaller than
        // CKO_PRIVATE_KEY, so the sorted list reads public first.
        std::sort(classes.begin(), classes.end());
        EXPECT_EQ(classes, (std::vector<CK_OBJECT_CLASS>{CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}));

        // Nothing but the request function of the extended table is called.
        EXPECT_EQ(traceAfter("C_EX_CreateCSR"),
                  (std::vector<std::string>{"C_Logout", "C_CloseSession", "C_Finalize"}));
        // Each run must unload the library by its end.
        EXPECT_FALSE(moduleMapped()) << "the library stayed loaded";
    }
}

struct FailureCase {
    std::string name;
    // A call name, "=" and a code, with an optional "@n" that fails the n-th call only:
    // "C_GetSlotList=0x30@2" lets the first slot-list call pass and fails the second, as the
    // expected trace of two C_GetSlotList calls shows.
    std::string faults;
    std::vector<std::string> calls;       // what the person sees, in order
    std::vector<std::string> lastCalls;   // the module's last calls, in order
    std::vector<std::string> neverCalled; // calls the module must not see
};

const std::vector<std::string> heldError = {"wait: close"};

TEST_F(TokenRoad, EveryFailureIsToldInOrderAndCleansUpInOrder) {
    // Ordered along the road, from loading the library to making the request, each case failing
    // one step later than the case before it.
    const std::vector<FailureCase> cases = {
        {"function list",
         "C_GetFunctionList=0x6",
         {"notice: Ошибка выполнения C_GetFunctionList"},
         {"C_GetFunctionList"},
         {"C_Initialize"}},
        {"initialise",
         "C_Initialize=0x6",
         {"notice: Ошибка инициализации"},
         {"C_Initialize"},
         {"C_Finalize"}},
        {"slot count",
         "C_GetSlotList=0x30",
         {"notice: Ошибка C_GetSlotList"},
         {"C_GetSlotList", "C_Finalize"},
         {"C_OpenSession"}},
        {"slot list",
         "C_GetSlotList=0x30@2",
         {"notice: Ошибка C_GetSlotList"},
         {"C_GetSlotList", "C_GetSlotList", "C_Finalize"},
         {"C_OpenSession"}},
        {"open session",
         "C_OpenSession=0xe0",
         {"notice: Ошибка в функции C_OpenSession, код= 0xe0 (CKR_TOKEN_NOT_PRESENT)"},
         {"C_OpenSession", "C_Finalize"},
         {"C_CloseSession", "C_Login"}},
        {"login",
         "C_Login=0xa4",
         concat(waitOpens,
                {"wait: close", "notice: Ошибка доступа к токену, возможно неправильный PIN."}),
         {"C_Login", "C_CloseSession", "C_Finalize"},
         {"C_Logout", "C_FindObjectsInit"}},
        {"key pair",
         "C_GenerateKeyPair=0x6",
         concat(waitOpens,
                {"wait: step", "wait: close", "notice: Ошибка генерации ключевой пары."}),
         {"C_GenerateKeyPair", "C_Logout", "C_CloseSession", "C_Finalize"},
         {"C_EX_CreateCSR"}},
        {"request",
         "C_EX_CreateCSR=0x6",
         concat(waitOpens, {"wait: step", "wait: close", "notice: Ошибка генерации запроса."}),
         {"C_EX_CreateCSR", "C_DestroyObject", "C_DestroyObject", "C_Logout", "C_CloseSession",
          "C_Finalize"},
         {}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedInteraction ui;
        // Only cases that get as far as the PIN begin with "pin -> given"; in the earlier cases
        // the road fails before it asks for a PIN.
        if (c.calls.front() == "pin -> given") {
            ui.answerPin(userPin);
        }
        EXPECT_EQ(generate(organisationForm(outDir()), ui, c.faults), std::nullopt);
        EXPECT_EQ(ui.calls(), c.calls);
        const auto calls = traceCalls();
        ASSERT_GE(calls.size(), c.lastCalls.size());
        // Compares the tail of the trace, as long as lastCalls, so the calls before the failure do
        // not matter.
        EXPECT_EQ(std::vector<std::string>(
                      calls.end() - static_cast<std::ptrdiff_t>(c.lastCalls.size()), calls.end()),
                  c.lastCalls);
        for (const std::string& never : c.neverCalled) {
            EXPECT_EQ(std::count(calls.begin(), calls.end(), never), 0) << never;
        }
        // No request file is left behind by any failure.
        EXPECT_TRUE(fs::is_empty(out.path()));
        EXPECT_FALSE(moduleMapped()) << "the library stayed loaded";
        // No failed road leaves a key pair behind.
        EXPECT_TRUE(keysLabelled(organisationForm(outDir()).keyName).empty());
    }
}

TEST_F(TokenRoad, AWrongPinIsToldAfterTheWaitWindowAndNeverLogsOut) {
    test::ScriptedInteraction ui;
    ui.answerPin("wrong-pin");
    EXPECT_EQ(generate(organisationForm(outDir()), ui), std::nullopt);
    EXPECT_EQ(ui.calls(),
              concat(waitOpens, {"wait: close",
                                 "notice: Ошибка доступа к токену, возможно неправильный PIN."}));
    // After a rejected login the road closes the session and finalises, without calling C_Logout.
    EXPECT_EQ(traceAfter("C_Login"), (std::vector<std::string>{"C_CloseSession", "C_Finalize"}));
}

// The PIN prompt names the token and warns from its flags as wrong PINs add up; a locked PIN
// is told before any try is spent.
TEST_F(TokenRoad, ThePinPromptNamesTheTokenAndWarnsAsTriesRunOut) {
    const std::string name = "PIN-код носителя «Orvane test» (0123456789ABCDEF)";
    // Each call runs a whole generation. Wrong PINs add up on the token from one call to the next,
    // and the prompt is read back as the last one shown.
    const auto promptAfter = [&](const std::string& pin) {
        test::ScriptedInteraction ui;
        ui.answerPin(pin);
        generate(organisationForm(outDir()), ui);
        return ui.lastPinPrompt();
    };
    // The first prompt comes before any wrong PIN, so it carries no warning; that run then adds
    // the first wrong PIN.
    PinPrompt prompt = promptAfter("wrong-pin");
    EXPECT_EQ(prompt.token, name);
    EXPECT_EQ(prompt.warning, "");
    prompt = promptAfter("wrong-pin");
    EXPECT_EQ(prompt.token, name);
    EXPECT_EQ(prompt.warning, "Был введён неверный PIN: попыток осталось мало.");
    // Seven more runs, so the prompt below is shown after nine wrong PINs, and that run's PIN is
    // the tenth.
    for (int tries = 2; tries < 9; ++tries) {
        promptAfter("wrong-pin");
    }
    prompt = promptAfter("wrong-pin");
    EXPECT_EQ(prompt.warning,
              "Осталась последняя попытка: после неверного PIN носитель будет заблокирован.");

    test::ScriptedInteraction locked;
    // No PIN is answered: a locked PIN is told before any prompt, and C_Login is never called.
    EXPECT_EQ(generate(organisationForm(outDir()), locked), std::nullopt);
    EXPECT_EQ(locked.calls(), (std::vector<std::string>{"notice: PIN заблокирован"}));
    const std::vector<std::string> calls = traceCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "C_Login"), 0);
}

TEST_F(TokenRoad, ACancelledPinClosesTheSessionWithoutAWaitWindow) {
    test::ScriptedInteraction ui;
    ui.answerPin(std::nullopt);
    EXPECT_EQ(generate(organisationForm(outDir()), ui), std::nullopt);
    EXPECT_EQ(ui.calls(), (std::vector<std::string>{"pin -> cancel", "notice: Отмена ввода PIN."}));
    // The token info is read before the prompt, which names the token; after a cancel only the
    // close and the finalisation follow.
    EXPECT_EQ(traceAfter("C_OpenSession"),
              (std::vector<std::string>{"C_GetTokenInfo", "C_CloseSession", "C_Finalize"}));
}

TEST_F(TokenRoad, NoTokenPresent) {
    token.unplug(0);
    test::ScriptedInteraction ui;
    EXPECT_EQ(generate(organisationForm(outDir()), ui), std::nullopt);
    EXPECT_EQ(ui.calls(), (std::vector<std::string>{"notice: Не обнаружено ни одного токена"}));
    // With the token unplugged, nothing but finalisation follows the slot list: no session is
    // opened.
    EXPECT_EQ(traceAfter("C_GetSlotList"), (std::vector<std::string>{"C_Finalize"}));
}

TEST_F(TokenRoad, AFailedTokenInfoIsToldAtOnceAndTheFileHasNoSerialPart) {
    test::ScriptedInteraction ui;
    ui.answerPin(userPin);
    const auto path = generate(entrepreneurForm(outDir()), ui, "C_GetTokenInfo=0x30");
    ASSERT_TRUE(path);
    // Without token info the serial part is empty, so the name starts with "-".
    EXPECT_EQ(*path, outDir() + "/-2612122130.req");
    const auto& calls = ui.calls();
    ASSERT_GE(calls.size(), 7U);
    // Entries 0 to 4 are waitOpens. The failure is told between two steps of the open wait window,
    // and the road goes on.
    EXPECT_EQ(calls[5], "wait: step");
    EXPECT_EQ(calls[6], "notice: Ошибка C_GetTokenInfo.");
    EXPECT_EQ(calls[7], "wait: step");
}

TEST_F(TokenRoad, AFailedKeySearchIsToldAndTheRoadGoesOn) {
    test::ScriptedInteraction ui;
    ui.answerPin(userPin);
    const auto path = generate(organisationForm(outDir()), ui, "C_FindObjects=0x30");
    ASSERT_TRUE(path);
    EXPECT_EQ(ui.notices(), (std::vector<std::string>{
                                "Ошибка в функции C_FindObjects, код= 0x30 (CKR_DEVICE_ERROR)"}));
    const auto calls = traceCalls();
    const auto find = std::find(calls.begin(), calls.end(), "C_FindObjects");
    ASSERT_NE(find, calls.end());
    // Even after the search itself fails, the search is ended right away.
    EXPECT_EQ(*(find + 1), "C_FindObjectsFinal");
}

TEST_F(TokenRoad, AFileThatCannotBeWrittenIsToldAndItsKeyPairIsDestroyed) {
    // The folder "missing" does not exist, so the request is made but its file cannot be written.
    SubjectForm form = organisationForm((out.path() / "missing").string());
    test::ScriptedInteraction ui;
    ui.answerPin(userPin);
    EXPECT_EQ(generate(form, ui), std::nullopt);
    EXPECT_EQ(ui.calls(), concat(waitOpens, {"wait: step", "wait: step", "wait: close",
                                             "notice: Ошибка создания файла запроса."}));
    EXPECT_EQ(traceAfter("C_EX_CreateCSR"),
              (std::vector<std::string>{"C_DestroyObject", "C_DestroyObject", "C_Logout",
                                        "C_CloseSession", "C_Finalize"}));
    // Both keys were destroyed, so nothing is left under the label.
    EXPECT_TRUE(keysLabelled(form.keyName).empty());
}

TEST_F(TokenRoad, ANameThatEndsAKeyLabelIsRefusedExactlyAndCaseSensitively) {
    SubjectForm first = organisationForm(outDir());
    first.keyName = "Иванов-1234567890-123456789";
    {
        test::ScriptedInteraction ui;
        ui.answerPin(userPin);
        ASSERT_TRUE(generate(first, ui));
    }
    struct Case {
        std::string keyName;
        bool refused;
    };
    // The exact name, and a name that ends the existing label, are refused. A name that differs
    // only in case is accepted, and so is "1234567890", which occurs in the label but does not end
    // it.
    for (const Case& c : std::vector<Case>{{"Иванов-1234567890-123456789", true},
                                           {"1234567890-123456789", true},
                                           {"иванов-1234567890-123456789", false},
                                           {"1234567890", false}}) {
        SCOPED_TRACE(c.keyName);
        SubjectForm again = organisationForm(outDir());
        again.keyName = c.keyName;
        test::ScriptedInteraction ui;
        ui.answerPin(userPin);
        const auto path = generate(again, ui);
        EXPECT_EQ(path.has_value(), !c.refused);
        if (c.refused) {
            EXPECT_EQ(ui.calls(),
                      concat(waitOpens, {"wait: step", "wait: close",
                                         "notice: Ключ с указанным именем уже существует."}));
            const auto calls = traceCalls();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "C_GenerateKeyPair"), 0);
            // The duplicate is found by the search and two attribute reads; logout follows, with
            // no key generation.
            EXPECT_EQ(traceAfter("C_FindObjectsFinal"),
                      (std::vector<std::string>{"C_GetAttributeValue", "C_GetAttributeValue",
                                                "C_Logout", "C_CloseSession", "C_Finalize"}));
        }
    }
}

// A script of forms for one organisation within one minute: the derived name moves on when it
// is taken, so that every form makes its pair and its request.
TEST_F(TokenRoad, FormsOfOneOrganisationInOneMinuteEachMakeTheirPair) {
    std::set<std::string> paths;
    // Twenty runs of the same form in the same minute.
    for (int i = 0; i < 20; ++i) {
        test::ScriptedInteraction ui;
        ui.answerPin(userPin);
        const auto path = generate(organisationForm(outDir()), ui);
        ASSERT_TRUE(path) << i << ": " << ::testing::PrintToString(ui.notices());
        paths.insert(*path);
    }
    EXPECT_EQ(paths.size(), 20U);
    const std::string tail = "-7707083893-773601001";
    // Each of the 20 forms gets its own name: the first takes the name unchanged, the second
    // "261212213042" plus the tail, and the others "_2" to "_19" after that.
    EXPECT_EQ(keysLabelled("2612122130" + tail).size(), 2U);
    EXPECT_EQ(keysLabelled("261212213042" + tail).size(), 2U);
    for (int n = 2; n < 20; ++n) {
        EXPECT_EQ(keysLabelled("261212213042_" + std::to_string(n) + tail).size(), 2U) << n;
    }
}

// Several forms, one PIN and one login; a form whose typed name is taken is refused with
// today's message and the others go on.
TEST_F(TokenRoad, ABatchTakesOnePinAndOneLoginAndTellsEachFailure) {
    // Made before the batch, so the typed name is already taken when the batch reaches it.
    SubjectForm typed = organisationForm(outDir());
    typed.keyName = "my-key";
    {
        test::ScriptedInteraction ui;
        ui.answerPin(userPin);
        ASSERT_TRUE(generate(typed, ui));
    }
    const std::vector<SubjectForm> forms{organisationForm(outDir()), typed,
                                         entrepreneurForm(outDir())};
    test::ScriptedInteraction ui;
    ui.answerPin(userPin);
    // The trace is cleared and set up here, because the batch does not go through generate().
    fs::remove(traceFile);
    const test::ScopedEnv trace("SOFTTOKEN_TRACE", traceFile);
    // Gives one result per form, in the order of the forms.
    const auto results = generateRequests(forms, ui, test::SoftTokenDir::modulePath(), now);
    ASSERT_EQ(results.size(), 3U);
    EXPECT_TRUE(results[0]);
    EXPECT_FALSE(results[1]);
    EXPECT_TRUE(results[2]);
    EXPECT_EQ(ui.notices(), (std::vector<std::string>{"Ключ с указанным именем уже существует."}));
    const auto calls = traceCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "C_Login"), 1);
    // Two pairs, for the two forms that were accepted; the refused form makes none.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "C_GenerateKeyPair"), 2);
    EXPECT_EQ(std::count(ui.calls().begin(), ui.calls().end(), "pin -> given"), 1);
    // The existing pair under the refused name is left as it was: still two keys.
    EXPECT_EQ(keysLabelled("my-key").size(), 2U);
}

// A pair that cannot be destroyed after a failed request stays on the token: the person is told
// under which name.
TEST_F(TokenRoad, APairThatCannotBeDestroyedIsToldWithItsName) {
    SubjectForm form = organisationForm((out.path() / "missing").string());
    test::ScriptedInteraction ui;
    ui.answerPin(userPin);
    // The file cannot be written, and then the pair's destruction also fails with the injected
    // code.
    EXPECT_EQ(generate(form, ui, "C_DestroyObject=0x32"), std::nullopt);
    EXPECT_EQ(ui.notices(),
              (std::vector<std::string>{"Ошибка создания файла запроса.\n\nКлючевая пара \"" +
                                        form.keyName + "\" осталась на носителе."}));
    EXPECT_EQ(keysLabelled(form.keyName).size(), 2U);
}

TEST_F(TokenRoad, RequestsOfTheSameMinuteKeepEveryFile) {
    std::vector<std::string> paths;
    for (const char* keyName : {"first-key", "second-key", "third-key"}) {
        SubjectForm form = organisationForm(outDir());
        form.keyName = keyName;
        test::ScriptedInteraction ui;
        ui.answerPin(userPin);
        const auto path = generate(form, ui);
        ASSERT_TRUE(path);
        paths.push_back(*path);
    }
    const std::string base = outDir() + "/01234567-2612122130-773601001";
    // Three key names in the same minute share one file name, so the second and third get _2 and
    // _3.
    EXPECT_EQ(paths, (std::vector<std::string>{base + ".req", base + "_2.req", base + "_3.req"}));
    for (const auto& path : paths) {
        EXPECT_FALSE(test::readFile(path).empty());
    }
}

TEST_F(TokenRoad, WithTwoTokensTheFirstSlotIsUsed) {
    token.initToken(1, "Second token", userPin, soPin, secondSerial);
    test::ScriptedInteraction ui;
    ui.answerPin(userPin);
    const SubjectForm form = organisationForm(outDir());
    const auto path = generate(form, ui);
    ASSERT_TRUE(path);
    // The name's prefix comes from the slot-0 token's serial, not from the second token's.
    EXPECT_EQ(fs::path(*path).filename().string().substr(0, 8), "01234567");
    EXPECT_EQ(keysLabelled(form.keyName, 0).size(), 2U);
    EXPECT_EQ(keysLabelled(form.keyName, 1).size(), 0U);
}

TEST_F(TokenRoad, TheSoftwareTokenIsKnownAndListed) {
    {
        // The binding lives only inside this block, and leaving the block must unload the library.
        const auto loaded =
            TokenBinding::load(test::SoftTokenDir::modulePath(), TokenBinding::Tables::standard);
        EXPECT_TRUE(moduleMapped());
    }
    EXPECT_FALSE(moduleMapped());
    EXPECT_TRUE(isSoftwareToken(test::SoftTokenDir::modulePath()));
    token.initToken(1, "Second token", userPin, soPin, secondSerial);
    test::ScriptedInteraction ui;
    const auto tokens = listTokens(test::SoftTokenDir::modulePath(), ui);
    ASSERT_TRUE(tokens);
    ASSERT_EQ(tokens->size(), 2U);
    EXPECT_EQ((*tokens)[0].label, "Orvane test");
    EXPECT_EQ((*tokens)[0].serialNumber, firstSerial);
    EXPECT_EQ((*tokens)[1].label, "Second token");
    EXPECT_EQ((*tokens)[1].serialNumber, secondSerial);
    // Slot 0's token offers the vendor's own request call.
    EXPECT_TRUE((*tokens)[0].vendorRequest);
    EXPECT_TRUE((*tokens)[0].signs[0]); // GOST R 34.10-2001 through C_Sign

    // The fault stays set for the rest of the test. A failed C_GetTokenInfo makes the whole
    // listing fail, while generation goes on without a serial.
    const test::ScopedEnv fault("SOFTTOKEN_FAULTS", "C_GetTokenInfo=0x30");
    test::ScriptedInteraction failing;
    EXPECT_EQ(listTokens(test::SoftTokenDir::modulePath(), failing), std::nullopt);
    EXPECT_EQ(failing.notices(),
              (std::vector<std::string>{
                  "Ошибка в функции C_GetTokenInfo, код= 0x30 (CKR_DEVICE_ERROR)"}));
}

} // namespace
} // namespace orvane
