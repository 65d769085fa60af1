/*
 * Checks a subject form field by field in a fixed order and returns what it finds. Each check
 * either passes or records one fault and ends the pass; a field that passes can also add a note
 * for a word that mixes Latin and Cyrillic letters. Pass holds the findings in order, check walks
 * the fields and formFindings runs one pass and hands the list back. Which holder and identifier
 * rules apply depends on the request profile and the holder kind.
 */
#include "validation/validate_form.h"

#include "core/holder_kind.h"
#include "core/text.h"
#include "validation/character_rules.h"
#include "validation/identifier_checks.h"

namespace orvane {

namespace {

// The row must exist: an index past the list is no choice at all.
bool rowChosen(const std::optional<std::size_t>& row, std::size_t rows) {
    return row.has_value() && *row < rows;
}

// Findings build up in the order they are met, and take moves them out, so it is meant to be
// called once, after check.
class Pass {
public:
    // False once a fault has been found: the pass ends there.
    bool require(bool holds, FormField field, FormFault fault) {
        if (!holds) {
            findings_.push_back({FormFinding::Kind::fault, field, fault, {}});
        }
        return holds;
    }
    // findMixedScriptWord yields at most one word, so each field adds at most one note.
    void noteMixedWord(FormField field, std::string_view text) {
        if (auto word = findMixedScriptWord(text)) {
            findings_.push_back(
                {FormFinding::Kind::mixedScriptWord, field, FormFault{}, std::move(*word)});
        }
    }
    std::vector<FormFinding> take() { return std::move(findings_); }

private:
    std::vector<FormFinding> findings_;
};

void check(const SubjectForm& form, Pass& pass) {
    // require returns the condition it was given, so the first failing check short-circuits the
    // chain and ends the pass, and only one fault is ever recorded.
    if (!pass.require(!form.outputDir.empty(), FormField::outputDir, FormFault::noOutputDir) ||
        !pass.require(!form.keyName.empty(), FormField::keyName, FormFault::noKeyName) ||
        !pass.require(checkSurname(form.surname, false), FormField::surname, FormFault::surname)) {
        return;
    }
    // The note is taken only after the field's own check has passed, so a field that fails never
    // also gives a mixed-script note.
    pass.noteMixedWord(FormField::surname, form.surname);
    if (!pass.require(checkGivenNames(form.givenNames, false), FormField::givenNames,
                      FormFault::givenNames)) {
        return;
    }
    pass.noteMixedWord(FormField::givenNames, form.givenNames);

    // An organisation's holder fields follow the general rule; a sole proprietor and a private
    // person have none.
    const HolderKind kind = effectiveHolderKind(form);
    // Under the current profile the holder kind comes from the form; otherwise it is read from the
    // INN's form, and person can never be true.
    const bool current = form.profile == RequestProfile::current;
    const bool organisation =
        current ? kind == HolderKind::organisation : isOrganisationInn(form.inn);
    const bool entrepreneur =
        current ? kind == HolderKind::entrepreneur : isEntrepreneurInn(form.inn);
    const bool person = current && kind == HolderKind::person;
    // If the holder is neither an organisation, an entrepreneur nor a person, both holder checks
    // pass for every field.
    const FormFault notHeld = person ? FormFault::personHolder : FormFault::entrepreneurHolder;
    struct HolderField {
        FormField field;
        // Refers into form, which outlives the loop's temporary list.
        const std::string& text;
        bool allowEmpty;
    };
    for (const HolderField& holder :
         {HolderField{FormField::organization, form.organization, false},
          HolderField{FormField::branch, form.branch, true},
          HolderField{FormField::title, form.title, false}}) {
        // For an organisation only the branch may be empty; for an entrepreneur or a person every
        // holder field must be empty.
        if (!pass.require(!organisation || checkGeneralText(holder.text, holder.allowEmpty),
                          holder.field, FormFault::holderText) ||
            !pass.require(!(entrepreneur || person) || holder.text.empty(), holder.field,
                          notHeld)) {
            return;
        }
        pass.noteMixedWord(holder.field, holder.text);
    }

    // The ASCII test comes before checkEmail, so an address with non-Latin letters is reported as
    // emailNotLatin rather than email.
    if (!pass.require(checkCountry(form.country), FormField::country, FormFault::country) ||
        !pass.require(checkGeneralText(form.locality, false), FormField::locality,
                      FormFault::locality) ||
        !pass.require(rowChosen(form.region, regionList.size()), FormField::region,
                      FormFault::region) ||
        !pass.require(checkGeneralText(form.street, true), FormField::street, FormFault::street) ||
        !pass.require(emailIsAscii(form.email), FormField::email, FormFault::emailNotLatin) ||
        !pass.require(checkEmail(form.email, false), FormField::email, FormFault::email)) {
        return;
    }

    // The && chain stops at the first fault, and its result is dropped because the pass ends here
    // either way.
    if (!current) {
        (void)(pass.require(checkInnAndKpp(form.inn, form.kpp), FormField::inn,
                            FormFault::innAndKpp) &&
               pass.require(checkSnils(form.snils), FormField::snils, FormFault::snils) &&
               pass.require(checkOgrn(form.ogrn, form.inn), FormField::ogrn, FormFault::ogrn) &&
               pass.require(rowChosen(form.validityMonths, validityList.size()),
                            FormField::validityMonths, FormFault::validity));
        return;
    }

    // An organisation needs an INN of exactly 10 characters that passes checkInnAndKpp. Any other
    // holder needs a valid personal INN, and an entrepreneur must also leave the KPP empty. A
    // person's KPP is checked next, under personHolder.
    const bool innHolds = organisation
                              ? charCount(form.inn) == 10 && checkInnAndKpp(form.inn, form.kpp)
                              : checkPersonInn(form.inn) && (person || form.kpp.empty());
    (void)(pass.require(innHolds, FormField::inn,
                        organisation ? FormFault::organisationInn : FormFault::holderInn) &&
           pass.require(!person || form.kpp.empty(), FormField::kpp, FormFault::personHolder) &&
           pass.require(organisation ? form.personInn.empty() || checkPersonInn(form.personInn)
                                     : form.personInn.empty(),
                        FormField::personInn, organisation ? FormFault::personInn : notHeld) &&
           pass.require(checkSnils(form.snils), FormField::snils, FormFault::snils) &&
           pass.require(person ? form.ogrn.empty() : checkOgrn(form.ogrn, form.inn),
                        FormField::ogrn, person ? FormFault::personHolder : FormFault::ogrn) &&
           pass.require(rowChosen(form.validityMonths, validityList.size()),
                        FormField::validityMonths, FormFault::validity));
}

} // namespace

// Each call starts a fresh Pass, so no findings carry over between forms.
std::vector<FormFinding> formFindings(const SubjectForm& form) {
    Pass pass;
    check(form, pass);
    return pass.take();
}

} // namespace orvane
