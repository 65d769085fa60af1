#include "renewal/subject_entry.h"

#include "core/form_fields.h"
#include "core/text.h"

#include <algorithm>
#include <optional>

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

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a region named without its code is this row's: the name after the code, that name
// without the city's "г. ", or the name before its bracketed other name.
bool namesRow(std::string_view row, std::string_view name) {
    constexpr std::string_view city = "г. ";
    std::string_view rowName = row.substr(std::min<std::size_t>(3, row.size()));
    if (name.empty()) {
        return false;
    }
    if (rowName == name || (startsWith(rowName, city) && rowName.substr(city.size()) == name)) {
        return true;
    }
    const auto bracket = rowName.find(" (");
    return bracket != std::string_view::npos && rowName.substr(0, bracket) == name;
}

std::optional<std::size_t> regionRow(std::string_view value) {
    const auto exact = std::find(regionList.begin(), regionList.end(), value);
    if (exact != regionList.end()) {
        return static_cast<std::size_t>(exact - regionList.begin());
    }
    // A leading code of two digits, as the rows begin, names its row whatever follows it.
    if (value.size() >= 2 && isDigit(value[0]) && isDigit(value[1]) &&
        (value.size() == 2 || !isDigit(value[2]))) {
        for (std::size_t row = 0; row < regionList.size(); ++row) {
            if (regionList[row].substr(0, 2) == value.substr(0, 2)) {
                return row;
            }
        }
        return std::nullopt;
    }
    for (std::size_t row = 0; row < regionList.size(); ++row) {
        if (namesRow(regionList[row], value)) {
            return row;
        }
    }
    return std::nullopt;
}

void chooseRegion(SubjectForm& form, std::string_view value) {
    if (const auto row = regionRow(value)) {
        form.region = row;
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
