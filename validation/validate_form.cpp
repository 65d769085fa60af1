#include "validation/validate_form.h"

#include "core/form_tidy.h"
#include "core/holder_kind.h"
#include "validation/character_rules.h"
#include "validation/identifier_checks.h"

#include <string>

namespace orvane {

const std::string_view exampleEmail = "ivanov@example.com";

namespace {

constexpr std::string_view ruleTail =
    " не должно быть пустым\nи может содержать только цифры, буквы\nи символы \" - \", \" . \", "
    "\" @ \", \"   \",\"_\"";

std::string fieldName(std::string_view caption) {
    return "Поле \"" + std::string(caption) + "\"";
}

// The row must exist: an index past the list is no choice at all.
bool rowChosen(const std::optional<std::size_t>& row, std::size_t rows) {
    return row.has_value() && *row < rows;
}

} // namespace

bool confirmContinue(Interaction& ui, std::string_view fieldCaption, std::string_view word) {
    return ui.ask(fieldName(fieldCaption) + " содержит и русские и английские символы в слове \"" +
                  std::string(word) + "\"\n\nПродолжить?");
}

bool validateForm(const SubjectForm& form, Interaction& ui) {
    const auto fail = [&ui](const std::string& message) {
        ui.notice(message);
        return false;
    };
    // A mixed word is no fault: only No stops the pass, and then without a further message.
    const auto mixedWordAccepted = [&ui](std::string_view caption, std::string_view text) {
        const auto word = findMixedScriptWord(text);
        return !word || confirmContinue(ui, caption, *word);
    };

    if (form.outputDir.empty()) {
        return fail("Не указан каталог для сохранения запроса.");
    }
    if (form.keyName.empty()) {
        return fail("Не указано имя ключа.");
    }
    if (!checkSurname(form.surname, false)) {
        return fail("Поле \"Фамилия\" не должно быть пустым\nи может содержать только буквы\n"
                    "и символы \" - \", \" _ \"");
    }
    if (!mixedWordAccepted("Фамилия", form.surname)) {
        return false;
    }
    if (!checkGivenNames(form.givenNames, false)) {
        return fail("Поле \"Имя Отчество\" не должно быть пустым\nи может содержать только буквы\n"
                    "и символы \" - \", \"   \", \" _ \"");
    }
    if (!mixedWordAccepted("Имя Отчество", form.givenNames)) {
        return false;
    }

    // An organisation's holder fields follow the general rule; a sole proprietor has none.
    const bool organisation = isOrganisationInn(form.inn);
    const bool entrepreneur = isEntrepreneurInn(form.inn);
    struct HolderField {
        const std::string& text;
        std::string_view caption;
        bool allowEmpty;
    };
    for (const HolderField& field :
         {HolderField{form.organization, "Организация", false},
          HolderField{form.branch, "Филиал", true}, HolderField{form.title, "Должность", false}}) {
        if (organisation && !checkGeneralText(field.text, field.allowEmpty)) {
            return fail(fieldName(field.caption) + std::string(ruleTail));
        }
        if (entrepreneur && !field.text.empty()) {
            return fail(fieldName(field.caption) + " для ИП должно быть пустым");
        }
        if (!mixedWordAccepted(field.caption, field.text)) {
            return false;
        }
    }

    if (!checkCountry(form.country)) {
        return fail("Поле \"Страна\" не должно быть пустым\nи может содержать только 2 буквы");
    }
    if (!checkGeneralText(form.locality, false)) {
        return fail(fieldName("Населённый пункт") + std::string(ruleTail));
    }
    if (!rowChosen(form.region, regionList.size())) {
        return fail("В поле \"Регион\" необходимо указать значение");
    }
    if (!checkGeneralText(form.street, true)) {
        return fail("Поле \"Улица, дом\" может содержать только цифры, буквы\n"
                    "и символы \" - \", \" . \", \" @ \", \"   \",\"_\"");
    }
    if (!checkEmail(form.email, false)) {
        return fail("Поле \"E-Mail\" должно соответствовать формату.\nНапример " +
                    std::string(exampleEmail));
    }
    if (!checkInnAndKpp(form.inn, form.kpp)) {
        return fail("Поле \"ИНН организации\" не должно быть пустым\nи должно быть корректным\n"
                    "и содержать только 10 или 12 цифр\nЕсли ИНН 10 цифр, то КПП 9 цифр\n"
                    "Если ИНН 12 цифр, то КПП 0 цифр");
    }
    if (!checkSnils(form.snils)) {
        return fail("Поле \"СНИЛС\" не должно быть пустым\nи должно быть корректным\n"
                    "и содержать только 11 цифр");
    }
    if (!checkOgrn(form.ogrn, form.inn)) {
        return fail("Поле \"ОГРН\" не должно быть пустым\nи должно быть корректным\n"
                    "и содержать только 13 или 15 цифр");
    }
    if (!rowChosen(form.validityMonths, validityList.size())) {
        return fail("Не выбран срок действия.");
    }
    return true;
}

bool tidyAndValidate(SubjectForm& form, Interaction& ui, const std::function<void()>& showTidied) {
    normaliseFormText(form);
    if (showTidied) {
        showTidied();
    }
    return validateForm(form, ui);
}

} // namespace orvane
