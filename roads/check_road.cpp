/*
 * Turns the findings of formFindings into what the person sees. The first fault becomes a notice
 * and stops the check at its field, while each mixed-script word becomes a yes/no question through
 * the interaction. tidyAndValidate tidies first, so the findings are taken on normalised text, and
 * lets the front end redraw before any message appears. Every field message quotes the field's
 * caption through fieldName, so a caption change shows in all of them.
 */
#include "roads/check_road.h"

#include "core/form_fields.h"
#include "core/form_tidy.h"
#include "validation/validate_form.h"

#include <string>

namespace orvane {

// Defined outside the anonymous namespace because the header declares it extern for other files.
const std::string_view exampleEmail = "ivanov@example.com";
const std::string_view lostTypingQuestion = "Введённые данные будут потеряны. Продолжить?";

namespace {

// Shared by the holder-text and locality faults, which keep the same character rule. It is
// appended straight after the quoted caption, so it begins with a space.
constexpr std::string_view ruleTail =
    " не должно быть пустым\nи может содержать только цифры, буквы\nи символы \" - \", \" . \", "
    "\" @ \", \"   \",\"_\"";

// Quotes the caption that fieldInfo gives for the field. Most field messages below start with this
// text.
std::string fieldName(FormField field) {
    return "Поле \"" + std::string(fieldInfo(field).caption) + "\"";
}

// The rule of an identifier with a checksum; digits says how many it holds.
std::string identifierRule(FormField field, std::string_view digits) {
    return fieldName(field) +
           " не должно быть пустым\nи должно быть корректным\n"
           "и содержать только " +
           std::string(digits);
}

// Each fault kind maps to one message. The output folder, key name and validity faults ignore
// finding.field. The empty string after the switch is reached only by a fault value outside the
// listed cases.
std::string faultText(const FormFinding& finding) {
    switch (finding.fault) {
    case FormFault::noOutputDir:
        return "Не указан каталог для сохранения запроса.";
    case FormFault::noKeyName:
        return "Не указано имя ключа.";
    case FormFault::surname:
        return fieldName(finding.field) +
               " не должно быть пустым\nи может содержать только буквы\nи символы \" - \", \" _ \"";
    case FormFault::givenNames:
        return fieldName(finding.field) + " не должно быть пустым\nи может содержать только буквы\n"
                                          "и символы \" - \", \"   \", \" _ \"";
    case FormFault::holderText:
    case FormFault::locality:
        return fieldName(finding.field) + std::string(ruleTail);
    case FormFault::entrepreneurHolder:
        return fieldName(finding.field) + " для ИП должно быть пустым";
    case FormFault::personHolder:
        return fieldName(finding.field) + " для физического лица должно быть пустым";
    case FormFault::country:
        return fieldName(finding.field) +
               " не должно быть пустым\nи может содержать только 2 буквы";
    case FormFault::region:
        // Builds its own opening instead of calling fieldName, because this message asks for a
        // value rather than stating a rule.
        return "В поле \"" + std::string(fieldInfo(finding.field).caption) +
               "\" необходимо указать значение";
    case FormFault::street:
        return fieldName(finding.field) + " может содержать только цифры, буквы\n"
                                          "и символы \" - \", \" . \", \" @ \", \"   \",\"_\"";
    case FormFault::email:
        return fieldName(finding.field) + " должно соответствовать формату.\nНапример " +
               std::string(exampleEmail);
    case FormFault::emailNotLatin:
        return fieldName(finding.field) +
               " может содержать только латинские буквы:\nадрес с другими буквами нельзя "
               "записать в запрос на сертификат";
    case FormFault::organisationInn:
        return identifierRule(finding.field, "10 цифр\nКПП 9 цифр или пусто");
    case FormFault::holderInn:
        return identifierRule(finding.field, "12 цифр\nКПП 0 цифр");
    case FormFault::personInn:
        return fieldName(finding.field) +
               " может быть пустым\nили содержать 12 цифр\nс верными контрольными цифрами";
    case FormFault::innAndKpp:
        return identifierRule(finding.field, "10 или 12 цифр\nЕсли ИНН 10 цифр, то КПП 9 цифр\n"
                                             "Если ИНН 12 цифр, то КПП 0 цифр");
    case FormFault::snils:
        return identifierRule(finding.field, "11 цифр");
    case FormFault::ogrn:
        return identifierRule(finding.field, "13 или 15 цифр");
    case FormFault::validity:
        return "Не выбран срок действия.";
    }
    return {};
}

} // namespace

// Worked example: the word "abВc" gives "Латинские буквы: [ab]В[c]". Bytes are copied one at a
// time, and brackets go in only where a Latin byte meets a non-Latin one.
std::string latinLettersLine(std::string_view word) {
    // The letters that count as Latin are ASCII, and no byte of a longer UTF-8 sequence is.
    const auto latin = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::string line = "Латинские буквы: ";
    bool inRun = false;
    for (const char c : word) {
        // A bracket is added at each switch between Latin and other bytes. Every byte of a
        // multibyte character counts as non-Latin, so a bracket never lands inside one.
        if (latin(c) != inRun) {
            line += inRun ? ']' : '[';
            inRun = !inRun;
        }
        line += c;
    }
    // Closes a run that reaches the end of the word.
    if (inRun) {
        line += ']';
    }
    return line;
}

CheckOutcome validateForm(const SubjectForm& form, Interaction& ui) {
    // Findings are handled in formFindings' order. A fault returns at once, so only the first
    // fault is ever shown, and no question follows it.
    for (const FormFinding& finding : formFindings(form)) {
        if (finding.kind == FormFinding::Kind::fault) {
            ui.notice(faultText(finding));
            return {false, finding.field};
        }
        // A mixed word is no fault: only No stops the pass, and then without a further message.
        if (!ui.ask(fieldName(finding.field) +
                    " содержит и русские и английские символы в слове \"" + finding.word + "\"\n" +
                    latinLettersLine(finding.word) + "\n\nПродолжить?")) {
            return {false, finding.field};
        }
    }
    // Reached only when there were no findings, or when every finding was a mixed word answered
    // Yes.
    return {true, std::nullopt};
}

CheckOutcome tidyAndValidate(SubjectForm& form, Interaction& ui,
                             const std::function<void()>& showTidied) {
    // Runs before the checks, so the messages refer to the same tidied text that showTidied puts
    // on screen.
    normaliseFormText(form);
    if (showTidied) {
        showTidied();
    }
    return validateForm(form, ui);
}

} // namespace orvane
