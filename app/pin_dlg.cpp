/*
 * Asks for a token's PIN in a password field, optionally under the token's name and a warning. The
 * OK button is enabled only while the field holds text, and accept() checks the same thing again.
 * On acceptance the text moves into pin_ as SecretText and the field is cleared before the dialog
 * closes.
 */
#include "app/pin_dlg.h"

#include "app/qt_text.h"
#include "app/text_colours.h"
#include "app/window_access.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

CPinDlg::CPinDlg(const PinPrompt& prompt, QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("Введите PIN"));
    edit_->setObjectName(QStringLiteral("pin"));
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setMinimumWidth(220);
    const QString tokenText = toQt(prompt.token);
    // With no token named in the prompt, screen readers announce the field by the generic
    // "PIN-код" name.
    edit_->setAccessibleName(tokenText.isEmpty() ? QStringLiteral("PIN-код") : tokenText);

    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(QStringLiteral("ok"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    ok->setDefault(true);
    // The field starts empty, so OK starts disabled; the lambda below turns it back on with the
    // first character and off again if the field is emptied.
    ok->setEnabled(false);
    connect(edit_, &QLineEdit::textChanged, ok,
            [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPinDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPinDlg::reject);

    auto* layout = new QVBoxLayout(this);
    if (!tokenText.isEmpty()) {
        // The token's label may hold an "&" of its own.
        auto* label = new QLabel(escapeMnemonic(tokenText), this);
        label->setObjectName(QStringLiteral("pinToken"));
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(edit_);
        layout->addWidget(label);
    }
    if (!prompt.warning.empty()) {
        auto* warning = new QLabel(toQt(prompt.warning), this);
        warning->setObjectName(QStringLiteral("pinWarning"));
        warning->setTextFormat(Qt::PlainText);
        warning->setWordWrap(true);
        keepTextTone(warning, TextTone::warning);
        layout->addWidget(warning);
    }
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    // The window keeps the layout's own size, so the person cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    addMnemonics(this);
    edit_->setFocus();
}

void CPinDlg::accept() {
    // Enter reaches accept() past the disabled button.
    if (edit_->text().isEmpty()) {
        return;
    }
    // pin_ is set only here, after the empty check; Cancel goes through reject() and never reaches
    // this line.
    pin_ = SecretText(fromQt(edit_->text()));
    // The edit's own copy goes at once; QString gives no wiping of its own buffer.
    edit_->clear();
    QDialog::accept();
}

} // namespace orvane
