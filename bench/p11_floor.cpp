// The PKCS#11 client floor of the generation road: a host that makes only the calls a request
// needs, on the same module with the same key template and the same texts, and writes the
// request as durably as the road does. No form check, no key-name search, no token lock, no
// check of the request that comes back.
//
//   p11-floor MODULE.so REQUEST-FOLDER < PIN
#include "core/subject_form.h"
#include "token/generate_request.h"
#include "token/key_algorithm.h"
#include "token/request_file.h"
#include "token/vendor_extension.h"

#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every failure ends the process with exit code 1 and prints the PKCS#11 return value in hex; rv
// stays 0 for steps that are not PKCS#11 calls.
[[noreturn]] void fail(const char* what, CK_RV rv = 0) {
    std::fprintf(stderr, "p11-floor: %s failed (0x%lx)\n", what, rv);
    std::exit(1);
}

// Any result other than CKR_OK goes to fail with the step's name.
void ok(CK_RV rv, const char* what) {
    if (rv != CKR_OK) {
        fail(what, rv);
    }
}

// The form bench/run-benchmarks gives the road.
orvane::SubjectForm benchForm() {
    orvane::SubjectForm form;
    form.surname = "Иванов";
    form.givenNames = "Иван Иванович";
    form.organization = "ПАО Сбербанк";
    form.title = "Генеральный директор";
    form.locality = "г. Москва";
    form.email = "ivanov@example.ru";
    form.inn = "7707083893";
    form.kpp = "773601001";
    form.snils = "11223344595";
    form.ogrn = "1027700132195";
    form.validityMonths = 11;
    // The loop keeps the last row of regionList whose text begins with "77 "; with no such row the
    // form's default region stays.
    for (std::size_t row = 0; row < orvane::regionList.size(); ++row) {
        if (orvane::regionList[row].starts_with("77 ")) {
            form.region = row;
        }
    }
    return form;
}

// The result points into the strings' own buffers, so texts must outlive it and must not change in
// length while it is used.
std::vector<CK_CHAR_PTR> pointers(std::vector<std::string>& texts) {
    std::vector<CK_CHAR_PTR> result;
    for (std::string& text : texts) {
        result.push_back(reinterpret_cast<CK_CHAR_PTR>(text.data()));
    }
    return result;
}

// O_EXCL makes an existing file of that name a failure instead of overwriting it. fsync of the
// file and then of the folder puts both its bytes and its directory entry on disk before the call
// returns.
void writeDurably(const std::string& folder, const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0) {
        fail("writing the request");
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) {
        fail("syncing the folder");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: p11-floor MODULE.so REQUEST-FOLDER < PIN\n");
        return 2;
    }
    // Only the first line of standard input is the PIN; getline drops its line break.
    std::string pin;
    std::getline(std::cin, pin);

    // RTLD_NOW resolves every symbol at load, so a module with missing symbols fails here rather
    // than at some later call.
    void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        fail("dlopen");
    }
    const auto getList =
        reinterpret_cast<CK_C_GetFunctionList>(::dlsym(module, "C_GetFunctionList"));
    const auto getExtended = reinterpret_cast<CK_C_EX_GetFunctionListExtended>(
        ::dlsym(module, "C_EX_GetFunctionListExtended"));
    CK_FUNCTION_LIST_PTR p11 = nullptr;
    CK_FUNCTION_LIST_EXTENDED_PTR extended = nullptr;
    // Both the standard and the extended function list are required, because C_EX_CreateCSR and
    // C_EX_FreeBuffer come from the extended one.
    if (getList == nullptr || getExtended == nullptr) {
        fail("dlsym");
    }
    ok(getList(&p11), "C_GetFunctionList");
    ok(getExtended(&extended), "C_EX_GetFunctionListExtended");

    ok(p11->C_Initialize(nullptr), "C_Initialize");
    CK_SLOT_ID slot = 0;
    CK_ULONG slots = 1;
    // With room for one slot, the first slot that holds a token is used. By the standard, more
    // present tokens than that gives CKR_BUFFER_TOO_SMALL, which ends the run.
    ok(p11->C_GetSlotList(CK_TRUE, &slot, &slots), "C_GetSlotList");
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    ok(p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
       "C_OpenSession");
    ok(p11->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()),
       "C_Login");

    // The local time goes to requestTexts. The seconds and the process id also form the key name,
    // so repeated runs into one folder don't meet O_EXCL on the same file name.
    const std::time_t seconds = std::time(nullptr);
    std::tm now{};
    ::localtime_r(&seconds, &now);
    orvane::SubjectForm form = benchForm();
    form.keyName = "floor-" + std::to_string(seconds) + "-" + std::to_string(::getpid());
    orvane::RequestTexts texts = orvane::requestTexts(form, now);

    const orvane::GostKeyKind& kind = orvane::gostKeyKind(form.keyAlgorithm);
    CK_BBOOL yes = CK_TRUE;
    std::vector<CK_BYTE> paramSet(kind.paramSet.begin(), kind.paramSet.end());
    std::vector<CK_BYTE> hashParams(kind.hashParams.begin(), kind.hashParams.end());
    CK_KEY_TYPE keyType = kind.keyType;
    // One template serves as both the public and the private template below, hence the count 6
    // twice; the label and the id are both the key name.
    CK_ATTRIBUTE keyTemplate[] = {
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_LABEL, form.keyName.data(), form.keyName.size()},
        {CKA_GOSTR3410_PARAMS, paramSet.data(), paramSet.size()},
        {CKA_ID, form.keyName.data(), form.keyName.size()},
        {CKA_KEY_TYPE, &keyType, sizeof keyType},
        {CKA_GOSTR3411_PARAMS, hashParams.data(), hashParams.size()},
    };
    CK_MECHANISM mechanism = {kind.keyPairGen, nullptr, 0};
    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
    ok(p11->C_GenerateKeyPair(session, &mechanism, keyTemplate, 6, keyTemplate, 6, &publicKey,
                              &privateKey),
       "C_GenerateKeyPair");

    // texts must stay alive until C_EX_CreateCSR returns, since these vectors hold pointers into
    // its strings.
    std::vector<CK_CHAR_PTR> subject = pointers(texts.subject);
    std::vector<CK_CHAR_PTR> extensions = pointers(texts.extensions);
    CK_BYTE_PTR request = nullptr;
    CK_ULONG length = 0;
    ok(extended->C_EX_CreateCSR(session, publicKey, subject.data(), subject.size(), &request,
                                &length, privateKey, nullptr, 0, extensions.data(),
                                extensions.size()),
       "C_EX_CreateCSR");
    // The request buffer belongs to the module: it is encoded to Base64 first and only then handed
    // back through C_EX_FreeBuffer.
    const std::string text = orvane::encodeRequestBase64({request, length});
    ok(extended->C_EX_FreeBuffer(request), "C_EX_FreeBuffer");

    ok(p11->C_Logout(session), "C_Logout");
    ok(p11->C_CloseSession(session), "C_CloseSession");
    ok(p11->C_Finalize(nullptr), "C_Finalize");
    // The file is written after C_Finalize, so a failed write happens with the token session
    // already closed.
    writeDurably(argv[2], form.keyName + ".req", text);
    return 0;
}
