// softtoken-scale: the soft token's steps on a token of any size, for bench/run-benchmarks.
// Every command works on SOFTTOKEN_DIR through the module's own PKCS#11 functions and prints
// the seconds of each timed run, one a line.
#include "core/openssl_owners.h"
#include "token/key_search.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <p11-kit/pkcs11.h>
#include <sqlite3.h>
#include <string>
#include <vector>

// The module is linked in directly rather than loaded with dlopen.
extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

namespace {

// These are not const, since utf8 hands out mutable pointers into them.
std::string userPin = "bench-pin-1";
std::string soPin = "bench-so-pin";

// Every failure exits with code 1 and prints the PKCS#11 return value in hex, or 0 where there is
// none.
[[noreturn]] void die(const std::string& what, CK_RV rv = 0) {
    std::fprintf(stderr, "softtoken-scale: %s (0x%lx)\n", what.c_str(), rv);
    std::exit(1);
}

void ok(CK_RV rv, const char* what) {
    if (rv != CKR_OK) {
        die(what, rv);
    }
}

CK_UTF8CHAR_PTR utf8(std::string& text) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(text.data());
}

// The steady clock is used, so changes to the system clock don't shift a timed run.
double seconds(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints one line per run with six decimals; with runs 0 nothing is printed.
void timed(unsigned runs, const std::function<void()>& step) {
    for (unsigned i = 0; i < runs; ++i) {
        std::printf("%.6f\n", seconds(step));
    }
}

// The module with a logged-in read-write session on slot 0, the token initialised first when
// `initialise` says so.
class Token {
public:
    // A new token is initialised with both PINs and then logged into as user. An existing token
    // only gets a session and a user login. A failure at any step ends the process.
    explicit Token(bool initialise) {
        ok(C_GetFunctionList(&p11), "C_GetFunctionList");
        ok(p11->C_Initialize(nullptr), "C_Initialize");
        if (initialise) {
            std::string label = "Bench token";
            label.resize(32, ' ');
            ok(p11->C_InitToken(0, utf8(soPin), soPin.size(), utf8(label)), "C_InitToken");
            ok(p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                  &session),
               "C_OpenSession");
            ok(p11->C_Login(session, CKU_SO, utf8(soPin), soPin.size()), "C_Login SO");
            ok(p11->C_InitPIN(session, utf8(userPin), userPin.size()), "C_InitPIN");
            ok(p11->C_Logout(session), "C_Logout");
        } else {
            ok(p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                  &session),
               "C_OpenSession");
        }
        ok(p11->C_Login(session, CKU_USER, utf8(userPin), userPin.size()), "C_Login");
    }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    // The destructor only finalises the module; there is no explicit logout or session close.
    ~Token() { p11->C_Finalize(nullptr); }

    // Collects every object of the given class in batches of 128 until a call returns none; with
    // no match the vector is empty. C_FindObjectsFinal closes the search so that another search
    // can start on the session.
    std::vector<CK_OBJECT_HANDLE> find(CK_OBJECT_CLASS objectClass) const {
        CK_ATTRIBUTE wanted{CKA_CLASS, &objectClass, sizeof objectClass};
        ok(p11->C_FindObjectsInit(session, &wanted, 1), "C_FindObjectsInit");
        std::vector<CK_OBJECT_HANDLE> handles;
        for (;;) {
            CK_OBJECT_HANDLE batch[128];
            CK_ULONG count = 0;
            ok(p11->C_FindObjects(session, batch, 128, &count), "C_FindObjects");
            if (count == 0) {
                break;
            }
            handles.insert(handles.end(), batch, batch + count);
        }
        ok(p11->C_FindObjectsFinal(session), "C_FindObjectsFinal");
        return handles;
    }

    // Makes one token key pair named name. The public template carries the key parameters, while
    // the private one has only token, label and id, hence the counts 4 and 3. The labels are
    // copied because the templates need mutable pointers.
    void generate(const std::string& name) const {
        CK_BBOOL yes = CK_TRUE;
        unsigned char params[] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01};
        std::string publicLabel = name;
        std::string privateLabel = name;
        CK_ATTRIBUTE publicTemplate[] = {{CKA_TOKEN, &yes, 1},
                                         {CKA_LABEL, publicLabel.data(), publicLabel.size()},
                                         {CKA_ID, publicLabel.data(), publicLabel.size()},
                                         {CKA_GOSTR3410_PARAMS, params, sizeof params}};
        CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, 1},
                                          {CKA_LABEL, privateLabel.data(), privateLabel.size()},
                                          {CKA_ID, privateLabel.data(), privateLabel.size()}};
        CK_MECHANISM mechanism{CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
        CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
        CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
        ok(p11->C_GenerateKeyPair(session, &mechanism, publicTemplate, 4, privateTemplate, 3,
                                  &publicKey, &privateKey),
           "C_GenerateKeyPair");
    }

    CK_FUNCTION_LIST* p11 = nullptr;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
};

