#include "renewal/picker_list.h"

#include "renewal/cp1251_order.h"

#include <algorithm>
#include <numeric>

namespace orvane {

std::string reverseSerialPairs(std::string_view pairs) {
    // From the end, so no list of the pairs is needed.
    std::string reversed;
    reversed.reserve(pairs.size() + 1);
    std::size_t end = pairs.size();
    while (end > 0) {
        const std::size_t blank = pairs.rfind(' ', end - 1);
        const std::size_t start = blank == std::string_view::npos ? 0 : blank + 1;
        if (end > start) {
            reversed.append(pairs.substr(start, end - start));
            reversed.push_back(' ');
        }
        if (blank == std::string_view::npos) {
            break;
        }
        end = blank;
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
    : rows_(pickerRows(certificates)), order_(rows_.size()), sortState_(sortState),
      viewer_(std::move(viewer)) {
    std::iota(order_.begin(), order_.end(), std::size_t{0});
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
    std::vector<std::u32string>& keys = sortKeys_[column];
    if (keys.size() != rows_.size()) {
        keys.clear();
        keys.reserve(rows_.size());
        for (const PickerRow& row : rows_) {
            keys.push_back(cp1251SortKeys(row.texts[column]));
        }
    }
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
        return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
    });
    return direction;
}

const PickerRow* PickerList::rowAt(std::optional<std::size_t> selectionMark) const {
    if (!selectionMark || *selectionMark >= order_.size()) {
        return nullptr;
    }
    return &row(*selectionMark);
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
