// Drives the soft token in a process of its own, for what a test process must not do itself:
// crash, or race other processes.
//   softtoken_probe MODULE thread-exit
//       a worker draws random bytes, C_Finalize runs while it still lives, then it exits;
//   softtoken_probe MODULE guess PIN COUNT
//       COUNT user logins with PIN, one line per try: the return value in hex;
//   softtoken_probe MODULE exit-while-calling PIN
//       workers log in, read and draw without end; the host exits while they are inside
//       calls, without C_Finalize.
#include "tests/softtoken/soft_token_binding.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using orvane::test::bindSoftToken;

int threadExit(const CK_FUNCTION_LIST& p11) {
    if (p11.C_Initialize(nullptr) != CKR_OK) {
        return 3;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool drawn = false;
    bool finalized = false;
    CK_RV drawResult = CKR_GENERAL_ERROR;
    std::thread worker([&] {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        CK_RV rv = p11.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
        unsigned char bytes[32];
        if (rv == CKR_OK) {
            rv = p11.C_GenerateRandom(session, bytes, sizeof bytes);
        }
        std::unique_lock lock(mutex);
        drawResult = rv;
        drawn = true;
        changed.notify_all();
        changed.wait(lock, [&] { return finalized; });
        // The thread's OpenSSL state is released on the way out from here.
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return drawn; });
    }
    const CK_RV finalizeResult = p11.C_Finalize(nullptr);
    {
        const std::lock_guard lock(mutex);
        finalized = true;
        changed.notify_all();
    }
    worker.join();
    std::printf("random 0x%lx finalize 0x%lx\n", drawResult, finalizeResult);
    return drawResult == CKR_OK && finalizeResult == CKR_OK ? 0 : 4;
}

int guess(const CK_FUNCTION_LIST& p11, std::string pin, unsigned long count) {
    if (p11.C_Initialize(nullptr) != CKR_OK) {
        return 3;
    }
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (p11.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
        p11.C_Finalize(nullptr);
        return 3;
    }
    for (unsigned long i = 0; i < count; ++i) {
        const CK_RV rv = p11.C_Login(session, CKU_USER,
                                     reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size());
        std::printf("0x%lx\n", rv);
        if (rv == CKR_OK) {
            p11.C_Logout(session);
        }
    }
    p11.C_Finalize(nullptr);
    return 0;
}

int exitWhileCalling(const CK_FUNCTION_LIST& p11, std::string pin) {
    if (p11.C_Initialize(nullptr) != CKR_OK) {
        return 3;
    }
    constexpr int workerCount = 4;
    std::atomic<int> started{0};
    for (int i = 0; i < workerCount; ++i) {
        std::thread([&p11, &started, pin]() mutable {
            CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
            if (p11.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
                return;
            }
            started.fetch_add(1);
            CK_OBJECT_CLASS keyClass = CKO_PUBLIC_KEY;
            CK_ATTRIBUTE byClass{CKA_CLASS, &keyClass, sizeof keyClass};
            for (;;) {
                p11.C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()),
                            pin.size());
                CK_TOKEN_INFO info;
                p11.C_GetTokenInfo(0, &info);
                unsigned char bytes[16];
                p11.C_GenerateRandom(session, bytes, sizeof bytes);
                CK_OBJECT_HANDLE found[4];
                CK_ULONG count = 0;
                if (p11.C_FindObjectsInit(session, &byClass, 1) == CKR_OK) {
                    p11.C_FindObjects(session, found, 4, &count);
                    p11.C_FindObjectsFinal(session);
                }
                p11.C_Logout(session);
            }
        }).detach();
    }
    while (started.load() < workerCount) {
        std::this_thread::yield();
    }
    std::printf("exiting\n");
    std::fflush(stdout);
    // The workers are still inside the module. The host exits as a C host would, keeping the
    // module loaded: unloading it under its own threads is a fault no module can outlive.
    std::exit(0);
}

// Key pairs, one after another, until the process is killed.
int fill(const CK_FUNCTION_LIST& p11, std::string pin) {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    if (p11.C_Initialize(nullptr) != CKR_OK ||
        p11.C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) !=
            CKR_OK ||
        p11.C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()) !=
            CKR_OK) {
        return 3;
    }
    CK_BBOOL yes = CK_TRUE;
    unsigned char params[] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01};
    for (;;) {
        CK_ATTRIBUTE publicTemplate[] = {{CKA_TOKEN, &yes, 1},
                                         {CKA_GOSTR3410_PARAMS, params, sizeof params}};
        CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, 1}};
        CK_MECHANISM mechanism{CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
        CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
        CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
        if (p11.C_GenerateKeyPair(session, &mechanism, publicTemplate, 2, privateTemplate, 1,
                                  &publicKey, &privateKey) != CKR_OK) {
            return 4;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: softtoken_probe MODULE thread-exit | guess PIN COUNT | fill PIN | "
                     "exit-while-calling PIN\n");
        return 2;
    }
    auto bound = bindSoftToken(argv[1], orvane::TokenBinding::Tables::standard);
    if (!bound.binding) {
        std::fprintf(stderr, "softtoken_probe: the module cannot be bound\n");
        return 2;
    }
    const CK_FUNCTION_LIST& p11 = bound.binding->functions();
    const std::string command = argv[2];
    if (command == "thread-exit" && argc == 3) {
        return threadExit(p11);
    }
    if (command == "exit-while-calling" && argc == 4) {
        return exitWhileCalling(p11, argv[3]);
    }
    if (command == "fill" && argc == 4) {
        return fill(p11, argv[3]);
    }
    if (command == "guess" && argc == 5) {
        return guess(p11, argv[3], std::stoul(argv[4]));
    }
    std::fprintf(stderr, "softtoken_probe: unknown command\n");
    return 2;
}
