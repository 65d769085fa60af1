#include "app/pin_dlg.h"

#include "app/qt_text.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

CPinDlg::CPinDlg(QWidget* parent) : QDialog(parent), edit_(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("Введите PIN"));
    edit_->setObjectName(QStringLiteral("pin"));
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setMinimumWidth(220);

    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    ok->setDefault(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPinDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPinDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    edit_->setFocus();
}

void CPinDlg::accept() {
    pin_ = SecretText(fromQt(edit_->text()));
    // The edit's own copy goes at once; QString gives no wiping of its own buffer.
    edit_->clear();
    QDialog::accept();
}

} // namespace orvane
