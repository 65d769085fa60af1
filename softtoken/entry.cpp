// The C face of the module: every entry point takes the module lock, consults the test hooks,
// turns every exception into a CK_RV and leaves the host's OpenSSL error queue as it found it.
#include "softtoken/entry.h"

#include "softtoken/hooks.h"
#include "softtoken/module.h"
#include "softtoken/pkcs11_error.h"
#include "token/vendor_extension.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <openssl/err.h>
#include <set>
#include <string_view>
#include <type_traits>

namespace orvane::softtoken {
namespace {

// Nothing comes before the guard: the preparation (reading the test hooks) runs inside it too,
// so no exception ever unwinds into the C caller. A preparation that fails is
// CKR_GENERAL_ERROR.
template <typename Body, typename Prepare>
CK_RV guarded(std::string_view name, bool needsInit, Body&& body, Prepare&& prepare) noexcept {
    CK_RV rv = CKR_GENERAL_ERROR;
    ERR_set_mark();
    try {
        if (!prepare()) {
            rv = CKR_GENERAL_ERROR;
        } else if (const auto fault = hooks().fault(name)) {
            rv = *fault;
        } else {
            Module& m = module();
            const std::lock_guard lock(m.mutex());
            if (m.closed() || (needsInit && !m.initialized())) {
                rv = CKR_CRYPTOKI_NOT_INITIALIZED;
            } else if constexpr (std::is_void_v<decltype(body(m))>) {
                body(m);
                rv = CKR_OK;
            } else {
                rv = body(m);
            }
        }
    } catch (const TokenError& error) {
        rv = error.rv();
    } catch (const std::bad_alloc&) {
        rv = CKR_HOST_MEMORY;
    } catch (...) {
        rv = CKR_GENERAL_ERROR;
    }
    ERR_pop_to_mark();
    hooks().trace(name, rv);
    return rv;
}

template <typename Body>
CK_RV guarded(std::string_view name, bool needsInit, Body&& body) noexcept {
    return guarded(name, needsInit, std::forward<Body>(body), [] { return true; });
}

template <typename Body> CK_RV call(std::string_view name, Body&& body) {
    return guarded(name, true, std::forward<Body>(body));
}

CK_RV unsupported(std::string_view name) {
    return call(name, [](Module&) { return CKR_FUNCTION_NOT_SUPPORTED; });
}

// Request buffers handed out and not yet freed: a stray or repeated free is refused, not run.
std::mutex buffersMutex;
std::set<void*> buffers;

CK_RV exFreeBuffer(CK_BYTE_PTR buffer) {
    return guarded("C_EX_FreeBuffer", false, [&](Module&) {
        if (buffer == nullptr) {
            return CKR_OK;
        }
        const std::lock_guard lock(buffersMutex);
        if (buffers.erase(buffer) == 0) {
            return CKR_ARGUMENTS_BAD;
        }
        std::free(buffer);
        return CKR_OK;
    });
}

CK_RV exCreateCsr(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey, CK_CHAR_PTR* subject,
                  CK_ULONG subjectCount, CK_BYTE_PTR* request, CK_ULONG_PTR requestLength,
                  CK_OBJECT_HANDLE privateKey, CK_CHAR_PTR* attributes, CK_ULONG attributeCount,
                  CK_CHAR_PTR* extensions, CK_ULONG extensionCount) {
    return call("C_EX_CreateCSR", [&](Module& m) {
        require(request != nullptr && requestLength != nullptr, CKR_ARGUMENTS_BAD);
        CK_BYTE_PTR made = nullptr;
        CK_ULONG length = 0;
        m.createCsr(session, publicKey, subject, subjectCount, &made, &length, privateKey,
                    attributes, attributeCount, extensions, extensionCount);
        try {
            const std::lock_guard lock(buffersMutex);
            buffers.insert(made);
        } catch (...) {
            std::free(made);
            throw;
        }
        *request = made;
        *requestLength = length;
    });
}

CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

CK_FUNCTION_LIST functionList = {
    .version = {2, 40},
    .C_Initialize = +[](CK_VOID_PTR args) -> CK_RV {
        return guarded(
            "C_Initialize", false, [&](Module& m) { m.initialize(args); },
            [] { return hooks().configure(); });
    },
    .C_Finalize = +[](CK_VOID_PTR reserved) -> CK_RV {
        return call("C_Finalize", [&](Module& m) { m.finalize(reserved); });
    },
    .C_GetInfo = +[](CK_INFO_PTR info) -> CK_RV {
        return call("C_GetInfo", [&](Module& m) { m.getInfo(info); });
    },
    .C_GetFunctionList = getFunctionList,
    .C_GetSlotList = +[](CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) -> CK_RV {
        return call("C_GetSlotList", [&](Module& m) { m.getSlotList(present, list, count); });
    },
    .C_GetSlotInfo = +[](CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) -> CK_RV {
        return call("C_GetSlotInfo", [&](Module& m) { m.getSlotInfo(slot, info); });
    },
    .C_GetTokenInfo = +[](CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) -> CK_RV {
        return call("C_GetTokenInfo", [&](Module& m) { m.getTokenInfo(slot, info); });
    },
    .C_GetMechanismList =
        +[](CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) -> CK_RV {
        return call("C_GetMechanismList",
                    [&](Module& m) { m.getMechanismList(slot, list, count); });
    },
    .C_GetMechanismInfo =
        +[](CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) -> CK_RV {
        return call("C_GetMechanismInfo", [&](Module& m) { m.getMechanismInfo(slot, type, info); });
    },
    .C_InitToken =
        +[](CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG length, CK_UTF8CHAR_PTR label) -> CK_RV {
        return call("C_InitToken", [&](Module& m) { m.initToken(slot, pin, length, label); });
    },
    .C_InitPIN = +[](CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG length) -> CK_RV {
        return call("C_InitPIN", [&](Module& m) { m.initPin(session, pin, length); });
    },
    .C_SetPIN = +[](CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength,
                    CK_UTF8CHAR_PTR newPin, CK_ULONG newLength) -> CK_RV {
        return call("C_SetPIN",
                    [&](Module& m) { m.setPin(session, oldPin, oldLength, newPin, newLength); });
    },
    .C_OpenSession = +[](CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                         CK_SESSION_HANDLE_PTR session) -> CK_RV {
        return call("C_OpenSession", [&](Module& m) { m.openSession(slot, flags, session); });
    },
    .C_CloseSession = +[](CK_SESSION_HANDLE session) -> CK_RV {
        return call("C_CloseSession", [&](Module& m) { m.closeSession(session); });
    },
    .C_CloseAllSessions = +[](CK_SLOT_ID slot) -> CK_RV {
        return call("C_CloseAllSessions", [&](Module& m) { m.closeAllSessions(slot); });
    },
    .C_GetSessionInfo = +[](CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) -> CK_RV {
        return call("C_GetSessionInfo", [&](Module& m) { m.getSessionInfo(session, info); });
    },
    .C_GetOperationState = +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) -> CK_RV {
        return unsupported("C_GetOperationState");
    },
    .C_SetOperationState =
        +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE) -> CK_RV {
        return unsupported("C_SetOperationState");
    },
    .C_Login = +[](CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                   CK_ULONG length) -> CK_RV {
        return call("C_Login", [&](Module& m) { m.login(session, user, pin, length); });
    },
    .C_Logout = +[](CK_SESSION_HANDLE session) -> CK_RV {
        return call("C_Logout", [&](Module& m) { m.logout(session); });
    },
    .C_CreateObject = +[](CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                          CK_OBJECT_HANDLE_PTR object) -> CK_RV {
        return call("C_CreateObject",
                    [&](Module& m) { m.createObject(session, attributes, count, object); });
    },
    .C_CopyObject = +[](CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                        CK_OBJECT_HANDLE_PTR) -> CK_RV { return unsupported("C_CopyObject"); },
    .C_DestroyObject = +[](CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) -> CK_RV {
        return call("C_DestroyObject", [&](Module& m) { m.destroyObject(session, object); });
    },
    .C_GetObjectSize = +[](CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ULONG_PTR) -> CK_RV {
        return unsupported("C_GetObjectSize");
    },
    .C_GetAttributeValue = +[](CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                               CK_ATTRIBUTE_PTR attributes, CK_ULONG count) -> CK_RV {
        return call("C_GetAttributeValue", [&](Module& m) {
            return m.getAttributeValue(session, object, attributes, count);
        });
    },
    .C_SetAttributeValue = +[](CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                               CK_ATTRIBUTE_PTR attributes, CK_ULONG count) -> CK_RV {
        return call("C_SetAttributeValue",
                    [&](Module& m) { m.setAttributeValue(session, object, attributes, count); });
    },
    .C_FindObjectsInit =
        +[](CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) -> CK_RV {
        return call("C_FindObjectsInit",
                    [&](Module& m) { m.findObjectsInit(session, attributes, count); });
    },
    .C_FindObjects = +[](CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount,
                         CK_ULONG_PTR count) -> CK_RV {
        return call("C_FindObjects",
                    [&](Module& m) { m.findObjects(session, objects, maxCount, count); });
    },
    .C_FindObjectsFinal = +[](CK_SESSION_HANDLE session) -> CK_RV {
        return call("C_FindObjectsFinal", [&](Module& m) { m.findObjectsFinal(session); });
    },
    .C_EncryptInit = +[](CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) -> CK_RV {
        return unsupported("C_EncryptInit");
    },
    .C_Encrypt = +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) -> CK_RV {
        return unsupported("C_Encrypt");
    },
    .C_EncryptUpdate = +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                           CK_ULONG_PTR) -> CK_RV { return unsupported("C_EncryptUpdate"); },
    .C_EncryptFinal = +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) -> CK_RV {
        return unsupported("C_EncryptFinal");
    },
    .C_DecryptInit = +[](CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) -> CK_RV {
        return unsupported("C_DecryptInit");
    },
    .C_Decrypt = +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) -> CK_RV {
        return unsupported("C_Decrypt");
    },
    .C_DecryptUpdate = +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                           CK_ULONG_PTR) -> CK_RV { return unsupported("C_DecryptUpdate"); },
    .C_DecryptFinal = +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR) -> CK_RV {
        return unsupported("C_DecryptFinal");
    },
    .C_DigestInit = +[](CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism) -> CK_RV {
        return call("C_DigestInit", [&](Module& m) { m.digestInit(session, mechanism); });
    },
    .C_Digest = +[](CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length,
                    CK_BYTE_PTR digest, CK_ULONG_PTR digestLength) -> CK_RV {
        return call("C_Digest",
                    [&](Module& m) { m.digest(session, data, length, digest, digestLength); });
    },
    .C_DigestUpdate = +[](CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG length) -> CK_RV {
        return call("C_DigestUpdate", [&](Module& m) { m.digestUpdate(session, part, length); });
    },
    .C_DigestKey =
        +[](CK_SESSION_HANDLE, CK_OBJECT_HANDLE) -> CK_RV { return unsupported("C_DigestKey"); },
    .C_DigestFinal =
        +[](CK_SESSION_HANDLE session, CK_BYTE_PTR digest, CK_ULONG_PTR length) -> CK_RV {
        return call("C_DigestFinal", [&](Module& m) { m.digestFinal(session, digest, length); });
    },
    .C_SignInit =
        +[](CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) -> CK_RV {
        return call("C_SignInit", [&](Module& m) { m.signInit(session, mechanism, key); });
    },
    .C_Sign = +[](CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length,
                  CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength) -> CK_RV {
        return call("C_Sign",
                    [&](Module& m) { m.sign(session, data, length, signature, signatureLength); });
    },
    .C_SignUpdate = +[](CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG length) -> CK_RV {
        return call("C_SignUpdate", [&](Module& m) { m.signUpdate(session, part, length); });
    },
    .C_SignFinal =
        +[](CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR length) -> CK_RV {
        return call("C_SignFinal", [&](Module& m) { m.signFinal(session, signature, length); });
    },
    .C_SignRecoverInit = +[](CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) -> CK_RV {
        return unsupported("C_SignRecoverInit");
    },
    .C_SignRecover = +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                         CK_ULONG_PTR) -> CK_RV { return unsupported("C_SignRecover"); },
    .C_VerifyInit =
        +[](CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) -> CK_RV {
        return call("C_VerifyInit", [&](Module& m) { m.verifyInit(session, mechanism, key); });
    },
    .C_Verify = +[](CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length,
                    CK_BYTE_PTR signature, CK_ULONG signatureLength) -> CK_RV {
        return call("C_Verify", [&](Module& m) {
            m.verify(session, data, length, signature, signatureLength);
        });
    },
    .C_VerifyUpdate = +[](CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG length) -> CK_RV {
        return call("C_VerifyUpdate", [&](Module& m) { m.verifyUpdate(session, part, length); });
    },
    .C_VerifyFinal =
        +[](CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG length) -> CK_RV {
        return call("C_VerifyFinal", [&](Module& m) { m.verifyFinal(session, signature, length); });
    },
    .C_VerifyRecoverInit = +[](CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) -> CK_RV {
        return unsupported("C_VerifyRecoverInit");
    },
    .C_VerifyRecover = +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                           CK_ULONG_PTR) -> CK_RV { return unsupported("C_VerifyRecover"); },
    .C_DigestEncryptUpdate =
        +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) -> CK_RV {
        return unsupported("C_DigestEncryptUpdate");
    },
    .C_DecryptDigestUpdate =
        +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) -> CK_RV {
        return unsupported("C_DecryptDigestUpdate");
    },
    .C_SignEncryptUpdate =
        +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) -> CK_RV {
        return unsupported("C_SignEncryptUpdate");
    },
    .C_DecryptVerifyUpdate =
        +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) -> CK_RV {
        return unsupported("C_DecryptVerifyUpdate");
    },
    .C_GenerateKey = +[](CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG,
                         CK_OBJECT_HANDLE_PTR) -> CK_RV { return unsupported("C_GenerateKey"); },
    .C_GenerateKeyPair =
        +[](CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate,
            CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
            CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) -> CK_RV {
        return call("C_GenerateKeyPair", [&](Module& m) {
            m.generateKeyPair(session, mechanism, publicTemplate, publicCount, privateTemplate,
                              privateCount, publicKey, privateKey);
        });
    },
    .C_WrapKey = +[](CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE,
                     CK_BYTE_PTR, CK_ULONG_PTR) -> CK_RV { return unsupported("C_WrapKey"); },
    .C_UnwrapKey = +[](CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG,
                       CK_ATTRIBUTE_PTR, CK_ULONG,
                       CK_OBJECT_HANDLE_PTR) -> CK_RV { return unsupported("C_UnwrapKey"); },
    .C_DeriveKey =
        +[](CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
            CK_OBJECT_HANDLE_PTR) -> CK_RV { return unsupported("C_DeriveKey"); },
    .C_SeedRandom = +[](CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG) -> CK_RV {
        return call("C_SeedRandom", [](Module&) { return CKR_RANDOM_SEED_NOT_SUPPORTED; });
    },
    .C_GenerateRandom = +[](CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length) -> CK_RV {
        return call("C_GenerateRandom",
                    [&](Module& m) { m.generateRandom(session, data, length); });
    },
    .C_GetFunctionStatus = +[](CK_SESSION_HANDLE) -> CK_RV {
        return call("C_GetFunctionStatus", [](Module&) { return CKR_FUNCTION_NOT_PARALLEL; });
    },
    .C_CancelFunction = +[](CK_SESSION_HANDLE) -> CK_RV {
        return call("C_CancelFunction", [](Module&) { return CKR_FUNCTION_NOT_PARALLEL; });
    },
    .C_WaitForSlotEvent = +[](CK_FLAGS, CK_SLOT_ID_PTR, CK_VOID_PTR) -> CK_RV {
        return unsupported("C_WaitForSlotEvent");
    },
};

