#include "token/generate_request.h"

#include "token/key_algorithm.h"
#include "token/request_check.h"
#include "token/request_content.h"

#include <span>
#include <vector>

namespace orvane {

namespace {

// The texts as the vendor function takes them: an array of pointers into the strings.
std::vector<CK_CHAR_PTR> textPointers(std::vector<std::string>& texts) {
    std::vector<CK_CHAR_PTR> pointers;
    pointers.reserve(texts.size());
    for (std::string& text : texts) {
        pointers.push_back(reinterpret_cast<CK_CHAR_PTR>(text.data()));
    }
    return pointers;
}

// The key template of one key of the pair: on the token, labelled and identified by the key
// name, with the kind's parameter set. GOST R 34.10-2001 keys leave the key type and the hash
// parameters to the token, as they always have; 2012 keys name both.
struct KeyTemplate {
    KeyTemplate(std::string& keyName, const GostKeyKind& kind)
        : paramSet(kind.paramSet.begin(), kind.paramSet.end()),
          hashParams(kind.hashParams.begin(), kind.hashParams.end()), keyType(kind.keyType) {
        attributes = {{CKA_TOKEN, &onToken, sizeof onToken},
                      {CKA_LABEL, keyName.data(), keyName.size()},
                      {CKA_GOSTR3410_PARAMS, paramSet.data(), paramSet.size()},
                      {CKA_ID, keyName.data(), keyName.size()}};
        if (kind.algorithm != KeyAlgorithm::gost2001) {
            attributes.push_back({CKA_KEY_TYPE, &keyType, sizeof keyType});
            attributes.push_back({CKA_GOSTR3411_PARAMS, hashParams.data(), hashParams.size()});
        }
    }
    KeyTemplate(const KeyTemplate&) = delete;
    KeyTemplate& operator=(const KeyTemplate&) = delete;

    CK_BBOOL onToken = CK_TRUE;
    std::vector<CK_BYTE> paramSet;
    std::vector<CK_BYTE> hashParams;
    CK_KEY_TYPE keyType;
    std::vector<CK_ATTRIBUTE> attributes;
};

// The request as the token's vendor function builds it. Only entry 9 of the extended table is
// ever called: what a maker's library keeps in the other entries is unknown, so the buffer it
// allocated is not handed back.
std::optional<std::vector<unsigned char>> createRequest(const TokenSession& session,
                                                        const KeyPair& keys, RequestTexts& texts) {
    std::vector<CK_CHAR_PTR> subjectTexts = textPointers(texts.subject);
    std::vector<CK_CHAR_PTR> extensionTexts = textPointers(texts.extensions);
    CK_BYTE_PTR data = nullptr;
    CK_ULONG length = 0;
    const CK_RV rv = session.binding().extended()->C_EX_CreateCSR(
        session.handle(), keys.publicKey, subjectTexts.data(), subjectTexts.size(), &data, &length,
        keys.privateKey, nullptr, 0, extensionTexts.data(), extensionTexts.size());
    if (rv != CKR_OK || data == nullptr || length == 0) {
        return std::nullopt;
    }
    return std::vector<unsigned char>(data, data + length);
}

} // namespace

std::string tokenSerialPrefix(const unsigned char (&serialNumber)[16]) {
    std::string prefix;
    for (std::size_t i = 0; i < 8 && serialNumber[i] != '\0'; ++i) {
        const unsigned char c = serialNumber[i];
        prefix += (c < 0x20 || c == 0x7F || c == '/') ? '_' : static_cast<char>(c);
    }
    return prefix;
}

RequestTexts requestTexts(const SubjectForm& form, const std::tm& now) {
    return {creationStamp(form, now), buildSubjectEntries(form), buildExtensionEntries(form),
            toTokenUtf8(form.keyName), toTokenUtf8(form.keyName)};
}

bool destroyKeyPair(const TokenSession& session, const KeyPair& keys) {
    const CK_RV privateGone =
        session.functions().C_DestroyObject(session.handle(), keys.privateKey);
    const CK_RV publicGone = session.functions().C_DestroyObject(session.handle(), keys.publicKey);
    return privateGone == CKR_OK && publicGone == CKR_OK;
}

Expected<MadeRequest, RequestFailure> makeRequestOnToken(const TokenSession& session,
                                                         KeyAlgorithm algorithm,
                                                         RequestTexts& texts,
                                                         const std::optional<SignRoute>& route) {
    const CK_FUNCTION_LIST& functions = session.functions();
    const GostKeyKind& kind = gostKeyKind(algorithm);
    KeyTemplate publicTemplate(texts.publicKeyName, kind);
    KeyTemplate privateTemplate(texts.privateKeyName, kind);
    CK_MECHANISM mechanism = {kind.keyPairGen, nullptr, 0};
    KeyPair keys;
    if (functions.C_GenerateKeyPair(
            session.handle(), &mechanism, publicTemplate.attributes.data(),
            publicTemplate.attributes.size(), privateTemplate.attributes.data(),
            privateTemplate.attributes.size(), &keys.publicKey, &keys.privateKey) != CKR_OK) {
        return unexpected(RequestFailure{RequestFailure::Step::keyPair, std::nullopt});
    }

    const auto publicKey = readPublicKey(functions, session.handle(), keys.publicKey, kind);
    std::optional<std::vector<unsigned char>> request;
    if (publicKey && route) {
        request = signRequestOnToken(functions, session.handle(), keys.privateKey,
                                     {texts.subject, texts.extensions, *publicKey, kind, *route});
    } else if (publicKey) {
        request = createRequest(session, keys, texts);
    }
    if (!request) {
        const bool destroyed = destroyKeyPair(session, keys);
        return unexpected(RequestFailure{RequestFailure::Step::request, std::nullopt, !destroyed});
    }
    if (auto difference = checkRequest(
            *request, {texts.subject, texts.extensions, algorithm, publicKey->point})) {
        const bool destroyed = destroyKeyPair(session, keys);
        return unexpected(
            RequestFailure{RequestFailure::Step::check, std::move(difference), !destroyed});
    }
    return MadeRequest{keys, std::move(*request)};
}

} // namespace orvane
