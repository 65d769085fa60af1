#pragma once

// The certificate picker as the roads hand it to the person: a list of rows that a window shows,
// sorts by a header click and asks for a chosen serial or a view.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::string_view pickerCaption = "Установленные сертификаты";
inline constexpr std::string_view pickerDefaultPrompt = "Выберите сертификат на котором подписать";

inline constexpr std::size_t pickerColumnCount = 4;

struct PickerColumn {
    enum class Alignment { Left, Centre };
    std::string_view header;
    Alignment alignment;
    int width; // pixels
};

inline constexpr std::array<PickerColumn, pickerColumnCount> pickerColumns = {{
    {"Владелец", PickerColumn::Alignment::Left, 155},
    {"ФИО", PickerColumn::Alignment::Left, 155},
    {"Срок действия", PickerColumn::Alignment::Centre, 250},
    {"Серийный номер", PickerColumn::Alignment::Centre, 152},
}};

using PickerRowTexts = std::array<std::string, pickerColumnCount>;

struct PickerRow {
    PickerRowTexts texts;
    // The certificate's place when listed; it follows the row through every sort.
    std::size_t item;
};

// The picker's sort column and direction. They live as long as the program runs, so the main
// form owns one and hands it to every picker it opens.
class PickerSortState {
public:
    enum class Direction { None, Ascending, Descending };

    // A click on a column header: another column sorts ascending, the same column alternates.
    // Returns the direction to sort in.
    Direction click(std::size_t column) {
        if (column != column_) {
            column_ = column;
            direction_ = Direction::Ascending;
        } else if (direction_ == Direction::Ascending) {
            direction_ = Direction::Descending;
        } else {
            direction_ = Direction::Ascending;
        }
        return direction_;
    }

    std::size_t column() const { return column_; }
    Direction direction() const { return direction_; }

private:
    std::size_t column_ = 0;
    Direction direction_ = Direction::None;
};

// The list as the picker window shows and drives it.
class CertificatePickerList {
public:
    virtual ~CertificatePickerList() = default;

    virtual std::size_t rowCount() const = 0;
    virtual const PickerRow& row(std::size_t index) const = 0;
    // A click on a column header; returns the direction the column is now sorted in, None for
    // a column past the last, which is ignored.
    virtual PickerSortState::Direction clickColumn(std::size_t column) = 0;
    // What identifies the certificate of the row at the selection mark (its issuer and serial:
    // a serial is unique only per issuer); empty when no row is selected.
    virtual std::string chosenKey(std::optional<std::size_t> selectionMark) const = 0;
    // The view button for the row at the selection mark.
    virtual void view(std::optional<std::size_t> selectionMark) = 0;
};

} // namespace orvane
