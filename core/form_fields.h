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
    personInn,
    profile,
    holderKind,
};

enum class FieldKind { text, region, validityMonths, flag, keyAlgorithm, profile, holderKind };

// What the tidying before the checks does to a text, step by step in this order.
namespace tidy {
inline constexpr unsigned guillemets = 1U << 0; // "<" and ">" become "«" and "»"
inline constexpr unsigned trim = 1U << 1;       // blanks off both ends
inline constexpr unsigned collapse = 1U << 2;   // runs of blanks become one
} // namespace tidy

// The ASN.1 string type a subject attribute is written with in the request.
enum class SubjectString { numeric, utf8, printable, ia5 };

struct FieldInfo {
    FormField field;
    std::string_view key; // name in form files
    // The field's name as the main form shows it (a flag's: its control's text), for messages
    // as well.
    std::string_view caption;
    bool optional = false; // may stay empty: the main form marks it with "*"
    FieldKind kind = FieldKind::text;
    // The subject attribute the request writes the field into; empty for none. Where the
    // holder decides (the constants below), the row holds the organisation's attribute.
    std::string_view oid = {};
    SubjectString stringType = SubjectString::utf8;
    int typingLimit = 0; // 0: none
    bool digitsOnly = false;
    // Filled in by the person for a new certificate; disabled and cleared in renewal mode.
    bool subjectControl = false;
    unsigned tidying = 0;
    std::string SubjectForm::*text = nullptr; // text fields only
    bool SubjectForm::*flag = nullptr;        // flags only
};

// A sole proprietor's OGRN goes into OGRNIP instead of the OGRN row's attribute.
inline constexpr std::string_view ogrnipOid = "1.2.643.100.5";
// The current profile writes an organisation's INN into INNLE; the INN row's attribute then
// holds the holder's own INN (the personInn field).
inline constexpr std::string_view innleOid = "1.2.643.100.4";
// The common name: an organisation's name, or the holder's own for a sole proprietor.
inline constexpr std::string_view commonNameOid = "2.5.4.3";
// unstructuredName, the KPP row's attribute, holds the KPP after this label.
inline constexpr std::string_view kppLabel = "КПП=";

namespace detail {
inline constexpr unsigned words = tidy::guillemets | tidy::trim | tidy::collapse;
inline constexpr unsigned code = tidy::guillemets | tidy::trim;
} // namespace detail