CK_FUNCTION_LIST_EXTENDED extendedList = {
    {1, 0},  exFreeBuffer, nullptr, nullptr, nullptr,     nullptr,
    nullptr, nullptr,      nullptr, nullptr, exCreateCsr,
};

// The list getters come before C_Initialize, so they read the test hooks themselves while the
// module is not initialised: a test can make them fail too. A hook text that cannot be read
// arms nothing and fails no getter.
bool configureBeforeInitialize() {
    bool initialized = false;
    {
        const std::lock_guard lock(module().mutex());
        initialized = module().initialized();
    }
    if (!initialized) {
        hooks().configure();
    }
    return true;
}

template <typename Table> CK_RV handOutList(std::string_view name, Table* table, Table** list) {
    return guarded(
        name, false,
        [&](Module&) {
            require(list != nullptr, CKR_ARGUMENTS_BAD);
            *list = table;
        },
        configureBeforeInitialize);
}

CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    return handOutList("C_GetFunctionList", &functionList, list);
}

} // namespace

CK_RV getExtendedList(CK_FUNCTION_LIST_EXTENDED_PTR* list) {
    return handOutList("C_EX_GetFunctionListExtended", &extendedList, list);
}

} // namespace orvane::softtoken

extern "C" {

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    return orvane::softtoken::getFunctionList(list);
}
}
