#pragma once

// The certificate picker's list below the window: its rows as texts, its sorting, and what a
// choice hands back. Rows come in as data; the store and the certificates stay with the road.

#include "core/certificate_picker.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// What the picker shows of one certificate.
struct PickerCertificate {
    // The subject's organisation (2.5.4.10) and surname (2.5.4.4) as its OID-keyed name text
    // writes them: a value in double quotes (inner ones doubled) when it is empty, begins or ends
    // with a blank, or holds any of , + = " < > # ; or a line break.
    std::string organisation, surname;
    // The validity period as local date and time texts.
    std::string notBefore, notAfter;
    // The serial number as hexadecimal pairs, each followed by a blank, least significant byte
    // first: the key by which the chosen certificate is found again.
    std::string serialText;
    // The issuer's name as the certificate encodes it (DER bytes).
    std::string issuer = {};
};

// The key by which a listed certificate is found again: its issuer and its serial.
std::string pickerKey(std::string_view issuer, std::string_view serialText);
// The serial text of a key.
std::string_view pickerKeySerial(std::string_view key);

// The blank-ended pairs of a serial text in the opposite order; applied twice it gives the
// text back.
std::string reverseSerialPairs(std::string_view pairs);

// Organisation, surname, "с %s по %s" of the validity period, the serial most significant byte
// first.
PickerRowTexts pickerRowTexts(const PickerCertificate& certificate);

// The picker's rows for the certificates, in their order.
std::vector<PickerRow> pickerRows(const std::vector<PickerCertificate>& certificates);

class PickerList final : public CertificatePickerList {
public:
    // Shows the certificate with the given key, or tells that no row is chosen when given
    // nothing; the road supplies it.
    using Viewer = std::function<void(const std::optional<std::string>& key)>;

    PickerList(const std::vector<PickerCertificate>& certificates, PickerSortState& sortState,
               Viewer viewer);

    std::size_t rowCount() const override { return order_.size(); }
    const PickerRow& row(std::size_t index) const override { return rows_[order_.at(index)]; }
    PickerSortState::Direction clickColumn(std::size_t column) override;
    std::string chosenKey(std::optional<std::size_t> selectionMark) const override;
    void view(std::optional<std::size_t> selectionMark) override;

private:
    const PickerRow* rowAt(std::optional<std::size_t> selectionMark) const;

    // In listing order, so a row's item is its index.
    std::vector<PickerRow> rows_;
    // The rows' items in the order shown.
    std::vector<std::size_t> order_;
    // By the rows' item.
    std::vector<std::string> keys_;
    // Each column's texts as Windows-1251 keys by the rows' item, made at the first sort by that
    // column: a sort then compares without decoding.
    std::array<std::vector<std::u32string>, pickerColumnCount> sortKeys_;
    PickerSortState& sortState_;
    Viewer viewer_;
};

} // namespace orvane
