#include "app/cert_print.h"

#include "app/fixed_font.h"
#include "app/qt_text.h"
#include "roads/print_road.h"

#include <QCloseEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvane {

CCertPrint::CCertPrint(std::vector<std::string> elements, QWidget* parent)
    : QDialog(parent), text_(new QTextEdit(this)) {
    setWindowTitle(QStringLiteral("Dialog"));
    text_->setObjectName(QStringLiteral("printout"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QTextEdit::NoWrap);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(text_);
    // The size of the original window, in dialog units of an 8-point font.
    resize(880, 610);
    showElements(elements);
}

void CCertPrint::closeEvent(QCloseEvent* event) {
    event->accept();
    done(QDialog::Rejected);
}

void CCertPrint::showElements(const std::vector<std::string>& elements) {
    if (elements.empty()) {
        return;
    }
    const QFont fixed = fixedPitchFont();
    text_->setFont(fixed);
    QTextCursor cursor(text_->document());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const PrintStyle style = printStyle(i, elements[i]);
        QTextBlockFormat paragraph = cursor.blockFormat();
        paragraph.setAlignment(style.centred ? Qt::AlignHCenter : Qt::AlignLeft);
        cursor.setBlockFormat(paragraph);
        QTextCharFormat characters;
        characters.setFont(fixed);
        characters.setFontPointSize(style.pointSize);
        characters.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
        // The elements carry their own line breaks; each paragraph they open takes the
        // alignment of the element that opened it.
        const QStringList lines = toQt(elements[i]).split(QLatin1Char('\n'));
        for (qsizetype line = 0; line < lines.size(); ++line) {
            if (line > 0) {
                cursor.insertBlock();
                QTextBlockFormat next = cursor.blockFormat();
                next.setAlignment(Qt::AlignLeft);
                cursor.setBlockFormat(next);
            }
            cursor.insertText(lines[line], characters);
        }
    }
    text_->document()->setModified(false);
    text_->moveCursor(QTextCursor::Start);
}

} // namespace orvane
