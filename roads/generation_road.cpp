/*
 * Turns filled forms into key pairs and PKCS#10 request files on a PKCS#11 token, and words each
 * failure as a notice. runGenerationRoad tidies and checks one form, asks about a 2001 key, lets
 * the chooser pick a token, then hands over to generateRequest, which runs generateRequests on a
 * one-form span. generateRequests starts the session, decides for each form whether the token can
 * serve it, logs in once with one PIN and runs runLoggedIn for each possible form: a free key
 * name, the request on the token, then its Base64 file. One TokenContext carries the serial prefix
 * and the token lock across forms, and the last possible form logs out.
 */
#include "roads/generation_road.h"

#include "core/wait_window.h"
#include "roads/check_road.h"
#include "roads/token_messages.h"
#include "token/generate_request.h"
#include "token/key_algorithm.h"
#include "token/key_search.h"
#include "token/request_content.h"
#include "token/request_file.h"
#include "token/token_lock.h"

#include <algorithm>
#include <new>
#include <openssl/asn1.h>
#include <span>

namespace orvane {

namespace {

// A value outside the two enumerators falls through the switch to an empty text.
std::string requestFileFailureText(RequestFileFailure failure) {
    switch (failure) {
    case RequestFileFailure::create:
        return "Ошибка создания файла запроса.";
    case RequestFileFailure::write:
        return "Ошибка записи файла запроса.";
    }
    return {};
}

// The check step dereferences difference, so a failure with that step must carry one; its words
// follow the colon.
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

// Said after the failure when the failed request's key pair could not be destroyed.
std::string pairLeftText(const std::string& keyName) {
    // Starts with a blank line so the note stands apart from the failure text it is appended to.
    return "\n\nКлючевая пара \"" + keyName + "\" осталась на носителе.";
}

// Encodes the request and writes its file; the message to hold when that fails.
Expected<std::string, std::string> writeRequest(std::span<const unsigned char> der,
                                                const SubjectForm& form,
                                                const std::string& serialPrefix,
                                                const std::string& stamp) {
    std::string text;
    // Only an allocation failure during encoding is caught and worded; the file step's two
    // failures get their own texts, and success yields the written file's path.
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

// What a logged-in session learns once about its token: the serial's file-name part, and the
// lock that keeps other processes off the token's key names until the road ends.
struct TokenContext {
    // Set before the token is asked, so a failed C_GetTokenInfo is not repeated for the next form
    // in the same run.
    bool read = false;
    std::string serialPrefix;
    std::optional<TokenLock> lock;
};

void readTokenContext(const TokenSession& session, Interaction& ui, TokenContext& context) {
    if (context.read) {
        return;
    }
    context.read = true;
    CK_TOKEN_INFO info{};
    if (session.functions().C_GetTokenInfo(session.slot(), &info) == CKR_OK) {
        context.serialPrefix = tokenSerialPrefix(info.serialNumber);
        // The serial is a fixed-size padded field without a terminator, so the view spans the
        // whole field by its size rather than up to a null.
        const auto* serial = reinterpret_cast<const char*>(info.serialNumber);
        context.lock = TokenLock::acquire(std::string_view(serial, sizeof info.serialNumber));
    } else {
        ui.notice("Ошибка C_GetTokenInfo.");
        // Unknown tokens share one lock: taking turns is safe, only slower.
        context.lock = TokenLock::acquire({});
    }
}

// A free key name for the form: its own, or, for a derived name that is taken, the next derived
// one. Nothing when the name the person gave is taken.
Expected<std::string, std::string> freeKeyName(const TokenSession& session, const SubjectForm& form,
                                               const std::string& tokenName, const std::tm& now,
                                               Interaction& ui) {
    // Twenty forms of one second need twenty names; a bound keeps a broken token from looping.
    constexpr unsigned attempts = 10000;
    const bool derived = isDerivedKeyName(form);
    std::string candidate = tokenName;
    // The first pass checks the given name itself; each later pass checks nextDerivedKeyName for
    // the previous attempt's number. For a derived name taken twice: attempt 1 finds tokenName
    // taken and moves to derived name 1, attempt 2 finds that taken and moves to name 2, attempt 3
    // finds it free and returns it. At attempt 10000 a taken name ends the search.
    for (unsigned attempt = 1;; ++attempt) {
        const KeySearch existing =
            findKeyByLabelSuffix(session.functions(), session.handle(), candidate);
        // The failed calls of each lookup are told to the person before its result is used.
        reportTokenErrors(ui, existing.failedCalls);
        if (!existing.label) {
            return candidate;
        }
        if (!derived || attempt >= attempts) {
            return unexpected(std::string("Ключ с указанным именем уже существует."));
        }
        candidate = toTokenUtf8(nextDerivedKeyName(form, now, attempt));
    }
}

// From the login to the logout: the key pair, the request and its file. The message to hold
// until the wait window has gone, when the road stops.
Expected<std::string, std::string> runLoggedIn(TokenSession& session, const SubjectForm& form,
                                               RequestTexts& texts,
                                               const std::optional<SignRoute>& route,
                                               Interaction& ui, ScopedWait& wait,
                                               TokenContext& context, const std::tm& now) {
    wait.step();
    readTokenContext(session, ui, context);

    auto name = freeKeyName(session, form, texts.publicKeyName, now, ui);
    if (!name) {
        return unexpected(std::move(name).error());
    }
    // Both halves of the pair take the one name that was found free.
    texts.publicKeyName = *name;
    texts.privateKeyName = *name;

    auto made = makeRequestOnToken(session, form.keyAlgorithm, texts, route);
    if (!made) {
        std::string text = requestFailureText(made.error());
        // pairLeft marks a failure after which the pair could not be removed; the note names the
        // label left on the token.
        if (made.error().pairLeft) {
            text += pairLeftText(*name);
        }
        return unexpected(std::move(text));
    }
    wait.step();

    auto written = writeRequest(made->der, form, context.serialPrefix, texts.stamp);
    if (!written) {
        // When the file cannot be saved, the new pair is destroyed; only if destroying fails does
        // the notice gain the leftover-pair note.
        if (!destroyKeyPair(session, made->keys)) {
            return unexpected(written.error() + pairLeftText(*name));
        }
        return written;
    }
    // The wait window goes before the result window appears; generateRequests closes it again
    // after this returns, whatever the outcome.
    wait.close();
    const ResultTexts result = requestResultTexts(*written);
    ui.showResult(result.leading, result.highlighted, result.trailing);
    return written;
}

// The generator's words for a start-up step that failed: its own for the library's
// initialisation and the slot list, without the return value.
void tellStartFailure(Interaction& ui, const SessionFailure& failure,
                      const std::string& tokenLibrary) {
    // Only the library initialisation and slot-list steps get these short texts without a return
    // value; every other step goes to reportSessionFailure.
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

// Names four ASN.1 string tags; any other tag is shown by its number.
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

// Both prefixes are built from position and found up front, though only the subject and extension
// cases use them. With position 2 and found "CN", subjectEntry reads "в имени владельца запись 2
// (CN)".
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

// The path sits in the leading part, the highlighted part is the certification authority's name,
// and the trailing part stays empty.
ResultTexts requestResultTexts(std::string_view path) {
    return {"Генерация завершена.\n\nНе забудьте отправить файл запроса\n\n" + std::string(path) +
                "\n\nв Ваш ",
            "Удостоверяющий центр", ""};
}

std::vector<std::optional<std::string>> generateRequests(std::span<const SubjectForm> forms,
                                                         Interaction& ui, const TokenChoice& token,
                                                         const std::tm& now) {
    const std::string& tokenLibrary = token.library;
    // One slot per form, empty until that form's file is written; every early return hands back
    // all slots empty.
    std::vector<std::optional<std::string>> results(forms.size());
    std::vector<RequestTexts> texts;
    texts.reserve(forms.size());
    // Texts are made for every form, possible or not, so texts[i] always belongs to forms[i].
    for (const SubjectForm& form : forms) {
        texts.push_back(requestTexts(form, now));
    }

    TokenSession session(SessionCleanup::afterSuccessOnly);
    if (const auto failure = session.start(token, TokenBinding::Tables::extensionIfPresent)) {
        tellStartFailure(ui, *failure, tokenLibrary);
        return results;
    }
    // Without the vendor's request function the token must generate and sign the chosen kind
    // of key through the standard calls; a form whose kind it cannot is told and left out.
    std::vector<std::optional<SignRoute>> routes(forms.size());
    std::vector<bool> possible(forms.size(), true);
    // The mechanism check runs only when the vendor extension is absent and a slot was chosen;
    // otherwise every route stays empty and every form counts as possible.
    if (session.binding().extended() == nullptr && session.chosenSlot()) {
        const auto mechanisms = mechanismList(session.functions(), *session.chosenSlot());
        for (std::size_t i = 0; i < forms.size(); ++i) {
            // When the mechanism list cannot be read, every form gets no route and is told and
            // left out.
            routes[i] = mechanisms ? signRoute(*mechanisms, gostKeyKind(forms[i].keyAlgorithm))
                                   : std::nullopt;
            if (!routes[i]) {
                // The lookup's own words stay; the line after says what it means for this token.
                ui.notice(bindFailureText(session.binding().extensionFailure(), tokenLibrary) +
                          "\nНоситель не поддерживает ни расширение для создания запроса, ни "
                          "создание ключей и подпись по ГОСТ.");
                possible[i] = false;
            }
        }
        // With no form possible, the run ends before the slot is opened or a PIN is asked.
        if (std::find(possible.begin(), possible.end(), true) == possible.end()) {
            return results;
        }
    }
    if (const auto failure = session.openChosenSlot()) {
        tellStartFailure(ui, *failure, tokenLibrary);
        return results;
    }

    const std::optional<PinPrompt> prompt = pinPromptFor(ui, session);
    if (!prompt) {
        return results;
    }
    std::optional<SecretText> pin = ui.askPin(*prompt);
    if (!pin) {
        ui.notice("Отмена ввода PIN.");
        return results;
    }

    std::optional<ScopedWait> wait;
    // The first wait window covers the login and the first form; later forms get a fresh one.
    wait.emplace(ui, 1, 3);
    // A failed login is still logged out, and its wait window is closed before the notice.
    if (session.login(*pin) != CKR_OK) {
        session.logout();
        wait->close();
        ui.notice("Ошибка доступа к токену, возможно неправильный PIN.");
        return results;
    }
    TokenContext context;
    // last is one past the final possible form, so the logout falls on that form's pass. With
    // possible {true, true, false}, last is 2 and the logout follows the form at index 1.
    std::size_t last = forms.size();
    while (last > 0 && !possible[last - 1]) {
        --last;
    }
    bool first = true;
    for (std::size_t i = 0; i < last; ++i) {
        if (!possible[i]) {
            continue;
        }
        // Emplacing replaces the window that was closed at the end of the previous pass.
        if (!first) {
            wait.emplace(ui, 1, 3);
        }
        first = false;
        Expected<std::string, std::string> outcome =
            runLoggedIn(session, forms[i], texts[i], routes[i], ui, *wait, context, now);
        // The session stays logged in between forms; only the final possible form's pass logs out.
        if (i + 1 == last) {
            session.logout();
        }
        // The held message comes after the wait window has gone, and before the session closes.
        wait->close();
        if (!outcome) {
            // A failed form is only told; the loop goes on with the next one, and its slot stays
            // empty.
            ui.notice(outcome.error());
        } else {
            results[i] = std::move(outcome).value();
        }
    }
    return results;
}

std::optional<std::string> generateRequest(const SubjectForm& form, Interaction& ui,
                                           const TokenChoice& token, const std::tm& now) {
    // The one-form span always yields one slot, so front() exists.
    return std::move(generateRequests(std::span(&form, 1), ui, token, now).front());
}

bool confirmKeyAlgorithm(const SubjectForm& form, Interaction& ui) {
    // Only a current-profile form with a 2001 key asks; every other form passes without a
    // question.
    return form.profile != RequestProfile::current || form.keyAlgorithm != KeyAlgorithm::gost2001 ||
           ui.ask(std::string(gost2001Question));
}

GenerationOutcome runGenerationRoad(SubjectForm& form, Interaction& ui,
                                    const TokenChooser& chooseToken, const std::tm& now,
                                    const std::function<void()>& showTidied) {
    // A failed check returns the field to correct; a No, or no token, returns neither path nor
    // field.
    if (const CheckOutcome checked = tidyAndValidate(form, ui, showTidied); !checked) {
        return {std::nullopt, checked.field};
    }
    if (!confirmKeyAlgorithm(form, ui)) {
        return {std::nullopt, std::nullopt};
    }
    // The chooser runs only after the form has passed and been confirmed.
    const std::optional<TokenChoice> token = chooseToken();
    if (!token) {
        return {std::nullopt, std::nullopt};
    }
    return {generateRequest(form, ui, *token, now), std::nullopt};
}

} // namespace orvane
