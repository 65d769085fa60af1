#pragma once

#include "softtoken/crypto.h"
#include "softtoken/session.h"
#include "softtoken/state.h"
#include "token/vendor_extension.h"

#include <map>
#include <memory>
#include <mutex>
#include <p11-kit/pkcs11.h>
#include <string_view>
#include <vector>

namespace orvane::softtoken {

// The token behind the C entry points: one per process. Every member runs under the lock that
// the entry point takes, throws TokenError for a PKCS#11 failure and leaves the state as it was.
class Module {
public:
    // Never destroyed (see module()): at unload or exit, close() runs instead.
    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    std::mutex& mutex() { return mutex_; }
    bool initialized() const { return crypto_ != nullptr; }
    // After close() every call is answered CKR_CRYPTOKI_NOT_INITIALIZED.
    bool closed() const { return closed_; }
    // Run under the lock at unload or exit, before OpenSSL's own clean-up: what C_Finalize did
    // not release is released, but for the cryptography, which is left to the process.
    void close();

    void initialize(CK_VOID_PTR args);
    void finalize(CK_VOID_PTR reserved);
    void getInfo(CK_INFO_PTR info);
    void getSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count);
    void getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info);
    void getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info);
    void getMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count);
    void getMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info);
    void initToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength, CK_UTF8CHAR_PTR label);
    void initPin(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength);
    void setPin(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength,
                CK_UTF8CHAR_PTR newPin, CK_ULONG newLength);
    void openSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session);
    void closeSession(CK_SESSION_HANDLE session);
    void closeAllSessions(CK_SLOT_ID slot);
    void getSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);
    void login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
               CK_ULONG pinLength);
    void logout(CK_SESSION_HANDLE session);
    void createObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                      CK_OBJECT_HANDLE_PTR object);
    void destroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
    // Returns CKR_OK or one of the per-attribute outcomes the standard lets it report.
    CK_RV getAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                            CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
    void setAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                           CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
    void findObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
    void findObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount,
                     CK_ULONG_PTR count);
    void findObjectsFinal(CK_SESSION_HANDLE session);
    void generateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                         CK_ATTRIBUTE_PTR publicTemplate, CK_ULONG publicCount,
                         CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                         CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey);
    void signInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
    void sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength,
              CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength);
    void signUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG partLength);
    void signFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength);
    void verifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
    void verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength,
                CK_BYTE_PTR signature, CK_ULONG signatureLength);
    void verifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG partLength);
    void verifyFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signatureLength);
    void digestInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism);
    void digest(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength,
                CK_BYTE_PTR digest, CK_ULONG_PTR digestLength);
    void digestUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG partLength);
    void digestFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR digest, CK_ULONG_PTR digestLength);
    void generateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length);
    void createCsr(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey, CK_CHAR_PTR* subject,
                   CK_ULONG subjectCount, CK_BYTE_PTR* request, CK_ULONG_PTR requestLength,
                   CK_OBJECT_HANDLE privateKey, CK_CHAR_PTR* attributes, CK_ULONG attributeCount,
                   CK_CHAR_PTR* extensions, CK_ULONG extensionCount);

private:
    struct Login {
        CK_USER_TYPE user = CKU_USER;
        SecretBytes kek;
    };

    void refresh();
    SlotState& slotState(CK_SLOT_ID slot);
    TokenState& presentToken(CK_SLOT_ID slot);
    Session& session(CK_SESSION_HANDLE handle);
    void dropSessionsOf(CK_SLOT_ID slot);
    const Login* loginOf(CK_SLOT_ID slot) const;
    bool userLoggedIn(CK_SLOT_ID slot) const;
    void changeState(const std::function<void(State&)>& change);

    // Objects the session may see; CKR_OBJECT_HANDLE_INVALID otherwise.
    // Valid until the next call on the state or on the session objects.
    const StoredObject& visibleObject(const Session& session, CK_OBJECT_HANDLE handle);
    bool visible(const Session& session, const StoredObject& object) const;
    void checkWritable(const Session& session, const AttributeMap& attributes) const;
    // Keeps new objects: on the token or with the session, by their CKA_TOKEN.
    std::vector<CK_OBJECT_HANDLE> store(CK_SESSION_HANDLE owner, std::vector<StoredObject> objects);
    void changeObject(const Session& session, CK_OBJECT_HANDLE handle,
                      const std::function<void(StoredObject&)>& change);

    // As visibleObject, with CKR_KEY_HANDLE_INVALID for a key that is not there.
    const StoredObject& keyObject(const Session& session, CK_OBJECT_HANDLE handle);
    PkeyOwner signingKey(const Session& session, CK_OBJECT_HANDLE handle);
    PkeyOwner verifyingKey(const Session& session, CK_OBJECT_HANDLE handle);
    Operation startOperation(const Session& session, CK_MECHANISM_PTR mechanism,
                             CK_OBJECT_HANDLE key, bool signing);
    Bytes hashFor(const Operation& operation);
    // Signing, verifying and digesting share one road: begun, fed, taken and finished here.
    void beginWithKey(OperationKind kind, CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                      CK_OBJECT_HANDLE key);
    void update(OperationKind kind, CK_SESSION_HANDLE handle, CK_BYTE_PTR part,
                CK_ULONG partLength);
    Operation take(OperationKind kind, CK_SESSION_HANDLE handle);
    Bytes result(OperationKind kind, const Session& session, const Operation& operation);
    void finish(OperationKind kind, CK_SESSION_HANDLE handle, CK_BYTE_PTR out,
                CK_ULONG_PTR outLength);
    void single(OperationKind kind, CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength,
                CK_BYTE_PTR out, CK_ULONG_PTR outLength);

    // Checks a PIN against the token's record, counting failures; returns the unwrapped key.
    SecretBytes checkPin(CK_SLOT_ID slot, CK_USER_TYPE user, std::string_view pin);

    std::mutex mutex_;
    bool closed_ = false;
    bool closeAtExitArmed_ = false;
    std::unique_ptr<Crypto> crypto_;
    std::unique_ptr<StateStore> store_;
    // The slots and tokens without their objects, read again when another process changed them.
    State state_;
    // For the PIN records this process writes.
    unsigned pinIterations_ = pbkdf2Iterations;
    std::map<CK_SLOT_ID, Login> logins_;
    std::map<CK_SESSION_HANDLE, Session> sessions_;
    CK_SESSION_HANDLE nextSession_ = 1;
    // Objects with CKA_TOKEN false: they live with the session that made them.
    std::map<CK_OBJECT_HANDLE, std::pair<CK_SESSION_HANDLE, StoredObject>> sessionObjects_;
    CK_OBJECT_HANDLE nextSessionObject_ = 0x40000000;
};

Module& module();

} // namespace orvane::softtoken
