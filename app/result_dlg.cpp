/*
 * Builds the result dialog: a read-only fixed-pitch text view holding the three texts, the middle
 * one in the highlight tone, above a right-aligned OK button. The dialog closes only through
 * accept, because reject is overridden to do nothing.
 */
#include "app/result_dlg.h"

#include "app/fixed_font.h"
#include "app/text_colours.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvane {

CResult::CResult(QWidget* parent, const QString& leading, const QString& highlighted,
                 const QString& trailing)
    : QDialog(parent), text_(new QTextEdit(this)) {
    setWindowTitle(QStringLiteral("Результат"));
    // No close box: it would do nothing, as Esc does nothing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    QFont fixed = fixedPitchFont();
    fixed.setPointSize(10);
    text_->setFont(fixed);
    text_->setReadOnly(true);
    text_->setMinimumSize(560, 220);
    text_->clear();

    // After clear the cursor sits at the start of the empty document, so the three inserts follow
    // one another.
    QTextCursor cursor(text_->document());
    QTextCharFormat plain;
    plain.setFont(fixed);
    cursor.insertText(leading, plain);
    QTextCharFormat red = plain;
    // The colour comes from the view's own palette, so it is chosen to read on the view's base
    // colour.
    red.setForeground(toneColour(TextTone::highlight, text_->palette()));
    cursor.insertText(highlighted, red);
    cursor.insertText(trailing, plain);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setMinimumWidth(90);
    connect(ok, &QPushButton::clicked, this, &CResult::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    // Focus goes to OK so that Enter closes the dialog.
    ok->setFocus();
}

} // namespace orvane
