#include "renewal/subject_entry.h"

#include "core/text.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr std::string_view kppLabel = "КПП=";
constexpr std::string_view quotedKppLabel = "\"КПП=";

// The unstructuredName carries the KPP as "КПП=" and the digits, sometimes in double quotes.
std::string kppFromUnstructuredName(std::string_view value) {
    if (startsWith(value, kppLabel)) {
        return std::string(value.substr(kppLabel.size()));
    }
    if (startsWith(value, quotedKppLabel) && endsWith(value, "\"")) {
        value.remove_suffix(1);
        return std::string(value.substr(quotedKppLabel.size()));
    }
    return std::string(value);
}

void chooseRegion(SubjectForm& form, std::string_view value) {
    const auto row = std::find(regionList.begin(), regionList.end(), value);
    if (row != regionList.end()) {
        form.region = static_cast<std::size_t>(row - regionList.begin());
    }
}

void setInn(SubjectForm& form, std::string_view value) {
    if (startsWith(value, "00")) {
        value.remove_prefix(2);
    }
    form.inn = std::string(value);
}

void setSurname(SubjectForm& form, std::string_view value) {
    const auto blank = value.find(' ');
    if (blank == std::string_view::npos) {
        form.surname = std::string(value);
        return;
    }
    form.surname = std::string(value.substr(0, blank));
    form.givenNames = std::string(value.substr(blank + 1));
}

void setKpp(SubjectForm& form, std::string_view value) {
    form.kpp = kppFromUnstructuredName(value);
}

// An entry either replaces one text field or goes through a rule of its own.
struct EntryRule {
    std::string_view oid;
    std::string SubjectForm::*field = nullptr;
    void (*apply)(SubjectForm&, std::string_view) = nullptr;
};

const EntryRule entryRules[] = {
    {"2.5.4.4", nullptr, setSurname},          {"2.5.4.42", &SubjectForm::givenNames},
    {"2.5.4.10", &SubjectForm::organization},  {"2.5.4.11", &SubjectForm::branch},
    {"2.5.4.9", &SubjectForm::street},         {"2.5.4.12", &SubjectForm::title},
    {"2.5.4.6", &SubjectForm::country},        {"2.5.4.7", &SubjectForm::locality},
    {"2.5.4.8", nullptr, chooseRegion},        {"1.2.840.113549.1.9.1", &SubjectForm::email},
    {"1.2.643.100.3", &SubjectForm::snils},    {"1.2.643.100.5", &SubjectForm::ogrn},
    {"1.2.643.100.1", &SubjectForm::ogrn},     {"1.2.643.3.131.1.1", nullptr, setInn},
    {"1.2.840.113549.1.9.2", nullptr, setKpp},
};

} // namespace

void applySubjectEntry(SubjectForm& form, std::string_view entry) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
        return;
    }
    const std::string_view key = entry.substr(0, equals);
    const std::string_view value = entry.substr(equals + 1);
    for (const auto& rule : entryRules) {
        if (rule.oid == key) {
            if (rule.field != nullptr) {
                form.*rule.field = std::string(value);
            } else {
                rule.apply(form, value);
            }
            return;
        }
    }
}

void applySubjectEntries(SubjectForm& form, std::span<const std::string> entries) {
    for (const auto& entry : entries) {
        applySubjectEntry(form, entry);
    }
}

void applyNameEntries(SubjectForm& form, std::span<const NameEntry> entries) {
    for (const NameEntry& entry : entries) {
        // A dotted OID holds no "=", so the text splits back into exactly this OID and value.
        applySubjectEntry(form, entry.oid + "=" + entry.value);
    }
}

void applySubjectLines(SubjectForm& form, std::string_view subjectText) {
    std::size_t pos = 0;
    while (true) {
        const auto end = subjectText.find("\r\n", pos);
        applySubjectEntry(form, subjectText.substr(pos, end - pos));
        if (end == std::string_view::npos) {
            return;
        }
        pos = end + 2;
    }
}

bool isIssuedByRenewalCa(std::string_view issuerNameText) {
    const auto at = issuerNameText.find("2.5.4.3");
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view entry = issuerNameText.substr(at);
    if (const auto comma = entry.find(','); comma != std::string_view::npos) {
        entry = entry.substr(0, comma);
    }
    return charSlice(entry, 8) == renewalCaName;
}

} // namespace orvane
