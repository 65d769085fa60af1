#pragma once

#include "core/certificate_picker.h"

#include <QDialog>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace orvane {

// The certificate picker: the list's rows in a grid, sorted by a header click; OK or a double
// click hands back the selected row's serial, the view button shows the certificate.
class CEnumCertDlg : public QDialog {
    Q_OBJECT
public:
    CEnumCertDlg(CertificatePickerList& list, QWidget* parent = nullptr);

    void setPrompt(const QString& prompt);
    // The chosen serial text after OK; empty after Cancel or with no row selected.
    const std::string& selectedKey() const { return selectedKey_; }

    void onOk();
    void onView();
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showRows();
    void fillRows();
    void onHeaderClicked(int column);
    // The row most recently selected, wherever a sort has moved it; a click on the empty space
    // below the rows does not lose it.
    std::optional<std::size_t> selectionMark() const;
    void fitColumns();

    CertificatePickerList& list_;
    std::string selectedKey_;
    // The listing place of the row most recently selected.
    std::optional<qulonglong> markedItem_;
    // The rows' texts by their item, converted once: a sort moves them into the cells as they
    // are.
    std::vector<std::array<QString, pickerColumnCount>> texts_;
    QLabel* prompt_{};
    QTableWidget* table_{};
    QPushButton* ok_{};
    QPushButton* view_{};
    QPushButton* cancel_{};
};

} // namespace orvane