// The index is zero-padded to seven digits, so 42 gives fill-0000042 and names sort in index order
// up to ten million pairs.
std::string pairName(std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "fill-%07zu", index);
    return name;
}

// Key pairs until the token holds `pairs` of them.
void fill(std::size_t pairs) {
    // The token is initialised only when state.db is absent from SOFTTOKEN_DIR; main has already
    // checked that the variable is set.
    const bool fresh =
        !std::filesystem::exists(std::filesystem::path(std::getenv("SOFTTOKEN_DIR")) / "state.db");
    Token token(fresh);
    // Filling resumes from the count of public keys already there. For example, fill 1000 on a
    // token with 400 pairs makes fill-0000400 to fill-0000999, and a count at or above N makes
    // none.
    for (std::size_t i = token.find(CKO_PUBLIC_KEY).size(); i < pairs; ++i) {
        token.generate(pairName(i));
    }
}

// The program's own key-name check, for a name that no pair has.
void search(unsigned runs) {
    // This needs a token that fill has already made. No fill name ends in "-none", so any hit
    // means the token is not what fill made, and the run ends.
    Token token(false);
    timed(runs, [&] {
        if (orvane::findKeyByLabelSuffix(*token.p11, token.session, "-none").label) {
            die("a label that no pair has");
        }
    });
}

// The floor of that search: the same labels straight from the database in one query.
void searchFloor(unsigned runs) {
    // Reads the module's database directly and read-only, without going through the module.
    const std::string path = std::string(std::getenv("SOFTTOKEN_DIR")) + "/state.db";
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        die("state.db cannot be opened");
    }
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db(raw, &sqlite3_close_v2);
    timed(runs, [&] {
        sqlite3_stmt* statement = nullptr;
        // The statement is prepared inside the timed step, so every run includes the cost of
        // preparing the query.
        sqlite3_prepare_v2(db.get(), "SELECT label FROM objects WHERE class = 2", -1, &statement,
                           nullptr);
        std::size_t matched = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Labels are read as a blob and its byte count, so a NULL label counts as an empty
            // one.
            const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 0));
            const std::string label(data == nullptr ? "" : data,
                                    static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
            matched += label.ends_with("-none") ? 1U : 0U;
        }
        sqlite3_finalize(statement);
        // This is the same check as in search: any match ends the run.
        if (matched != 0) {
            die("a label that no pair has");
        }
    });
}

// Names continue after the existing pairs, so each timed generation adds a new pair and the token
// grows by runs pairs.
void keygen(unsigned runs) {
    Token token(false);
    std::size_t next = token.find(CKO_PUBLIC_KEY).size();
    timed(runs, [&] { token.generate(pairName(next++)); });
}

