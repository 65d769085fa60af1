#include "renewal/picker_list.h"

#include "renewal/cp1251_order.h"

#include <algorithm>

namespace orvane {

std::string reverseSerialPairs(std::string_view pairs) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < pairs.size()) {
        auto blank = pairs.find(' ', pos);
        if (blank == std::string_view::npos) {
            blank = pairs.size();
        }
        if (blank > pos) {
            parts.push_back(pairs.substr(pos, blank - pos));
        }
        pos = blank + 1;
    }
    std::string reversed;
    reversed.reserve(pairs.size() + 1);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        reversed.append(*it);
        reversed.push_back(' ');
    }
    return reversed;
}

PickerRowTexts pickerRowTexts(const PickerCertificate& certificate) {
    return {
        certificate.organisation,
        certificate.surname,
        "с " + certificate.notBefore + " по " + certificate.notAfter,
        reverseSerialPairs(certificate.serialText),
    };
}

std::vector<PickerRow> pickerRows(const std::vector<PickerCertificate>& certificates) {
    std::vector<PickerRow> rows;
    rows.reserve(certificates.size());
    for (const auto& certificate : certificates) {
        rows.push_back({pickerRowTexts(certificate), rows.size()});
    }
    return rows;
}

std::string pickerKey(std::string_view issuer, std::string_view serialText) {
    // A serial text holds no line break, so the last one ends the issuer.
    std::string key(issuer);
    key += '\n';
    key += serialText;
    return key;
}

std::string_view pickerKeySerial(std::string_view key) {
    const std::size_t split = key.rfind('\n');
    return split == std::string_view::npos ? key : key.substr(split + 1);
}

PickerList::PickerList(const std::vector<PickerCertificate>& certificates,
                       PickerSortState& sortState, Viewer viewer)
    : rows_(pickerRows(certificates)), sortState_(sortState), viewer_(std::move(viewer)) {
    keys_.reserve(certificates.size());
    for (const PickerCertificate& certificate : certificates) {
        keys_.push_back(pickerKey(certificate.issuer, certificate.serialText));
    }
}

PickerSortState::Direction PickerList::clickColumn(std::size_t column) {
    if (column >= pickerColumnCount) {
        return PickerSortState::Direction::None;
    }
    const PickerSortState::Direction direction = sortState_.click(column);
    const bool ascending = direction == PickerSortState::Direction::Ascending;
    std::stable_sort(rows_.begin(), rows_.end(), [&](const PickerRow& a, const PickerRow& b) {
        const int order = compareCp1251(a.texts[column], b.texts[column]);
        return ascending ? order < 0 : order > 0;
    });
    return direction;
}

const PickerRow* PickerList::rowAt(std::optional<std::size_t> selectionMark) const {
    if (!selectionMark || *selectionMark >= rows_.size()) {
        return nullptr;
    }
    return &rows_[*selectionMark];
}

std::string PickerList::chosenKey(std::optional<std::size_t> selectionMark) const {
    const PickerRow* chosen = rowAt(selectionMark);
    return chosen != nullptr ? keys_.at(chosen->item) : std::string();
}

void PickerList::view(std::optional<std::size_t> selectionMark) {
    const PickerRow* chosen = rowAt(selectionMark);
    if (viewer_) {
        viewer_(chosen != nullptr ? std::optional(keys_.at(chosen->item)) : std::nullopt);
    }
}

} // namespace orvane
