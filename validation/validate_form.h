#pragma once

#include "core/form_fields.h"
#include "core/subject_form.h"

#include <string>
#include <vector>

namespace orvane {

// What the validation pass can find wrong, each tied to the field it is about.
enum class FormFault {
    noOutputDir,
    noKeyName,
    surname,
    givenNames,
    holderText,         // an organisation's holder field breaks the general rule
    entrepreneurHolder, // a sole proprietor's holder field is not empty
    personHolder,       // a private person's organisation field (or OGRN, KPP) is not empty
    country,
    locality,
    region,
    street,
    email,
    emailNotLatin, // letters beyond ASCII cannot be written into the request
    innAndKpp,
    organisationInn, // the current profile's organisation: 10 digits, KPP of 9 or none
    holderInn,       // a sole proprietor's or a person's INN: 12 digits
    personInn,       // the holder's own INN beside an organisation's
    snils,
    ogrn,
    validity,
};

// One finding of the pass: a fault, or a word that mixes Latin and Cyrillic letters, which is
// no fault but must be let through by the person.
struct FormFinding {
    enum class Kind { fault, mixedScriptWord };
    Kind kind;
    FormField field;
    FormFault fault = FormFault::noOutputDir; // faults only
    std::string word;                         // mixed-script words only, exactly as written

    bool operator==(const FormFinding&) const = default;
};

// The (already tidied) form checked in the pass's fixed order: every mixed-script word met,
// in order, up to and including the first fault; empty for a form that passes cleanly.
std::vector<FormFinding> formFindings(const SubjectForm& form);

} // namespace orvane
