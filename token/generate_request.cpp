#include "token/generate_request.h"

#include "token/key_search.h"
#include "token/request_content.h"
#include "token/request_file.h"
#include "token/token_binding.h"
#include "token/token_error.h"

#include <array>
#include <new>
#include <span>
#include <vector>

namespace orvane {

namespace {

// DER of the OID 1.2.643.2.2.35.1, the CryptoPro A parameter set of GOST R 34.10-2001.
constexpr std::array<CK_BYTE, 9> gostParamSetA = {0x06, 0x07, 0x2A, 0x85, 0x03,
                                                  0x02, 0x02, 0x23, 0x01};

// What the road keeps while it runs: the wait window's state and the message held for its end.
struct Road {
    Interaction& ui;
    bool waitShown = false;
    std::string errorText;
};

// The request the token allocated, handed back to the token when it goes.
class RequestBuffer {
public:
    explicit RequestBuffer(const CK_FUNCTION_LIST_EXTENDED& extended) : extended_(extended) {}
    ~RequestBuffer() {
        if (data_ != nullptr && extended_.C_EX_FreeBuffer != nullptr) {
            extended_.C_EX_FreeBuffer(data_);
        }
    }
    RequestBuffer(const RequestBuffer&) = delete;
    RequestBuffer& operator=(const RequestBuffer&) = delete;

