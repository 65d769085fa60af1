#include "token/request_content.h"

#include "core/holder_kind.h"
#include "core/text.h"

namespace orvane {

const std::string_view signToolText = "ASN1:FORMAT:UTF8,UTF8String:СКЗИ \"Токен ЭП 2.0\"";
const std::string_view keyUsageText =
    "digitalSignature,keyEncipherment,nonRepudiation,dataEncipherment";

namespace {

constexpr std::string_view numericPrefix = "NUMERICSTRING:";
constexpr std::string_view utf8Prefix = "UTF8STRING:";
constexpr std::size_t commonNameLimit = 64;

std::string individualCommonName(const SubjectForm& form) {
    std::string full = form.surname + " " + form.givenNames;
    return charCount(full) <= commonNameLimit ? full : form.surname;
}

} // namespace

std::string toTokenUtf8(std::string_view text) {
    return std::string(text);
}

std::vector<std::string> buildSubjectEntries(const SubjectForm& form) {
    const bool organisation = isOrganisationInn(form.inn);
    std::vector<std::string> entries;
    auto add = [&entries](std::string_view oid, std::string_view prefix, const std::string& value,
                          bool condition = true) {
        if (condition && !value.empty()) {
            entries.emplace_back(oid);
            entries.push_back(toTokenUtf8(std::string(prefix) + value));
        }
    };
    const std::string inn = charCount(form.inn) == 10 ? "00" + form.inn : form.inn;

    add("1.2.643.100.3", numericPrefix, form.snils);
    add("1.2.643.100.1", numericPrefix, form.ogrn, organisation);
    add("1.2.643.100.5", numericPrefix, form.ogrn, !organisation);
    add("1.2.643.3.131.1.1", numericPrefix, inn);
    add("1.2.840.113549.1.9.1", "", form.email);
    add("2.5.4.6", "", form.country);
    add("2.5.4.8", utf8Prefix, regionText(form));
    add("2.5.4.7", utf8Prefix, form.locality);
    add("2.5.4.10", utf8Prefix, form.organization, organisation);
    add("2.5.4.11", utf8Prefix, form.branch.empty() ? "0" : form.branch, organisation);
    add("2.5.4.3", utf8Prefix, organisation ? form.organization : individualCommonName(form));
    add("2.5.4.9", utf8Prefix, form.street.empty() ? "0" : form.street);
    add("1.2.840.113549.1.9.2", utf8Prefix, "КПП=" + form.kpp, !form.kpp.empty());
    add("2.5.4.12", utf8Prefix, form.title, organisation);
    add("2.5.4.42", utf8Prefix, form.givenNames);
    add("2.5.4.4", utf8Prefix, form.surname);
    return entries;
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
