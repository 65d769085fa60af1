#include "token/request_content.h"

#include "core/form_fields.h"
#include "core/holder_kind.h"
#include "core/text.h"

namespace orvane {

const std::string_view signToolText = "ASN1:FORMAT:UTF8,UTF8String:СКЗИ \"Токен ЭП 2.0\"";
const std::string_view keyUsageText =
    "digitalSignature,keyEncipherment,nonRepudiation,dataEncipherment";

namespace {

constexpr std::size_t commonNameLimit = 64;

// The notation has prefixes for numeric and UTF-8 texts only; without one the module writes
// countryName as a PrintableString and emailAddress as an IA5String.
constexpr std::string_view typePrefix(SubjectString type) {
    switch (type) {
    case SubjectString::numeric:
        return "NUMERICSTRING:";
    case SubjectString::utf8:
        return "UTF8STRING:";
    case SubjectString::printable:
    case SubjectString::ia5:
        break;
    }
    return "";
}

// A printable or IA5 row on any other attribute would come out as UTF-8.
constexpr bool unprefixedTypesReachTheModule() {
    for (const FieldInfo& info : formFields) {
        if ((info.stringType == SubjectString::printable && info.oid != "2.5.4.6") ||
            (info.stringType == SubjectString::ia5 && info.oid != "1.2.840.113549.1.9.1")) {
            return false;
        }
    }
    return true;
}
static_assert(unprefixedTypesReachTheModule());

std::string individualCommonName(const SubjectForm& form) {
    std::string full = form.surname + " " + form.givenNames;
    return charCount(full) <= commonNameLimit ? full : form.surname;
}

class SubjectEntries {
public:
    void add(std::string_view oid, SubjectString type, const std::string& value,
             bool condition = true) {
        if (condition && !value.empty()) {
            entries_.emplace_back(oid);
            entries_.push_back(toTokenUtf8(std::string(typePrefix(type)) + value));
        }
    }
    // The field's own attribute and string type.
    void add(FormField field, const std::string& value, bool condition = true) {
        const FieldInfo& info = fieldInfo(field);
        add(info.oid, info.stringType, value, condition);
    }
    std::vector<std::string> take() { return std::move(entries_); }

private:
    std::vector<std::string> entries_;
};

// The layout requests had before today's rules, kept byte for byte.
std::vector<std::string> originalSubjectEntries(const SubjectForm& form) {
    const bool organisation = isOrganisationInn(form.inn);
    const std::string inn = charCount(form.inn) == 10 ? "00" + form.inn : form.inn;
    const FieldInfo& ogrn = fieldInfo(FormField::ogrn);
    SubjectEntries entries;
    entries.add(FormField::snils, form.snils);
    entries.add(organisation ? ogrn.oid : ogrnipOid, ogrn.stringType, form.ogrn);
    entries.add(FormField::inn, inn);
    entries.add(FormField::email, form.email);
    entries.add(FormField::country, form.country);
    entries.add(FormField::region, regionText(form));
    entries.add(FormField::locality, form.locality);
    entries.add(FormField::organization, form.organization, organisation);
    entries.add(FormField::branch, form.branch.empty() ? "0" : form.branch, organisation);
    entries.add(commonNameOid, SubjectString::utf8,
                organisation ? form.organization : individualCommonName(form));
    entries.add(FormField::street, form.street.empty() ? "0" : form.street);
    entries.add(FormField::kpp, std::string(kppLabel) + form.kpp, !form.kpp.empty());
    entries.add(FormField::title, form.title, organisation);
    entries.add(FormField::givenNames, form.givenNames);
    entries.add(FormField::surname, form.surname);
    return entries.take();
}

// Today's layout: an organisation's INN under INNLE beside the holder's own INN, a private
// person without OGRN, and no placeholder for an empty street or branch.
std::vector<std::string> currentSubjectEntries(const SubjectForm& form) {
    const HolderKind kind = form.holderKind;
    const bool organisation = kind == HolderKind::organisation;
    const FieldInfo& inn = fieldInfo(FormField::inn);
    const FieldInfo& ogrn = fieldInfo(FormField::ogrn);
    SubjectEntries entries;
    entries.add(FormField::snils, form.snils);
    entries.add(organisation ? ogrn.oid : ogrnipOid, ogrn.stringType, form.ogrn,
                kind != HolderKind::person);
    if (organisation) {
        entries.add(innleOid, inn.stringType, form.inn);
        entries.add(inn.oid, fieldInfo(FormField::personInn).stringType, form.personInn);
    } else {
        entries.add(FormField::inn, form.inn);
    }
    entries.add(FormField::email, form.email);
    entries.add(FormField::country, form.country);
    entries.add(FormField::region, regionText(form));
    entries.add(FormField::locality, form.locality);
    entries.add(FormField::organization, form.organization, organisation);
    entries.add(FormField::branch, form.branch, organisation);
    entries.add(commonNameOid, SubjectString::utf8,
                organisation ? form.organization : individualCommonName(form));
    entries.add(FormField::street, form.street);
    entries.add(FormField::kpp, std::string(kppLabel) + form.kpp,
                organisation && !form.kpp.empty());
    entries.add(FormField::title, form.title, organisation);
    entries.add(FormField::givenNames, form.givenNames);
    entries.add(FormField::surname, form.surname);
    return entries.take();
}

} // namespace

std::string toTokenUtf8(std::string_view text) {
    return std::string(text);
}

std::vector<std::string> buildSubjectEntries(const SubjectForm& form) {
    return form.profile == RequestProfile::original ? originalSubjectEntries(form)
                                                    : currentSubjectEntries(form);
}

std::string extendedKeyUsageList(const SubjectForm& form) {
    std::string list = "1.3.6.1.5.5.7.3.2, 1.2.643.2.2.34.6, 1.2.643.5.1.28.2, "
                       "1.2.643.5.1.28.3, 1.2.643.3.6.78.4.5";
    if (!form.email.empty()) {
        list += ", 1.3.6.1.5.5.7.3.4";
    }
    if (form.isLicensee) {
        list += ", 1.2.643.5.1.28.4";
    }
    if (!form.addSignTool) {
        list += ", 1.2.643.3.6.1.4";
    }
    if (form.validityMonths && *form.validityMonths < validityList.size()) {
        list += ", 1.2.643.3.6.0." + std::to_string(*form.validityMonths + 1);
    }
    return list;
}

std::vector<std::string> buildExtensionEntries(const SubjectForm& form) {
    std::vector<std::string> entries = {"keyUsage", std::string(keyUsageText), "extendedKeyUsage",
                                        extendedKeyUsageList(form)};
    if (form.addSignTool) {
        entries.emplace_back("1.2.643.100.111");
        entries.emplace_back(signToolText);
    }
    return entries;
}

std::string creationStamp(const SubjectForm& form, const std::tm& local) {
    std::string stamp = timeStamp(local);
    if (!form.kpp.empty()) {
        stamp += "-" + form.kpp;
    }
    return stamp;
}

} // namespace orvane