    CK_BYTE_PTR* data() { return &data_; }
    CK_ULONG_PTR length() { return &length_; }
    std::span<const unsigned char> bytes() const { return {data_, data_ ? length_ : 0}; }

private:
    const CK_FUNCTION_LIST_EXTENDED& extended_;
    CK_BYTE_PTR data_ = nullptr;
    CK_ULONG length_ = 0;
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

// The key template shared by both keys: on the token, labelled and identified by the key name,
// in the CryptoPro A parameter set; everything else is the token's default.
std::array<CK_ATTRIBUTE, 4> keyPairTemplate(std::string& keyName, CK_BBOOL& onToken,
                                            std::array<CK_BYTE, 9>& params) {
    return {{{CKA_TOKEN, &onToken, sizeof onToken},
             {CKA_LABEL, keyName.data(), keyName.size()},
             {CKA_GOSTR3410_PARAMS, params.data(), params.size()},
             {CKA_ID, keyName.data(), keyName.size()}}};
}

// Encodes the request, writes its file and shows the result window.
std::optional<std::string> writeRequest(std::span<const unsigned char> der, const SubjectForm& form,
                                        const std::string& serialPrefix, const std::string& stamp,
                                        Road& road) {
    std::string text;
    try {
        text = encodeRequestBase64(der);
    } catch (const std::bad_alloc&) {
        road.errorText = "Ошибка кодирования Base64.";
        return std::nullopt;
    }
    RequestFileResult written = writeRequestFile(form.outputDir, serialPrefix, stamp, text);
    if (!written.path) {
        road.errorText = written.errorText;
        return std::nullopt;
    }
    road.ui.closeWait();
    road.waitShown = false;
    const ResultTexts result = requestResultTexts(*written.path);
    road.ui.showResult(result.leading, result.highlighted, result.trailing);
    return written.path;
}

struct RequestContent {
    std::string stamp;
    std::vector<std::string> subject;
    std::string publicKeyName;
    std::string privateKeyName;
};

// From the login to the logout: the key pair, the request and its file.
std::optional<std::string> runLoggedIn(const TokenBinding& binding, CK_SLOT_ID slot,
                                       CK_SESSION_HANDLE session, SecretText& pin,
                                       const SubjectForm& form, RequestContent& content,
                                       Road& road) {
    const CK_FUNCTION_LIST& functions = binding.functions();
    const UserLogin login(functions, session, pin);
    if (login.result() != CKR_OK) {
        road.errorText = "Ошибка доступа к токену, возможно неправильный PIN.";
        return std::nullopt;
    }
    road.ui.stepWait();

    if (findKeyByLabelSuffix(functions, session, toTokenUtf8(form.keyName), road.ui)) {
        road.errorText = "Ключ с указанным именем уже существует.";
        return std::nullopt;
    }

    std::string serialPrefix;
    CK_TOKEN_INFO info{};
    if (functions.C_GetTokenInfo(slot, &info) == CKR_OK) {
        serialPrefix = tokenSerialPrefix(info.serialNumber);
    } else {
        road.ui.notice("Ошибка C_GetTokenInfo.");
    }

    CK_BBOOL onToken = CK_TRUE;
    std::array<CK_BYTE, 9> params = gostParamSetA;
    auto publicTemplate = keyPairTemplate(content.publicKeyName, onToken, params);
    auto privateTemplate = keyPairTemplate(content.privateKeyName, onToken, params);
    CK_MECHANISM mechanism = {CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
    if (functions.C_GenerateKeyPair(session, &mechanism, publicTemplate.data(),
                                    publicTemplate.size(), privateTemplate.data(),
                                    privateTemplate.size(), &publicKey, &privateKey) != CKR_OK) {
        road.errorText = "Ошибка генерации ключевой пары.";
        return std::nullopt;
    }

    std::vector<std::string> extensions = buildExtensionEntries(form);
    std::vector<CK_CHAR_PTR> subjectTexts = textPointers(content.subject);
    std::vector<CK_CHAR_PTR> extensionTexts = textPointers(extensions);
    const CK_FUNCTION_LIST_EXTENDED& extended = *binding.extended();
    RequestBuffer request(extended);
    if (extended.C_EX_CreateCSR(session, publicKey, subjectTexts.data(), subjectTexts.size(),
                                request.data(), request.length(), privateKey, nullptr, 0,
                                extensionTexts.data(), extensionTexts.size()) != CKR_OK ||
        request.bytes().empty()) {
        road.errorText = "Ошибка генерации запроса.";
        return std::nullopt;
    }
    road.ui.stepWait();

    return writeRequest(request.bytes(), form, serialPrefix, content.stamp, road);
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
    RequestContent content{creationStamp(form, now), buildSubjectEntries(form),
                           toTokenUtf8(form.keyName), toTokenUtf8(form.keyName)};

    auto loaded = TokenBinding::load(tokenLibrary, TokenBinding::Tables::withExtension);
    if (const auto* failure = std::get_if<TokenBinding::Failure>(&loaded)) {
        ui.notice(bindFailureText(*failure, tokenLibrary));
        return std::nullopt;
    }
    const TokenBinding& binding = std::get<TokenBinding>(loaded);
    const CK_FUNCTION_LIST& functions = binding.functions();

    const InitializedModule module(functions);
    if (module.result() != CKR_OK) {
        ui.notice("Ошибка инициализации");
        return std::nullopt;
    }
    const SlotList found = slotsWithToken(functions);
    if (found.result != CKR_OK) {
        ui.notice("Ошибка C_GetSlotList");
        return std::nullopt;
    }
    if (found.slots.empty()) {
        ui.notice("Не обнаружено ни одного токена");
        return std::nullopt;
    }
    const CK_SLOT_ID slot = found.slots.front();
    const OpenSession session(functions, slot, CKF_SERIAL_SESSION | CKF_RW_SESSION);
    if (session.result() != CKR_OK) {
        reportTokenError(ui, "C_OpenSession", session.result());
        return std::nullopt;
    }

    std::optional<SecretText> pin = ui.askPin();
    if (!pin) {
        ui.notice("Отмена ввода PIN.");
        return std::nullopt;
    }

    Road road{ui, false, {}};
    ui.showWait();
    road.waitShown = true;
    ui.setWaitRange(1, 3);
    ui.setWaitStep(1);
    ui.setWaitPosition(1);

    std::optional<std::string> path =
        runLoggedIn(binding, slot, session.handle(), *pin, form, content, road);

    // The held message comes after the wait window has gone, and before the session closes.
    if (road.waitShown) {
        ui.closeWait();
    }
    if (!road.errorText.empty()) {
        ui.notice(road.errorText);
    }
    return path;
}

} // namespace orvane