// Reads the whole file as bytes; an unreadable path gives an empty vector, which the later d2i
// call then fails on.
std::vector<unsigned char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Signed with the throwaway key and written as DER.
void writeSigned(X509* certificate, EVP_PKEY* key, const std::filesystem::path& out) {
    // X509_sign returns the signature length, so zero or less means failure.
    if (X509_sign(certificate, key, EVP_sha256()) <= 0) {
        die("cannot sign a certificate");
    }
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates der itself; the buffer is freed after the write.
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) {
        die("cannot encode a certificate");
    }
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
}

// A store of `count` certificates made from one, with the organisations, surnames, periods and
// serials a real store's differ in, so a sort by any column moves rows. The public key and the
// extensions stay the template's, so reading one costs what reading it costs; signed with a
// throwaway key, as the store does not check signatures.
void makeVariedStore(const std::filesystem::path& folder, std::size_t count,
                     const std::filesystem::path& templateFile) {
    static const char* const organisations[] = {
        "ООО «Ромашка»", "АО «Альфа»",      "ПАО Сбербанк",     "ИП Ёлкин",
        "ЗАО Вектор",    "ООО \"Берёзка\"", "Apple Rus",        "ГБУ «Школа № 7»",
        "ООО Ясень",     "МУП Водоканал",   "АО «Электроника»", "ООО Щит",
    };
    static const char* const surnames[] = {
        "Иванов", "Петров",   "Сидорова", "Ёжиков",  "Алексеев", "Яковлев", "Smith",
        "Щукин",  "Шевченко", "Юдина",    "Эмирова", "Зайцев",   "Орлов",   "Фёдоров",
    };
    const std::vector<unsigned char> templateDer = readBytes(templateFile);
    const unsigned char* at = templateDer.data();
    const orvane::X509Owner original(d2i_X509(nullptr, &at, static_cast<long>(templateDer.size())));
    // One P-256 key signs every certificate, while each certificate keeps the template's public
    // key.
    const orvane::PkeyOwner key(EVP_EC_gen("P-256"));
    if (!original || !key) {
        die("cannot read the template or make the key");
    }
    std::filesystem::create_directories(folder);
    // The seed is fixed, so every run with the same count makes the same store.
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    const auto next = [&] {
        // One linear congruential step, returning the upper 31 bits of the 64-bit state.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const orvane::X509Owner certificate(X509_dup(original.get()));
        if (!certificate) {
            die("cannot make a certificate");
        }
        // The organisation is a list entry plus a number below 500, such as "АО «Альфа» 137", so
        // equal organisations are rare even in a large store.
        const std::string organisation =
            std::string(organisations[next() % std::size(organisations)]) + " " +
            std::to_string(next() % 500);
        const std::string surname = surnames[next() % std::size(surnames)];
        const auto add = [](X509_NAME* name, const char* field, const std::string& value) {
            X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                                       -1, 0);
        };
        // Subject and issuer are built fresh and replace the template's. X509_set_subject_name and
        // X509_set_issuer_name copy the name, so these owners still free their own objects.
        const orvane::OsslOwner<X509_NAME, X509_NAME_free> subject(X509_NAME_new());
        add(subject.get(), "C", "RU");
        add(subject.get(), "O", organisation);
        add(subject.get(), "SN", surname);
        add(subject.get(), "GN", "Иван Иванович");
        add(subject.get(), "CN", surname + " Иван Иванович");
        const orvane::OsslOwner<X509_NAME, X509_NAME_free> issuer(X509_NAME_new());
        add(issuer.get(), "C", "RU");
        add(issuer.get(), "CN", "Тестовый УЦ");
        X509_set_subject_name(certificate.get(), subject.get());
        X509_set_issuer_name(certificate.get(), issuer.get());
        // Nine random bytes become the serial through a BIGNUM, so a zero first byte gives a
        // shorter serial.
        unsigned char serial[9];
        for (unsigned char& byte : serial) {
            byte = static_cast<unsigned char>(next());
        }
        const orvane::OsslOwner<BIGNUM, BN_free> number(BN_bin2bn(serial, sizeof serial, nullptr));
        BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get()));
        // notBefore falls within 1500 days after second 1600000000, and notAfter comes 365 to 394
        // days later, so the period column varies in both ends.
        const long start = 1600000000L + static_cast<long>(next() % (86400ULL * 1500));
        ASN1_TIME_set(X509_getm_notBefore(certificate.get()), start);
        ASN1_TIME_set(X509_getm_notAfter(certificate.get()),
                      start + 86400L * (365 + static_cast<long>(next() % 30)));
        char name[32];
        // Six-digit names such as cert-000007.cer keep name order equal to creation order for up
        // to a million certificates.
        std::snprintf(name, sizeof name, "cert-%06zu.cer", i);
        writeSigned(certificate.get(), key.get(), folder / name);
    }
}

