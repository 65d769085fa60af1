#include "token/generate_request.h"

#include "core/wait_window.h"
#include "token/key_algorithm.h"
#include "token/key_search.h"
#include "token/request_check.h"
#include "token/request_content.h"
#include "token/request_file.h"
#include "token/sign_request.h"
#include "token/token_session.h"

#include <new>
#include <span>
#include <vector>

namespace orvane {

namespace {

// What the request is made of, in the token's notation. Each key template points into its own
// copy of the key name.
struct RequestTexts {
    std::string stamp;
    std::vector<std::string> subject;
    std::vector<std::string> extensions;
    std::string publicKeyName;
    std::string privateKeyName;
};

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

struct KeyPair {
    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
};

// A key pair whose request failed is of no use and takes room on a token that holds few keys.
void destroyKeyPair(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session,
                    const KeyPair& keys) {
    functions.C_DestroyObject(session, keys.privateKey);
    functions.C_DestroyObject(session, keys.publicKey);
}

// Which way the token makes the request: its vendor function, or C_Sign over what the host
// built (route set).
struct RequestPath {
    std::optional<SignRoute> route;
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

// Encodes the request and writes its file; the message to hold when that fails.
Expected<std::string, std::string> writeRequest(std::span<const unsigned char> der,
                                                const SubjectForm& form,
                                                const std::string& serialPrefix,
                                                const std::string& stamp) {
    std::string text;
    try {
        text = encodeRequestBase64(der);
    } catch (const std::bad_alloc&) {
        return unexpected(std::string("Ошибка кодирования Base64."));
    }
    return writeRequestFile(form.outputDir, serialPrefix, stamp, text);
}

// From the login to the logout: the key pair, the request and its file. The message to hold
// until the wait window has gone, when the road stops.
Expected<std::string, std::string> runLoggedIn(TokenSession& session, const SubjectForm& form,
                                               RequestTexts& texts, const RequestPath& path,
                                               Interaction& ui, ScopedWait& wait) {
    const CK_FUNCTION_LIST& functions = session.functions();
    wait.step();

    if (findKeyByLabelSuffix(functions, session.handle(), texts.publicKeyName, ui)) {
        return unexpected(std::string("Ключ с указанным именем уже существует."));
    }

    std::string serialPrefix;
    CK_TOKEN_INFO info{};
    if (functions.C_GetTokenInfo(session.slot(), &info) == CKR_OK) {
        serialPrefix = tokenSerialPrefix(info.serialNumber);
    } else {
        ui.notice("Ошибка C_GetTokenInfo.");
    }

    const GostKeyKind& kind = gostKeyKind(form.keyAlgorithm);
    KeyTemplate publicTemplate(texts.publicKeyName, kind);
    KeyTemplate privateTemplate(texts.privateKeyName, kind);
    CK_MECHANISM mechanism = {kind.keyPairGen, nullptr, 0};
    KeyPair keys;
    if (functions.C_GenerateKeyPair(
            session.handle(), &mechanism, publicTemplate.attributes.data(),
            publicTemplate.attributes.size(), privateTemplate.attributes.data(),
            privateTemplate.attributes.size(), &keys.publicKey, &keys.privateKey) != CKR_OK) {
        return unexpected(std::string("Ошибка генерации ключевой пары."));
    }

    const auto publicKey = readPublicKey(functions, session.handle(), keys.publicKey, kind);
    std::optional<std::vector<unsigned char>> request;
    if (publicKey && path.route) {
        request =
            signRequestOnToken(functions, session.handle(), keys.privateKey,
                               {texts.subject, texts.extensions, *publicKey, kind, *path.route});
    } else if (publicKey) {
        request = createRequest(session, keys, texts);
    }
    if (!request) {
        destroyKeyPair(functions, session.handle(), keys);
        return unexpected(std::string("Ошибка генерации запроса."));
    }
    if (const auto difference = checkRequest(
            *request, {texts.subject, texts.extensions, form.keyAlgorithm, publicKey->point})) {
        destroyKeyPair(functions, session.handle(), keys);
        return unexpected(requestCheckFailureText(*difference));
    }
    wait.step();

    auto written = writeRequest(*request, form, serialPrefix, texts.stamp);
    if (!written) {
        destroyKeyPair(functions, session.handle(), keys);
        return written;
    }
    wait.close();
    const ResultTexts result = requestResultTexts(*written);
    ui.showResult(result.leading, result.highlighted, result.trailing);
    return written;
}

// The generator's words for a start-up step that failed: its own for the library's
// initialisation and the slot list, without the return value.
void tellStartFailure(Interaction& ui, const SessionFailure& failure,
                      const std::string& tokenLibrary) {
    switch (failure.step) {
    case SessionFailure::Step::initialize:
        ui.notice("Ошибка инициализации");
        return;
    case SessionFailure::Step::slotList:
        ui.notice("Ошибка C_GetSlotList");
        return;
    default:
        reportSessionFailure(ui, failure, tokenLibrary);
        return;
    }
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

std::optional<std::string> generateRequest(const SubjectForm& form, Interaction& ui,
                                           const std::string& tokenLibrary, const std::tm& now) {
    RequestTexts texts{creationStamp(form, now), buildSubjectEntries(form),
                       buildExtensionEntries(form), toTokenUtf8(form.keyName),
                       toTokenUtf8(form.keyName)};

    TokenSession session(SessionCleanup::afterSuccessOnly);
    if (const auto failure =
            session.start(tokenLibrary, TokenBinding::Tables::extensionIfPresent)) {
        tellStartFailure(ui, *failure, tokenLibrary);
        return std::nullopt;
    }
    // Without the vendor's request function the token must generate and sign the chosen kind
    // of key through the standard calls.
    RequestPath path;
    if (session.binding().extended() == nullptr && !session.slots().empty()) {
        const auto mechanisms = mechanismList(session.functions(), session.slots().front());
        path.route =
            mechanisms ? signRoute(*mechanisms, gostKeyKind(form.keyAlgorithm)) : std::nullopt;
        if (!path.route) {
            ui.notice(bindFailureText(session.binding().extensionFailure(), tokenLibrary));
            return std::nullopt;
        }
    }
    if (const auto failure = session.openFirstSlot()) {
        tellStartFailure(ui, *failure, tokenLibrary);
        return std::nullopt;
    }

    std::optional<SecretText> pin = ui.askPin();
    if (!pin) {
        ui.notice("Отмена ввода PIN.");
        return std::nullopt;
    }

    ScopedWait wait(ui, 1, 3);
    Expected<std::string, std::string> outcome =
        session.login(*pin) == CKR_OK
            ? runLoggedIn(session, form, texts, path, ui, wait)
            : unexpected(std::string("Ошибка доступа к токену, возможно неправильный PIN."));
    session.logout();

    // The held message comes after the wait window has gone, and before the session closes.
    wait.close();
    if (!outcome) {
        ui.notice(outcome.error());
        return std::nullopt;
    }
    return std::move(outcome).value();
}

} // namespace orvane
