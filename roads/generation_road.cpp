#include "roads/generation_road.h"

#include "core/wait_window.h"
#include "roads/check_road.h"
#include "roads/token_messages.h"
#include "token/generate_request.h"
#include "token/key_algorithm.h"
#include "token/key_search.h"
#include "token/request_file.h"

#include <new>
#include <openssl/asn1.h>

namespace orvane {

namespace {

std::string requestFileFailureText(RequestFileFailure failure) {
    switch (failure) {
    case RequestFileFailure::create:
        return "Ошибка создания файла запроса.";
    case RequestFileFailure::write:
        return "Ошибка записи файла запроса.";
    }
    return {};
}

std::string requestFailureText(const RequestFailure& failure) {
    switch (failure.step) {
    case RequestFailure::Step::keyPair:
        return "Ошибка генерации ключевой пары.";
    case RequestFailure::Step::request:
        return "Ошибка генерации запроса.";
    case RequestFailure::Step::check:
        return "Запрос не прошёл проверку: " + requestDifferenceText(*failure.difference);
    }
    return {};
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
    auto written = writeRequestFile(form.outputDir, serialPrefix, stamp, text);
    if (!written) {
        return unexpected(requestFileFailureText(written.error()));
    }
    return std::move(written).value();
}

// From the login to the logout: the key pair, the request and its file. The message to hold
// until the wait window has gone, when the road stops.
Expected<std::string, std::string> runLoggedIn(TokenSession& session, const SubjectForm& form,
                                               RequestTexts& texts,
                                               const std::optional<SignRoute>& route,
                                               Interaction& ui, ScopedWait& wait) {
    const CK_FUNCTION_LIST& functions = session.functions();
    wait.step();

    const KeySearch existing =
        findKeyByLabelSuffix(functions, session.handle(), texts.publicKeyName);
    reportTokenErrors(ui, existing.failedCalls);
    if (existing.label) {
        return unexpected(std::string("Ключ с указанным именем уже существует."));
    }

    std::string serialPrefix;
    CK_TOKEN_INFO info{};
    if (functions.C_GetTokenInfo(session.slot(), &info) == CKR_OK) {
        serialPrefix = tokenSerialPrefix(info.serialNumber);
    } else {
        ui.notice("Ошибка C_GetTokenInfo.");
    }

    auto made = makeRequestOnToken(session, form.keyAlgorithm, texts, route);
    if (!made) {
        return unexpected(requestFailureText(made.error()));
    }
    wait.step();

    auto written = writeRequest(made->der, form, serialPrefix, texts.stamp);
    if (!written) {
        destroyKeyPair(session, made->keys);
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

std::string stringTypeName(int type) {
    switch (type) {
    case V_ASN1_NUMERICSTRING:
        return "NumericString";
    case V_ASN1_UTF8STRING:
        return "UTF8String";
    case V_ASN1_PRINTABLESTRING:
        return "PrintableString";
    case V_ASN1_IA5STRING:
        return "IA5String";
    default:
        return "строка другого типа (" + std::to_string(type) + ")";
    }
}

} // namespace

std::string requestDifferenceText(const RequestDifference& difference) {
    using What = RequestDifference::What;
    const std::string subjectEntry = "в имени владельца запись " +
                                     std::to_string(difference.position) + " (" + difference.found +
                                     ")";
    const std::string extension =
        "расширение " + std::to_string(difference.position) + " (" + difference.found + ")";
    switch (difference.what) {
    case What::notRequest:
        return "данные не являются запросом PKCS#10 в кодировке DER.";
    case What::version:
        return "версия запроса не 1.";
    case What::signatureAlgorithm:
        return "алгоритм подписи " + difference.found + " вместо " + difference.asked + ".";
    case What::signatureParameters:
        return "у алгоритма подписи лишние параметры.";
    case What::noGostMeans:
        return "нет средств ГОСТ для проверки подписи.";
    case What::publicKeyUnreadable:
        return "открытый ключ запроса не читается.";
    case What::signatureMismatch:
        return "подпись не сходится с открытым ключом запроса.";
    case What::publicKeyMismatch:
        return "открытый ключ в запросе не совпадает с созданным ключом.";
    case What::subjectOid:
        return "в имени владельца запись " + std::to_string(difference.position) + " — " +
               difference.found + " вместо " + difference.asked + ".";
    case What::subjectSameSet:
        return subjectEntry + " стоит в одном наборе с предыдущей.";
    case What::subjectUnencodable:
        return subjectEntry + " задана значением, которое нельзя закодировать.";
    case What::subjectType:
        return subjectEntry + " имеет тип " + stringTypeName(difference.foundType) + " вместо " +
               stringTypeName(difference.askedType) + ".";
    case What::subjectValue:
        return subjectEntry + " имеет не то значение, что задано.";
    case What::subjectCount:
        return "в имени владельца " + std::to_string(difference.count) + " записей вместо " +
               std::to_string(difference.wanted) + ".";
    case What::attributes:
        return "атрибуты запроса не те, что заданы.";
    case What::extensionUnencodable:
        return "расширение " + difference.asked + " задано текстом, который нельзя закодировать.";
    case What::extensionOid:
        return "расширение " + std::to_string(difference.position) + " — " + difference.found +
               " вместо " + difference.asked + ".";
    case What::extensionCritical:
        return extension + " отмечено критическим не так, как задано.";
    case What::extensionValue:
        return extension + " имеет не то значение, что задано.";
    case What::extensionCount:
        return "расширений " + std::to_string(difference.count) + " вместо " +
               std::to_string(difference.wanted) + ".";
    }
    return {};
}

const std::string_view gost2001Question =
    "Ключи ГОСТ Р 34.10-2001 не принимаются удостоверяющими центрами для квалифицированных "
    "сертификатов. Продолжить?";

ResultTexts requestResultTexts(std::string_view path) {
    return {"Генерация завершена.\n\nНе забудьте отправить файл запроса\n\n" + std::string(path) +
                "\n\nв Ваш ",
            "Удостоверяющий центр", ""};
}

std::optional<std::string> generateRequest(const SubjectForm& form, Interaction& ui,
                                           const std::string& tokenLibrary, const std::tm& now) {
    RequestTexts texts = requestTexts(form, now);

    TokenSession session(SessionCleanup::afterSuccessOnly);
    if (const auto failure =
            session.start(tokenLibrary, TokenBinding::Tables::extensionIfPresent)) {
        tellStartFailure(ui, *failure, tokenLibrary);
        return std::nullopt;
    }
    // Without the vendor's request function the token must generate and sign the chosen kind
    // of key through the standard calls.
    std::optional<SignRoute> route;
    if (session.binding().extended() == nullptr && !session.slots().empty()) {
        const auto mechanisms = mechanismList(session.functions(), session.slots().front());
        route = mechanisms ? signRoute(*mechanisms, gostKeyKind(form.keyAlgorithm)) : std::nullopt;
        if (!route) {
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
            ? runLoggedIn(session, form, texts, route, ui, wait)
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

std::optional<std::string> runGenerationRoad(SubjectForm& form, Interaction& ui,
                                             const std::string& tokenLibrary, const std::tm& now,
                                             const std::function<void()>& showTidied) {
    if (!tidyAndValidate(form, ui, showTidied)) {
        return std::nullopt;
    }
    if (form.profile == RequestProfile::current && form.keyAlgorithm == KeyAlgorithm::gost2001 &&
        !ui.ask(std::string(gost2001Question))) {
        return std::nullopt;
    }
    return generateRequest(form, ui, tokenLibrary, now);
}

} // namespace orvane