inline constexpr std::array<FieldInfo, 24> formFields = {{
    {.field = FormField::surname,
     .key = "surname",
     .caption = "Фамилия",
     .oid = "2.5.4.4",
     .typingLimit = typingLimit::surname,
     .subjectControl = true,
     .tidying = detail::words,
     .text = &SubjectForm::surname},
    {.field = FormField::givenNames,
     .key = "givenNames",
     .caption = "Имя Отчество",
     .oid = "2.5.4.42",
     .typingLimit = typingLimit::givenNames,
     .subjectControl = true,
     .tidying = detail::words,
     .text = &SubjectForm::givenNames},
    {.field = FormField::organization,
     .key = "organization",
     .caption = "Организация",
     .oid = "2.5.4.10",
     .typingLimit = typingLimit::organization,
     .subjectControl = true,
     .tidying = detail::words,
     .text = &SubjectForm::organization},
    {.field = FormField::branch,
     .key = "branch",
     .caption = "Филиал",
     .optional = true,
     .oid = "2.5.4.11",
     .typingLimit = typingLimit::branch,
     .subjectControl = true,
     .tidying = detail::words,
     .text = &SubjectForm::branch},
    {.field = FormField::title,
     .key = "title",
     .caption = "Должность",
     .oid = "2.5.4.12",
     .typingLimit = typingLimit::title,
     .subjectControl = true,
     .tidying = detail::words,
     .text = &SubjectForm::title},
    {.field = FormField::country,
     .key = "country",
     .caption = "Страна",
     .oid = "2.5.4.6",
     .stringType = SubjectString::printable,
     .typingLimit = typingLimit::country,
     .subjectControl = true,
     .tidying = detail::code,
     .text = &SubjectForm::country},
    {.field = FormField::locality,
     .key = "locality",
     .caption = "Населённый пункт",
     .oid = "2.5.4.7",
     .typingLimit = typingLimit::locality,
     .subjectControl = true,
     .tidying = detail::words,
     .text = &SubjectForm::locality},
    // Street and e-mail keep their angle brackets.
    {.field = FormField::street,
     .key = "street",
     .caption = "Улица, дом",
     .optional = true,
     .oid = "2.5.4.9",
     .typingLimit = typingLimit::street,
     .subjectControl = true,
     .tidying = tidy::trim | tidy::collapse,
     .text = &SubjectForm::street},
    {.field = FormField::email,
     .key = "email",
     .caption = "E-Mail",
     .optional = true,
     .oid = "1.2.840.113549.1.9.1",
     .stringType = SubjectString::ia5,
     .typingLimit = typingLimit::email,
     .subjectControl = true,
     .tidying = tidy::trim,
     .text = &SubjectForm::email},
    {.field = FormField::inn,
     .key = "inn",
     .caption = "ИНН организации",
     .oid = "1.2.643.3.131.1.1",
     .stringType = SubjectString::numeric,
     .typingLimit = typingLimit::inn,
     .digitsOnly = true,
     .subjectControl = true,
     .tidying = detail::code,
     .text = &SubjectForm::inn},
    {.field = FormField::snils,
     .key = "snils",
     .caption = "СНИЛС",
     .oid = "1.2.643.100.3",
     .stringType = SubjectString::numeric,
     .typingLimit = typingLimit::snils,
     .digitsOnly = true,
     .subjectControl = true,
     .tidying = detail::code,
     .text = &SubjectForm::snils},
    {.field = FormField::ogrn,
     .key = "ogrn",
     .caption = "ОГРН",
     .oid = "1.2.643.100.1",
     .stringType = SubjectString::numeric,
     .typingLimit = typingLimit::ogrn,
     .digitsOnly = true,
     .subjectControl = true,
     .tidying = detail::code,
     .text = &SubjectForm::ogrn},
    {.field = FormField::kpp,
     .key = "kpp",
     .caption = "КПП",
     .optional = true,
     .oid = "1.2.840.113549.1.9.2",
     .typingLimit = typingLimit::kpp,
     .digitsOnly = true,
     .subjectControl = true,
     .tidying = tidy::trim,
     .text = &SubjectForm::kpp},
    // The key name and the folder are taken as typed.
    {.field = FormField::keyName,
     .key = "keyName",
     .caption = "Имя ключа",
     .typingLimit = typingLimit::keyName,
     .text = &SubjectForm::keyName},
    {.field = FormField::outputDir,
     .key = "outputDir",
     .caption = "Каталог для запроса",
     .text = &SubjectForm::outputDir},
    {.field = FormField::region,
     .key = "region",
     .caption = "Регион",
     .kind = FieldKind::region,
     .oid = "2.5.4.8",
     .subjectControl = true},
    {.field = FormField::validityMonths,
     .key = "validityMonths",
     .caption = "Срок действия",
     .kind = FieldKind::validityMonths},
    {.field = FormField::isLicensee,
     .key = "isLicensee",
     .caption = "Лицензиат",
     .kind = FieldKind::flag,
     .flag = &SubjectForm::isLicensee},
    {.field = FormField::addSignTool,
     .key = "addSignTool",
     .caption = "вставить расширение 1.2.643.100.111",
     .kind = FieldKind::flag,
     .flag = &SubjectForm::addSignTool},
    {.field = FormField::isRenewal,
     .key = "isRenewal",
     .caption = "Обновление сертификата",
     .kind = FieldKind::flag,
     .flag = &SubjectForm::isRenewal},
    {.field = FormField::keyAlgorithm,
     .key = "keyAlgorithm",
     .caption = "Алгоритм ключа",
     .kind = FieldKind::keyAlgorithm},
    // Written under the INN row's attribute, so it has none of its own.
    {.field = FormField::personInn,
     .key = "personInn",
     .caption = "ИНН владельца",
     .optional = true,
     .stringType = SubjectString::numeric,
     .typingLimit = typingLimit::personInn,
     .digitsOnly = true,
     .subjectControl = true,
     .tidying = detail::code,
     .text = &SubjectForm::personInn},
    {.field = FormField::profile,
     .key = "profile",
     .caption = "Требования к запросу",
     .kind = FieldKind::profile},
    {.field = FormField::holderKind,
     .key = "holderKind",
     .caption = "Владелец сертификата",
     .kind = FieldKind::holderKind},
}};

constexpr const FieldInfo& fieldInfo(FormField field) {
    return formFields[static_cast<std::size_t>(field)];
}

// The row of a form file key, or nullptr for a key that names no field.
const FieldInfo* fieldByKey(std::string_view key);

// The row whose subject attribute the OID names, OGRNIP naming the OGRN's row and INNLE the
// INN's; nullptr for any other OID.
const FieldInfo* fieldBySubjectOid(std::string_view oid);

// What entering a mode does to the record: the subject texts emptied and no region
// chosen. The country is the program's own and stays, as do the key name, the folder, the
// validity and the flags.
void emptySubject(SubjectForm& form);

} // namespace orvane
