#pragma once

#include "core/certificate_picker.h"
#include "core/form_fields.h"
#include "core/subject_form.h"
#include "roads/fill_roads.h"
#include "roads/token_list.h"
#include "token/token_session.h"

#include <QDialog>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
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
    // tokenLibraries: the PKCS#11 modules whose tokens the form offers.
    explicit COrvaneDlg(std::vector<std::string> tokenLibraries, QWidget* parent = nullptr);
    // One library, as given by hand.
    explicit COrvaneDlg(const std::string& tokenLibrary, QWidget* parent = nullptr)
        : COrvaneDlg(std::vector<std::string>{tokenLibrary}, parent) {}
    explicit COrvaneDlg(const char* tokenLibrary, QWidget* parent = nullptr)
        : COrvaneDlg(std::string(tokenLibrary), parent) {}
    ~COrvaneDlg() override;

    const SubjectForm& form() const { return form_; }
    QtInteraction& interaction() { return *ui_; }

    void readForm();
    void writeForm();
    // The form starts in this folder in place of the home folder.
    void startInFolder(const std::string& folder);
    void showAbout();

    void applyMode();
    void onModeChanged();
    void onCountryKillFocus();
    void onInnOrKppChanged();
    // The profile or the holder kind chosen: the holder's fields follow.
    void onHolderChoiceChanged();
    void browseOutputDir();
    void onGenerate();
    void fillFromStore();
    void fillFromToken();
    void fillFromCertificateFile();
    void importXmlOrder();
    void onInstallCertificate();
    // Lists the tokens present again and keeps the choice when its token is still there.
    void refreshTokens();
    // The choice remembered by an earlier run, when its library is looked through in this one.
    void restoreTokenChoice();
    // The person chose the token at this row of the choice.
    void onTokenChosen(int row);
    // The token the roads use now, when there is one.
    const TokenSlotInfo* chosenToken() const;

    // Esc, the close box and the close button: asks first when the person's typing would go.
    void reject() override;
    // Whether the form holds typing since it was last empty, filled or used for a request.
    bool holdsTyping() const { return touched_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A certificate or an XML order dragged from a file manager fills the form.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Takes a drag of one local file, from the form or from one of its fields.
    bool takeFileDrag(QEvent* event);
    // The parts of building the form, in the order the constructor runs them.
    void setUpWindow();
    void makeFieldControls();
    void makeButtons();
    void buildLayout();
    void chainTabOrder();
    void connectControls();
    void showFreshForm();
    // Tooltips, accessible names and Alt letters, once every control is in place.
    void describeControls();

    QLineEdit* makeEdit(const FieldInfo& info);
    QWidget*& control(FormField field);
    QWidget* control(FormField field) const;
    QLineEdit* edit(FormField field) const;
    QComboBox* combo(FormField field) const;
    // A check box, or the radio button of renewal mode.
    QAbstractButton* button(FormField field) const;

    void sizeControls();
    void makeFillRow();
    // One labelled field under the caption of its row in the field table.
    void addFieldRow(QGridLayout* grid, FormField field, const QString& tag,
                     const QStringList& hints = {});
    QLabel* heading();
    QLabel* softwareTokenBanner();
    QGroupBox* holderGroup(const QString& widestCaption);
    QGroupBox* requestGroup(const QString& widestCaption);
    QGroupBox* modeGroup();
    QGroupBox* detailsGroup(const QString& widestCaption);
    QGroupBox* certificateGroup(const QString& widestCaption);
    QHBoxLayout* bottomLine();
    QHBoxLayout* tokenLine();
    void showChosenToken();
    // The token a road is to use: the chosen one, gone or not; else, with one library, that
    // library's first token, as a road with one library has always taken it.
    std::optional<TokenChoice> roadToken();
    // The chosen token's library, else every candidate: what the About window names.
    std::string aboutTokenLibrary() const;

    void setSubjectControlsEnabled(bool enabled);
    // Notes the person's own changes of every control.
    void watchTyping();
    // True when nothing typed would be lost, or the person agreed to lose it.
    bool mayDropTyping();
    // The control of the field a check stopped at, focused with its text selected.
    void focusField(FormField field);
    // Of the enabled subject controls, those the chosen holder kind has no use for are disabled.
    void enableHolderFields();
    void putText(const FieldInfo& info, const std::string& value);
    // A fill road on the record; only a fill that read its source changes the controls.
    template <typename Road> void runFillRoad(Road road);

    std::vector<std::string> tokenLibraries_;
    // The tokens present when last looked, and the chosen one by library and serial number.
    // A choice the person made (now or in an earlier run) holds even when its token is gone;
    // one the form made itself follows the tokens.
    std::vector<TokenSlotInfo> tokens_;
    std::string chosenLibrary_, chosenSerial_;
    bool choiceMadeByPerson_ = false;
    // The software token is a test and demo device: the form says so while it is loaded.
    bool softwareToken_ = false;
    SubjectForm form_;
    std::unique_ptr<QtInteraction> ui_;
    // The picker's sort order lives as long as the form.
    PickerSortState pickerSort_;
    // Set while readForm or writeForm runs: the controls' notifications are then ignored.
    bool exchanging_ = false;
    // The person changed something since the form was last empty, filled or used.
    bool touched_ = false;

    // The control of each field of the table, by its place there.
    std::array<QWidget*, formFields.size()> controls_{};
    QRadioButton* newMode_{};
    QPushButton* browse_{};
    QPushButton* generate_{};
    QPushButton* close_{};
    QPushButton* fromStore_{};
    QPushButton* fromToken_{};
    QPushButton* fromCertFile_{};
    QPushButton* fromXml_{};
    QPushButton* installCert_{};
    QWidget* fillRow_{};
    CHyperLink* link_{};
    QLabel* tokenLabel_{};
    QComboBox* tokenChoice_{};
    QLabel* softwareBanner_{};
    QLabel* about_{};
};

} // namespace orvane
