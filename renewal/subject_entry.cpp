#include "renewal/subject_entry.h"

#include "core/form_fields.h"
#include "core/text.h"

#include <algorithm>

namespace orvane {

namespace {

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

} // namespace

void applySubjectEntry(SubjectForm& form, std::string_view entry) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
        return;
    }
    const std::string_view key = entry.substr(0, equals);
    const std::string_view value = entry.substr(equals + 1);
    const FieldInfo* info = fieldBySubjectOid(key);
    if (info == nullptr) {
        return;
    }
    // A text field takes the value as it stands, unless a rule of its own reads it.
    switch (info->field) {
    case FormField::surname:
        setSurname(form, value);
        break;
    case FormField::region:
        chooseRegion(form, value);
        break;
    case FormField::inn:
        setInn(form, value);
        break;
    case FormField::kpp:
        setKpp(form, value);
        break;
    default:
        if (info->text != nullptr) {
            form.*info->text = std::string(value);
        }
        break;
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
