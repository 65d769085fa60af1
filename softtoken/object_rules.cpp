#include "softtoken/object_rules.h"

#include "softtoken/attributes.h"
#include "softtoken/crypto.h"
#include "softtoken/pkcs11_error.h"

#include <initializer_list>
#include <vector>

namespace orvane::softtoken {

namespace {

using Types = std::vector<CK_ATTRIBUTE_TYPE>;

// What a caller may give for every object the token stores, then for the class in hand.
Types withStorageAttributes(std::initializer_list<CK_ATTRIBUTE_TYPE> own) {
    Types all{CKA_CLASS, CKA_TOKEN,    CKA_PRIVATE,    CKA_MODIFIABLE,
              CKA_LABEL, CKA_COPYABLE, CKA_DESTROYABLE};
    all.insert(all.end(), own);
    return all;
}

Types withKeyAttributes(std::initializer_list<CK_ATTRIBUTE_TYPE> own) {
    Types all = withStorageAttributes({CKA_KEY_TYPE, CKA_ID, CKA_START_DATE, CKA_END_DATE,
                                       CKA_DERIVE, CKA_SUBJECT, CKA_GOSTR3410_PARAMS,
                                       CKA_GOSTR3411_PARAMS, CKA_GOST28147_PARAMS});
    all.insert(all.end(), own);
    return all;
}

// A session object, private to the user, that may be changed, copied and destroyed.
void setStorageDefaults(AttributeMap& map, bool isPrivate) {
    setDefault(map, CKA_TOKEN, boolValue(false));
    setDefault(map, CKA_PRIVATE, boolValue(isPrivate));
    setDefault(map, CKA_MODIFIABLE, boolValue(true));
    setDefault(map, CKA_COPYABLE, boolValue(true));
    setDefault(map, CKA_DESTROYABLE, boolValue(true));
    setDefault(map, CKA_LABEL, {});
}

} // namespace

AttributeMap storageObject(const CK_ATTRIBUTE* attributes, CK_ULONG count) {
    AttributeMap given = readSearchTemplate(attributes, count);
    const auto objectClass = ulongAttribute(given, CKA_CLASS);
    require(objectClass.has_value(), CKR_TEMPLATE_INCOMPLETE);
    AttributeMap map;
    if (*objectClass == CKO_CERTIFICATE) {
        map = readTemplate(
            attributes, count,
            withStorageAttributes({CKA_CERTIFICATE_TYPE, CKA_CERTIFICATE_CATEGORY, CKA_CHECK_VALUE,
                                   CKA_START_DATE, CKA_END_DATE, CKA_PUBLIC_KEY_INFO, CKA_SUBJECT,
                                   CKA_ID, CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_VALUE, CKA_URL,
                                   CKA_HASH_OF_SUBJECT_PUBLIC_KEY, CKA_HASH_OF_ISSUER_PUBLIC_KEY,
                                   CKA_JAVA_MIDP_SECURITY_DOMAIN, CKA_NAME_HASH_ALGORITHM}));
        const auto type = ulongAttribute(map, CKA_CERTIFICATE_TYPE);
        require(type.has_value(), CKR_TEMPLATE_INCOMPLETE);
        require(*type == CKC_X_509, CKR_ATTRIBUTE_VALUE_INVALID);
        require(map.count(CKA_VALUE) != 0 && !map[CKA_VALUE].empty(), CKR_TEMPLATE_INCOMPLETE);
        for (CK_ATTRIBUTE_TYPE empty :
             {CKA_SUBJECT, CKA_ID, CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_START_DATE, CKA_END_DATE,
              CKA_URL, CKA_HASH_OF_SUBJECT_PUBLIC_KEY, CKA_HASH_OF_ISSUER_PUBLIC_KEY}) {
            setDefault(map, empty, {});
        }
        // Only the security officer may mark a certificate trusted.
        require(!boolAttribute(map, CKA_TRUSTED, false), CKR_ATTRIBUTE_READ_ONLY);
        setDefault(map, CKA_TRUSTED, boolValue(false));
        setDefault(map, CKA_CERTIFICATE_CATEGORY, ulongValue(0));
    } else if (*objectClass == CKO_DATA) {
        map = readTemplate(attributes, count,
                           withStorageAttributes({CKA_APPLICATION, CKA_OBJECT_ID, CKA_VALUE}));
        setDefault(map, CKA_APPLICATION, {});
        setDefault(map, CKA_OBJECT_ID, {});
        setDefault(map, CKA_VALUE, {});
    } else {
        fail(CKR_ATTRIBUTE_VALUE_INVALID);
    }
    setStorageDefaults(map, true);
    return map;
}

KeyPairTemplates gostKeyPairTemplates(CK_KEY_TYPE keyType, const CK_ATTRIBUTE* publicTemplate,
                                      CK_ULONG publicCount, const CK_ATTRIBUTE* privateTemplate,
                                      CK_ULONG privateCount) {
    KeyPairTemplates templates{{}, {}, {GostKind::r2001, {}}};
    AttributeMap& pub = templates.publicKey;
    pub = readTemplate(
        publicTemplate, publicCount,
        withKeyAttributes({CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP, CKA_TRUSTED}));
    AttributeMap& priv = templates.privateKey;
    priv = readTemplate(
        privateTemplate, privateCount,
        withKeyAttributes({CKA_SENSITIVE, CKA_DECRYPT, CKA_SIGN, CKA_SIGN_RECOVER, CKA_UNWRAP,
                           CKA_EXTRACTABLE, CKA_WRAP_WITH_TRUSTED, CKA_ALWAYS_AUTHENTICATE}));

    require(ulongAttribute(pub, CKA_CLASS).value_or(CKO_PUBLIC_KEY) == CKO_PUBLIC_KEY &&
                ulongAttribute(priv, CKA_CLASS).value_or(CKO_PRIVATE_KEY) == CKO_PRIVATE_KEY &&
                ulongAttribute(pub, CKA_KEY_TYPE).value_or(keyType) == keyType &&
                ulongAttribute(priv, CKA_KEY_TYPE).value_or(keyType) == keyType,
            CKR_TEMPLATE_INCONSISTENT);
    // A private key of this token never leaves it and is never readable without login.
    require(boolAttribute(priv, CKA_PRIVATE, true) && boolAttribute(priv, CKA_SENSITIVE, true) &&
                !boolAttribute(priv, CKA_EXTRACTABLE, false) &&
                !boolAttribute(priv, CKA_ALWAYS_AUTHENTICATE, false),
            CKR_ATTRIBUTE_VALUE_INVALID);
    require(!boolAttribute(pub, CKA_TRUSTED, false), CKR_ATTRIBUTE_READ_ONLY);

    for (CK_ATTRIBUTE_TYPE shared : {CKA_GOSTR3410_PARAMS, CKA_GOSTR3411_PARAMS}) {
        const auto inPublic = pub.find(shared);
        const auto inPrivate = priv.find(shared);
        if (inPublic != pub.end() && inPrivate != priv.end()) {
            require(inPublic->second == inPrivate->second, CKR_TEMPLATE_INCONSISTENT);
        } else if (inPrivate != priv.end()) {
            pub[shared] = inPrivate->second;
        }
    }
    require(pub.count(CKA_GOSTR3410_PARAMS) != 0, CKR_TEMPLATE_INCOMPLETE);
    const auto hash = pub.find(CKA_GOSTR3411_PARAMS);
    const std::optional<GostParams> params =
        gostParams(keyType, pub[CKA_GOSTR3410_PARAMS],
                   hash == pub.end() ? std::nullopt : std::optional(hash->second));
    require(params.has_value(), CKR_ATTRIBUTE_VALUE_INVALID);
    templates.params = *params;
    const GostAlgorithm& algorithm = gostAlgorithm(params->kind);
    setDefault(pub, CKA_GOSTR3411_PARAMS, oidDer(algorithm.hashParams));
    priv[CKA_GOSTR3410_PARAMS] = pub[CKA_GOSTR3410_PARAMS];
    priv[CKA_GOSTR3411_PARAMS] = pub[CKA_GOSTR3411_PARAMS];

    for (AttributeMap* map : {&pub, &priv}) {
        setStorageDefaults(*map, map == &priv);
        setDefault(*map, CKA_ID, {});
        setDefault(*map, CKA_START_DATE, {});
        setDefault(*map, CKA_END_DATE, {});
        setDefault(*map, CKA_SUBJECT, {});
        setDefault(*map, CKA_DERIVE, boolValue(false));
        setDefault(*map, CKA_KEY_TYPE, ulongValue(keyType));
        (*map)[CKA_LOCAL] = boolValue(true);
        (*map)[CKA_KEY_GEN_MECHANISM] = ulongValue(algorithm.keyGenMechanism);
    }
    setDefault(pub, CKA_CLASS, ulongValue(CKO_PUBLIC_KEY));
    setDefault(pub, CKA_ENCRYPT, boolValue(false));
    setDefault(pub, CKA_VERIFY, boolValue(true));
    setDefault(pub, CKA_VERIFY_RECOVER, boolValue(false));
    setDefault(pub, CKA_WRAP, boolValue(false));
    setDefault(pub, CKA_TRUSTED, boolValue(false));
    setDefault(priv, CKA_CLASS, ulongValue(CKO_PRIVATE_KEY));
    setDefault(priv, CKA_SENSITIVE, boolValue(true));
    setDefault(priv, CKA_DECRYPT, boolValue(false));
    setDefault(priv, CKA_SIGN, boolValue(true));
    setDefault(priv, CKA_SIGN_RECOVER, boolValue(false));
    setDefault(priv, CKA_UNWRAP, boolValue(false));
    setDefault(priv, CKA_EXTRACTABLE, boolValue(false));
    setDefault(priv, CKA_WRAP_WITH_TRUSTED, boolValue(false));
    setDefault(priv, CKA_ALWAYS_AUTHENTICATE, boolValue(false));
    priv[CKA_ALWAYS_SENSITIVE] = boolValue(true);
    priv[CKA_NEVER_EXTRACTABLE] = boolValue(true);

    return templates;
}

} // namespace orvane::softtoken