// A certificate whose printout is as long as a hostile one can make it: count policies, each
// with its own OID. Signed with a throwaway key: the printout does not check the signature.
void bigCertificate(const std::string& out, unsigned long count) {
    const orvane::PkeyOwner key(EVP_EC_gen("P-256"));
    const orvane::X509Owner certificate(X509_new());
    const orvane::OsslOwner<CERTIFICATEPOLICIES, CERTIFICATEPOLICIES_free> policies(
        sk_POLICYINFO_new_null());
    if (!key || !certificate || !policies) {
        die("cannot make the certificate");
    }
    // The policy OIDs run from 1.2.643.100.113.1 up to .count, so no two policies are the same.
    for (unsigned long i = 0; i < count; ++i) {
        POLICYINFO* info = POLICYINFO_new();
        const std::string oid = "1.2.643.100.113." + std::to_string(i + 1);
        // A second argument of 1 makes OBJ_txt2obj accept only the dotted numeric form.
        info->policyid = OBJ_txt2obj(oid.c_str(), 1);
        sk_POLICYINFO_push(policies.get(), info);
    }
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Большой сертификат"), -1, -1,
                               0);
    // The issuer is the subject's own name, so the certificate is self-issued.
    X509_set_issuer_name(certificate.get(), name);
    // The value 2 means X.509 version 3, the version that carries extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * 365);
    X509_set_pubkey(certificate.get(), key.get());
    // The extension is encoded from the policies stack, which its owner still frees. Critical flag
    // 0 adds it as non-critical.
    X509_add1_ext_i2d(certificate.get(), NID_certificate_policies, policies.get(), 0, 0);
    writeSigned(certificate.get(), key.get(), out);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // std::stoul throws on text that is not a number, and args.at throws past the end; neither is
    // caught here.
    const auto number = [&](std::size_t at) { return std::stoul(args.at(at)); };
    // Only the certificate-making commands run without SOFTTOKEN_DIR. With no arguments the check
    // is skipped and the usage text follows.
    if (std::getenv("SOFTTOKEN_DIR") == nullptr && !args.empty() && args[0] != "varied-store" &&
        args[0] != "big-certificate") {
        die("SOFTTOKEN_DIR is not set");
    }
    // Each command is matched together with its exact argument count; any other shape prints the
    // usage and returns 2.
    if (args.size() == 2 && args[0] == "fill") {
        fill(number(1));
    } else if (args.size() == 2 && args[0] == "keygen") {
        keygen(static_cast<unsigned>(number(1)));
    } else if (args.size() == 2 && args[0] == "search") {
        search(static_cast<unsigned>(number(1)));
    } else if (args.size() == 2 && args[0] == "search-floor") {
        searchFloor(static_cast<unsigned>(number(1)));
    } else if (args.size() == 4 && args[0] == "varied-store") {
        makeVariedStore(args[1], number(2), args[3]);
    } else if (args.size() == 3 && args[0] == "big-certificate") {
        bigCertificate(args[1], number(2));
    } else {
        std::fprintf(stderr,
                     "usage: softtoken-scale fill N | keygen RUNS | search RUNS | search-floor RUNS"
                     " | varied-store FOLDER N CERT"
                     " | big-certificate OUT POLICIES\n");
        return 2;
    }
    return 0;
}
