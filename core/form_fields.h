#pragma once

#include "core/subject_form.h"

#include <array>
#include <string_view>

namespace orvane {

// Every field of SubjectForm, in the order of the record.
enum class FormField {
    surname,
    givenNames,
    organization,
    branch,
    title,
    country,
    locality,
    street,
    email,
    inn,
    snils,
    ogrn,
    kpp,
    keyName,
    outputDir,
    region,
    validityMonths,
    isLicensee,
    addSignTool,
    isRenewal,
    keyAlgorithm,
};

enum class FieldKind { text, region, validityMonths, flag, keyAlgorithm };

// What the tidying before the checks does to a text, step by step in this order.
namespace tidy {
inline constexpr unsigned guillemets = 1U << 0; // "<" and ">" become "«" and "»"
inline constexpr unsigned trim = 1U << 1;       // blanks off both ends
inline constexpr unsigned collapse = 1U << 2;   // runs of blanks become one
} // namespace tidy

struct FieldInfo {
    FormField field;
    std::string_view key; // name in form files
    FieldKind kind;
    int typingLimit = 0; // 0: none
    bool digitsOnly = false;
    // Filled in by the person for a new certificate; disabled and cleared in renewal mode.
    bool subjectControl = false;
    unsigned tidying = 0;
    std::string SubjectForm::*text = nullptr; // text fields only
    bool SubjectForm::*flag = nullptr;        // flags only
};

namespace detail {
inline constexpr unsigned words = tidy::guillemets | tidy::trim | tidy::collapse;
inline constexpr unsigned code = tidy::guillemets | tidy::trim;

constexpr FieldInfo text(FormField field, std::string_view key, std::string SubjectForm::*member,
                         int limit, bool subject, unsigned tidying, bool digitsOnly = false) {
    return {field, key, FieldKind::text, limit, digitsOnly, subject, tidying, member, nullptr};
}
constexpr FieldInfo flag(FormField field, std::string_view key, bool SubjectForm::*member) {
    return {field, key, FieldKind::flag, 0, false, false, 0, nullptr, member};
}
} // namespace detail

inline constexpr std::array<FieldInfo, 21> formFields = {
    detail::text(FormField::surname, "surname", &SubjectForm::surname, typingLimit::surname, true,
                 detail::words),
    detail::text(FormField::givenNames, "givenNames", &SubjectForm::givenNames,
                 typingLimit::givenNames, true, detail::words),
    detail::text(FormField::organization, "organization", &SubjectForm::organization,
                 typingLimit::organization, true, detail::words),
    detail::text(FormField::branch, "branch", &SubjectForm::branch, typingLimit::branch, true,
                 detail::words),
    detail::text(FormField::title, "title", &SubjectForm::title, typingLimit::title, true,
                 detail::words),
    detail::text(FormField::country, "country", &SubjectForm::country, typingLimit::country, true,
                 detail::code),
    detail::text(FormField::locality, "locality", &SubjectForm::locality, typingLimit::locality,
                 true, detail::words),
    // Street and e-mail keep their angle brackets.
    detail::text(FormField::street, "street", &SubjectForm::street, typingLimit::street, true,
                 tidy::trim | tidy::collapse),
    detail::text(FormField::email, "email", &SubjectForm::email, typingLimit::email, true,
                 tidy::trim),
    detail::text(FormField::inn, "inn", &SubjectForm::inn, typingLimit::inn, true, detail::code,
                 true),
    detail::text(FormField::snils, "snils", &SubjectForm::snils, typingLimit::snils, true,
                 detail::code, true),
    detail::text(FormField::ogrn, "ogrn", &SubjectForm::ogrn, typingLimit::ogrn, true, detail::code,
                 true),
    detail::text(FormField::kpp, "kpp", &SubjectForm::kpp, typingLimit::kpp, true, tidy::trim,
                 true),
    // The key name and the folder are taken as typed.
    detail::text(FormField::keyName, "keyName", &SubjectForm::keyName, typingLimit::keyName, false,
                 0),
    detail::text(FormField::outputDir, "outputDir", &SubjectForm::outputDir, 0, false, 0),
    {FormField::region, "region", FieldKind::region, 0, false, true},
    {FormField::validityMonths, "validityMonths", FieldKind::validityMonths},
    detail::flag(FormField::isLicensee, "isLicensee", &SubjectForm::isLicensee),
    detail::flag(FormField::addSignTool, "addSignTool", &SubjectForm::addSignTool),
    detail::flag(FormField::isRenewal, "isRenewal", &SubjectForm::isRenewal),
    {FormField::keyAlgorithm, "keyAlgorithm", FieldKind::keyAlgorithm},
};

// The row of a form file key, or nullptr for a key that names no field.
const FieldInfo* fieldByKey(std::string_view key);

// What entering a mode does to the record: the twelve subject texts emptied and no region
// chosen. The country is the program's own and stays, as do the key name, the folder, the
// validity and the flags.
void emptySubject(SubjectForm& form);

} // namespace orvane
