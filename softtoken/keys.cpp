// Key pairs: generated, and opened again for the cryptography.
#include "softtoken/module.h"
#include "softtoken/module_parts.h"
#include "softtoken/object_rules.h"

namespace orvane::softtoken {

// ---- keys ----------------------------------------------------------------------------------

void Module::generateKeyPair(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                             CK_ATTRIBUTE_PTR publicTemplate, CK_ULONG publicCount,
                             CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                             CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
    require(mechanism != nullptr && publicKey != nullptr && privateKey != nullptr,
            CKR_ARGUMENTS_BAD);
    refresh();
    Session& s = session(handle);
    CK_KEY_TYPE keyType = CKK_GOSTR3410;
    if (mechanism->mechanism == CKM_GOSTR3410_512_KEY_PAIR_GEN) {
        keyType = CKK_GOSTR3410_512;
    } else {
        require(mechanism->mechanism == CKM_GOSTR3410_KEY_PAIR_GEN, CKR_MECHANISM_INVALID);
    }
    require(mechanism->pParameter == nullptr && mechanism->ulParameterLen == 0,
            CKR_MECHANISM_PARAM_INVALID);
    KeyPairTemplates templates =
        gostKeyPairTemplates(keyType, publicTemplate, publicCount, privateTemplate, privateCount);
    AttributeMap& pub = templates.publicKey;
    AttributeMap& priv = templates.privateKey;
    checkWritable(s, pub);
    checkWritable(s, priv);
    // The private key is private, so this is a user session from here on.
    const Login* login = loginOf(s.slot);
    require(login != nullptr && login->user == CKU_USER, CKR_USER_NOT_LOGGED_IN);

    GeneratedKey generated = crypto_->generateGost(templates.params);
    pub[CKA_VALUE] = generated.point;
    StoredObject publicObject;
    publicObject.attributes = std::move(pub);
    publicObject.publicInfo = generated.publicDer;
    StoredObject privateObject;
    privateObject.attributes = std::move(priv);
    privateObject.publicInfo = generated.publicDer;
    privateObject.sealedKey = crypto_->seal(login->kek, generated.privateDer.bytes(), keyContext);

    std::vector<StoredObject> pair;
    pair.push_back(std::move(publicObject));
    pair.push_back(std::move(privateObject));
    const std::vector<CK_OBJECT_HANDLE> handles = store(handle, std::move(pair));
    *publicKey = handles[0];
    *privateKey = handles[1];
}

const StoredObject& Module::keyObject(const Session& s, CK_OBJECT_HANDLE handle) {
    try {
        return visibleObject(s, handle);
    } catch (const TokenError& error) {
        require(error.rv() != CKR_OBJECT_HANDLE_INVALID, CKR_KEY_HANDLE_INVALID);
        throw;
    }
}

PkeyOwner Module::signingKey(const Session& s, CK_OBJECT_HANDLE handle) {
    const StoredObject& object = keyObject(s, handle);
    require(isGostKey(object, CKO_PRIVATE_KEY), CKR_KEY_TYPE_INCONSISTENT);
    const Login* login = loginOf(s.slot);
    require(login != nullptr && login->user == CKU_USER, CKR_USER_NOT_LOGGED_IN);
    const auto der = crypto_->open(login->kek, object.sealedKey, keyContext);
    require(der.has_value(), CKR_DEVICE_ERROR);
    return crypto_->privateKey(gostKindOf(object), der->bytes());
}

PkeyOwner Module::verifyingKey(const Session& s, CK_OBJECT_HANDLE handle) {
    const StoredObject& object = keyObject(s, handle);
    require(isGostKey(object, CKO_PUBLIC_KEY), CKR_KEY_TYPE_INCONSISTENT);
    return crypto_->publicKey(object.publicInfo);
}

} // namespace orvane::softtoken
