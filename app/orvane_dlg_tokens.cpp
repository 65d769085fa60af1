// The token line of the main form: the tokens of every library looked through, the one the
// roads use, and the person's choice remembered between runs.
#include "app/branding.h"
#include "app/orvane_dlg.h"
#include "app/qt_interaction.h"
#include "app/qt_text.h"
#include "app/window_access.h"
#include "core/text.h"
#include "roads/token_library.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QSignalBlocker>
#include <algorithm>
#include <functional>

namespace orvane {

namespace {

const QString tokenLibraryKey = QStringLiteral("token/library");
const QString tokenSerialKey = QStringLiteral("token/serial");

// A token is found again by its serial number; one without a serial by its label.
std::string tokenKey(const TokenSlotInfo& token) {
    return token.serialNumber.empty() ? token.label : token.serialNumber;
}

// "label (serial), model — library file"; control characters from the token shown escaped.
QString tokenText(const TokenSlotInfo& token) {
    QString text = toQt(escapeControls(token.label.empty() ? token.model : token.label));
    if (!token.serialNumber.empty()) {
        text += QStringLiteral(" (") + toQt(escapeControls(token.serialNumber)) + QLatin1Char(')');
    }
    if (!token.label.empty() && !token.model.empty()) {
        text += QStringLiteral(", ") + toQt(escapeControls(token.model));
    }
    text += QStringLiteral(" — ") + QFileInfo(toQt(token.library)).fileName();
    if (!token.canMakeRequest()) {
        text += QStringLiteral(" — не может создать запрос");
    }
    return text;
}

// The choice lists the tokens afresh each time it opens, so that a token plugged in since is
// there.
class TokenComboBox : public QComboBox {
public:
    TokenComboBox(QWidget* parent, std::function<void()> beforeOpening)
        : QComboBox(parent), beforeOpening_(std::move(beforeOpening)) {}
    void showPopup() override {
        beforeOpening_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> beforeOpening_;
};

} // namespace

void COrvaneDlg::restoreTokenChoice() {
    // A remembered choice counts only among the libraries looked through in this run.
    const QSettings settings;
    const std::string library = fromQt(settings.value(tokenLibraryKey).toString());
    if (std::find(tokenLibraries_.begin(), tokenLibraries_.end(), library) !=
        tokenLibraries_.end()) {
        chosenLibrary_ = library;
        chosenSerial_ = fromQt(settings.value(tokenSerialKey).toString());
        choiceMadeByPerson_ = !chosenSerial_.empty();
    }
}

std::optional<TokenChoice> COrvaneDlg::roadToken() {
    if (!choiceMadeByPerson_) {
        tokens_ = presentTokens(tokenLibraries_);
        refreshTokens();
        showChosenToken();
    }
    if (!chosenLibrary_.empty()) {
        return TokenChoice(chosenLibrary_, chosenSerial_);
    }
    // One library with nothing to show: its road tells why (not loaded, no token...).
    if (tokenLibraries_.size() == 1) {
        return TokenChoice(tokenLibraries_.front());
    }
    ui_->notice("Не обнаружено ни одного токена");
    return std::nullopt;
}

std::string COrvaneDlg::aboutTokenLibrary() const {
    if (!chosenLibrary_.empty()) {
        return chosenLibrary_;
    }
    std::string all;
    for (const std::string& library : tokenLibraries_) {
        all += (all.empty() ? "" : "\n") + library;
    }
    return all;
}

const TokenSlotInfo* COrvaneDlg::chosenToken() const {
    for (const TokenSlotInfo& token : tokens_) {
        if (token.library == chosenLibrary_ && tokenKey(token) == chosenSerial_) {
            return &token;
        }
    }
    return nullptr;
}

void COrvaneDlg::refreshTokens() {
    // The form's own choice follows the tokens; the person's holds, present or not, until
    // another is chosen.
    if (!choiceMadeByPerson_) {
        const TokenSlotInfo* first = findListedToken(tokens_, {});
        chosenLibrary_ = first != nullptr ? first->library : std::string();
        chosenSerial_ = first != nullptr ? tokenKey(*first) : std::string();
    }
    const TokenSlotInfo* chosen = chosenToken();
    softwareToken_ = chosen != nullptr
                         ? chosen->softwareToken
                         : tokenLibraries_.size() == 1 && isSoftwareToken(tokenLibraries_.front());
}

void COrvaneDlg::onTokenChosen(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= tokens_.size()) {
        return;
    }
    const TokenSlotInfo& token = tokens_[static_cast<std::size_t>(row)];
    chosenLibrary_ = token.library;
    chosenSerial_ = tokenKey(token);
    choiceMadeByPerson_ = true;
    QSettings settings;
    settings.setValue(tokenLibraryKey, toQt(chosenLibrary_));
    settings.setValue(tokenSerialKey, toQt(chosenSerial_));
    refreshTokens();
    showChosenToken();
}

QHBoxLayout* COrvaneDlg::tokenLine() {
    tokenLabel_ = new QLabel(this);
    tokenLabel_->setObjectName(QStringLiteral("tokenLine"));
    tokenLabel_->setTextFormat(Qt::PlainText);
    auto* choice = new TokenComboBox(this, [this] {
        tokens_ = presentTokens(tokenLibraries_);
        refreshTokens();
        showChosenToken();
    });
    choice->setObjectName(QStringLiteral("tokenChoice"));
    choice->setAccessibleName(QStringLiteral("Носитель"));
    choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    tokenChoice_ = choice;
    tokenLabel_->setBuddy(tokenChoice_);
    connect(tokenChoice_, &QComboBox::activated, this, &COrvaneDlg::onTokenChosen);
    auto* line = new QHBoxLayout;
    line->addWidget(tokenLabel_);
    line->addWidget(tokenChoice_);
    line->addStretch();
    return line;
}

void COrvaneDlg::showChosenToken() {
    if (tokenLabel_ == nullptr) {
        return;
    }
    const TokenSlotInfo* chosen = chosenToken();
    const QSignalBlocker quiet(tokenChoice_);
    tokenChoice_->clear();
    for (const TokenSlotInfo& token : tokens_) {
        tokenChoice_->addItem(tokenText(token));
    }
    if (chosen != nullptr) {
        tokenChoice_->setCurrentIndex(static_cast<int>(chosen - tokens_.data()));
    }
    // One token or none: the line says which, and there is nothing to choose.
    const bool several = tokens_.size() > 1;
    tokenChoice_->setVisible(several);
    // The label leads to the choice: the token's own "&" are no Alt markers.
    QString line = QStringLiteral("&Носитель:");
    if (!several) {
        line += QLatin1Char(' ') + (chosen != nullptr ? escapeMnemonic(tokenText(*chosen))
                                                      : QStringLiteral("не обнаружен"));
    }
    tokenLabel_->setText(line);

    setWindowTitle(softwareToken_ ? productTitle + softwareTokenTitleNote : productTitle);
    const std::string library =
        chosen != nullptr ? chosen->library
                          : (tokenLibraries_.size() == 1 ? tokenLibraries_.front() : std::string());
    softwareBanner_->setText(QStringLiteral("Загружен программный токен (") +
                             QFileInfo(toQt(library)).fileName() +
                             QStringLiteral("): только для проверки и демонстрации, "
                                            "не для настоящих ключей."));
    softwareBanner_->setVisible(softwareToken_);
}

} // namespace orvane
