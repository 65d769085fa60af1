// The software token's costly steps: a login (PBKDF2 of the PIN) and a key pair with its
// request, as one press of "Генерация" makes them.

#include "token/vendor_extension.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <p11-kit/pkcs11.h>
#include <string>
#include <vector>

// The soft token module is linked into this benchmark directly, so its entry points are declared
// here instead of being looked up with dlsym.
extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);
extern "C" CK_RV C_EX_GetFunctionListExtended(CK_FUNCTION_LIST_EXTENDED_PTR* list);

namespace {

// These are not const because the PKCS#11 calls take mutable pointers to the PIN bytes.
std::string pin = "bench-pin-1";
std::string soPin = "bench-so-pin";

// An initialised token in a folder of its own, with a logged-out read-write session.
class BenchToken {
public:
    // Each token gets a fresh temporary folder from mkdtemp, and SOFTTOKEN_DIR is set to it before
    // C_Initialize runs.
    BenchToken() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "softtoken-bench-XXXXXX").string();
        folder_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        setenv("SOFTTOKEN_DIR", folder_.c_str(), 1);
        C_GetFunctionList(&p11);
        C_EX_GetFunctionListExtended(&ext);
        p11->C_Initialize(nullptr);
        // The label is 32 blanks, the fixed blank-padded width that PKCS#11 gives token labels.
        std::string label(32, ' ');
        // The setup runs in order: initialise the token with the SO PIN, open a session, log in as
        // SO to set the user PIN, then log out. The session stays open but logged out for the
        // benchmarks.
        p11->C_InitToken(0, utf8(soPin), soPin.size(), utf8(label));
        p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
        p11->C_Login(session, CKU_SO, utf8(soPin), soPin.size());
        p11->C_InitPIN(session, utf8(pin), pin.size());
        p11->C_Logout(session);
    }
    BenchToken(const BenchToken&) = delete;
    BenchToken& operator=(const BenchToken&) = delete;
    // The module is finalised before its folder is removed; errors from the removal are ignored.
    ~BenchToken() {
        p11->C_Finalize(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Only the type of the buffer's address changes, so the string must outlive the pointer.
    static CK_UTF8CHAR_PTR utf8(std::string& text) {
        return reinterpret_cast<CK_UTF8CHAR_PTR>(text.data());
    }

    CK_FUNCTION_LIST* p11 = nullptr;
    CK_FUNCTION_LIST_EXTENDED* ext = nullptr;
    CK_SESSION_HANDLE session = 0;

private:
    std::string folder_;
};

// Each round is a full user login and logout. Any failure stops the loop and marks the benchmark
// as an error, rather than going on to time failed calls.
void BM_SoftTokenLogin(benchmark::State& state) {
    BenchToken token;
    for (auto _ : state) {
        if (token.p11->C_Login(token.session, CKU_USER, BenchToken::utf8(pin), pin.size()) !=
                CKR_OK ||
            token.p11->C_Logout(token.session) != CKR_OK) {
            state.SkipWithError("login failed");
            break;
        }
    }
}
BENCHMARK(BM_SoftTokenLogin)->Unit(benchmark::kMillisecond);

void BM_SoftTokenKeyPairAndRequest(benchmark::State& state) {
    BenchToken token;
    // The login happens once, outside the loop, so only key generation and the request are timed.
    token.p11->C_Login(token.session, CKU_USER, BenchToken::utf8(pin), pin.size());
    CK_BBOOL yes = CK_TRUE;
    std::vector<unsigned char> params{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01};
    std::string label = "2512121200-7707083893-773601001";
    // The same four-entry template goes to both halves of the pair, with the key name as both
    // label and id.
    CK_ATTRIBUTE keyTemplate[] = {{CKA_TOKEN, &yes, 1},
                                  {CKA_LABEL, label.data(), label.size()},
                                  {CKA_GOSTR3410_PARAMS, params.data(), params.size()},
                                  {CKA_ID, label.data(), label.size()}};
    // The subject is given as alternating OID and typed-value texts, and the extensions as name
    // and value pairs. The pointer vectors below point into these strings, so they must stay
    // unchanged.
    std::vector<std::string> subject{"1.2.643.3.131.1.1", "NUMERICSTRING:007707083893",
                                     "2.5.4.3",           "UTF8STRING:ООО «Ромашка»",
                                     "2.5.4.6",           "RU"};
    std::vector<std::string> extensions{"keyUsage", "digitalSignature,nonRepudiation"};
    std::vector<CK_CHAR_PTR> subjectTexts;
    for (std::string& text : subject) {
        subjectTexts.push_back(reinterpret_cast<CK_CHAR_PTR>(text.data()));
    }
    std::vector<CK_CHAR_PTR> extensionTexts;
    for (std::string& text : extensions) {
        extensionTexts.push_back(reinterpret_cast<CK_CHAR_PTR>(text.data()));
    }
    CK_MECHANISM mechanism{CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
    for (auto _ : state) {
        CK_OBJECT_HANDLE publicKey = 0;
        CK_OBJECT_HANDLE privateKey = 0;
        CK_BYTE_PTR request = nullptr;
        CK_ULONG length = 0;
        if (token.p11->C_GenerateKeyPair(token.session, &mechanism, keyTemplate, 4, keyTemplate, 4,
                                         &publicKey, &privateKey) != CKR_OK ||
            token.ext->C_EX_CreateCSR(token.session, publicKey, subjectTexts.data(),
                                      subjectTexts.size(), &request, &length, privateKey, nullptr,
                                      0, extensionTexts.data(), extensionTexts.size()) != CKR_OK) {
            state.SkipWithError("generation failed");
            break;
        }
        // The request buffer belongs to the module and is handed back through C_EX_FreeBuffer
        // every round.
        token.ext->C_EX_FreeBuffer(request);
        // Keep the token small, so that every round writes the same amount of state.
        token.p11->C_DestroyObject(token.session, publicKey);
        token.p11->C_DestroyObject(token.session, privateKey);
    }
}
BENCHMARK(BM_SoftTokenKeyPairAndRequest)->Unit(benchmark::kMillisecond);

} // namespace
