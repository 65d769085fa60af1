#include "renewal/subject_entry.h"

#include "core/form_fields.h"
#include "core/text.h"

#include <algorithm>
#include <optional>
#include <vector>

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

namespace {

// What a whole subject tells about its layout and its holder.
struct Layout {
    bool innle = false;   // today's organisation INN
    bool ogrn = false;    // an organisation's registration number
    bool ogrnip = false;  // a sole proprietor's (under OGRNIP, or 15 digits under OGRN)
    bool zeroInn = false; // an INN written as "00" and the organisation's 10 digits
    bool inn = false;     // any INN at all
};

Layout layoutOf(std::span<const std::string> entries) {
    Layout layout;
    for (const std::string& entry : entries) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string_view key = std::string_view(entry).substr(0, equals);
        const std::string_view value = std::string_view(entry).substr(equals + 1);
        if (key == innleOid) {
            layout.innle = true;
        } else if (key == ogrnipOid) {
            layout.ogrnip = true;
        } else if (key == fieldInfo(FormField::ogrn).oid) {
            (charCount(value) == 15 ? layout.ogrnip : layout.ogrn) = true;
        } else if (key == fieldInfo(FormField::inn).oid) {
            layout.inn = true;
            layout.zeroInn = layout.zeroInn || (charCount(value) == 12 && startsWith(value, "00"));
        }
    }
    return layout;
}

// Beside INNLE, the INN attribute holds the holder's own INN.
bool isHolderInnEntry(const Layout& layout, std::string_view entry) {
    const std::string_view innKey = fieldInfo(FormField::inn).oid;
    if (!layout.innle || !startsWith(entry, innKey) || entry.size() <= innKey.size() ||
        entry[innKey.size()] != '=') {
        return false;
    }
    const std::string_view value = entry.substr(innKey.size() + 1);
    return charCount(value) == 12 && !startsWith(value, "00");
}

} // namespace

void applySubjectEntries(SubjectForm& form, std::span<const std::string> entries) {
    const Layout layout = layoutOf(entries);
    for (const auto& entry : entries) {
        if (isHolderInnEntry(layout, entry)) {
            form.personInn = entry.substr(fieldInfo(FormField::inn).oid.size() + 1);
        } else {
            applySubjectEntry(form, entry);
        }
    }
    // Entries that name no holder (no INN of any kind) leave the layout as it was.
    if (!layout.innle && !layout.inn) {
        return;
    }
    // An older subject ("00" and the INN, no INNLE) keeps its own layout.
    form.profile =
        layout.innle || !layout.zeroInn ? RequestProfile::current : RequestProfile::original;
    if (layout.innle || layout.ogrn || layout.zeroInn) {
        form.holderKind = HolderKind::organisation;
    } else if (layout.ogrnip) {
        form.holderKind = HolderKind::entrepreneur;
    } else {
        // Without a registration number a person's 12-digit INN is a private person's.
        form.holderKind = charCount(form.inn) == 12 ? HolderKind::person : HolderKind::organisation;
    }
}

void applyNameEntries(SubjectForm& form, std::span<const NameEntry> entries) {
    std::vector<std::string> texts;
    texts.reserve(entries.size());
    for (const NameEntry& entry : entries) {
        // A dotted OID holds no "=", so the text splits back into exactly this OID and value.
        texts.push_back(entry.oid + "=" + entry.value);
    }
    applySubjectEntries(form, texts);
}

void applySubjectLines(SubjectForm& form, std::string_view subjectText) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (true) {
        const auto end = subjectText.find("\r\n", pos);
        lines.emplace_back(subjectText.substr(pos, end - pos));
        if (end == std::string_view::npos) {
            break;
        }
        pos = end + 2;
    }
    applySubjectEntries(form, lines);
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
