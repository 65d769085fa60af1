#pragma once

#include "core/certificate_picker.h"
#include "core/form_fields.h"
#include "core/subject_form.h"
#include "roads/fill_roads.h"

#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvane {

class CHyperLink;
class QtInteraction;

// The main form: the holder's data, the mode, the output folder and the actions. It owns the
// form record; handlers copy the controls into it (readForm), work on it and copy it back
// (writeForm).
class COrvaneDlg : public QDialog {
    Q_OBJECT
public:
    // tokenLibrary: the PKCS#11 module the token roads load.
    explicit COrvaneDlg(std::string tokenLibrary, QWidget* parent = nullptr);
    ~COrvaneDlg() override;

    const SubjectForm& form() const { return form_; }
    QtInteraction& interaction() { return *ui_; }

    void readForm();
    void writeForm();

    void applyMode();
    void onModeChanged();
    void onCountryKillFocus();
    void onInnOrKppChanged();
    void browseOutputDir();
    void onGenerate();
    void fillFromStore();
    void fillFromCertificateFile();
    void importXmlOrder();
    void onInstallCertificate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* makeEdit(const FieldInfo& info);
    QLineEdit* edit(FormField field) const;
    void buildLayout();
    void chainTabOrder();
    void setSubjectControlsEnabled(bool enabled);
    void putText(const FieldInfo& info, const std::string& value);
    // A fill road between the mode's emptying and the controls it enables again.
    template <typename Road> void runFillRoad(Road road);

    std::string tokenLibrary_;
    // The software token is a test and demo device: the form says so while it is loaded.
    bool softwareToken_;
    SubjectForm form_;
    std::unique_ptr<QtInteraction> ui_;
    // The picker's sort order lives as long as the form.
    PickerSortState pickerSort_;
    // Set while readForm or writeForm runs: the controls' notifications are then ignored.
    bool exchanging_ = false;

    // The control of each field of the table, by its place there.
    std::array<QWidget*, formFields.size()> controls_{};
    QLineEdit* surname_{};
    QLineEdit* givenNames_{};
    QLineEdit* organization_{};
    QLineEdit* branch_{};
    QLineEdit* title_{};
    QLineEdit* country_{};
    QLineEdit* locality_{};
    QLineEdit* street_{};
    QLineEdit* email_{};
    QLineEdit* inn_{};
    QLineEdit* snils_{};
    QLineEdit* ogrn_{};
    QLineEdit* kpp_{};
    QLineEdit* keyName_{};
    QLineEdit* outputDir_{};
    QComboBox* region_{};
    QComboBox* validity_{};
    QComboBox* keyAlgorithm_{};
    QCheckBox* licensee_{};
    QCheckBox* signTool_{};
    QRadioButton* renewalMode_{};
    QRadioButton* newMode_{};
    QPushButton* browse_{};
    QPushButton* generate_{};
    QPushButton* close_{};
    QPushButton* fromStore_{};
    QPushButton* fromCertFile_{};
    QPushButton* fromXml_{};
    QPushButton* installCert_{};
    QWidget* fillRow_{};
    CHyperLink* link_{};
};

} // namespace orvane
