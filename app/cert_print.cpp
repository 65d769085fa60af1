#include "app/cert_print.h"

#include "app/branding.h"
#include "app/fixed_font.h"
#include "app/qt_text.h"
#include "roads/print_road.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace orvane {

namespace {

// The one place the window's document is printed, to paper or to a PDF.
void printDocument(const QTextDocument& document, QPrinter& printer) {
    // The page takes the document as the window lays it out, line breaks as the printout has
    // them; a copy keeps the window's own layout untouched.
    std::unique_ptr<QTextDocument> copy(document.clone());
    copy->print(&printer);
}

} // namespace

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
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    buttons->addWidget(addButton("print", QStringLiteral("Печать…")));
    buttons->addWidget(addButton("savePdf", QStringLiteral("Сохранить в PDF…")));
    buttons->addWidget(addButton("copy", QStringLiteral("Копировать")));
    buttons->addStretch();
    buttons->addWidget(addButton("close", QStringLiteral("Закрыть")));
    connect(findChild<QPushButton*>(QStringLiteral("print")), &QPushButton::clicked, this,
            &CCertPrint::print);
    connect(findChild<QPushButton*>(QStringLiteral("savePdf")), &QPushButton::clicked, this,
            &CCertPrint::saveAsPdf);
    connect(findChild<QPushButton*>(QStringLiteral("copy")), &QPushButton::clicked, this,
            &CCertPrint::copyText);
    connect(findChild<QPushButton*>(QStringLiteral("close")), &QPushButton::clicked, this,
            [this] { done(QDialog::Rejected); });
    // The size of the original window, in dialog units of an 8-point font.
    resize(880, 640);
    showElements(elements);
}

QPushButton* CCertPrint::addButton(const char* name, const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    // Enter presses no button here: it leaves the window as it is.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

const QTextDocument* CCertPrint::document() const {
    return text_->document();
}

void CCertPrint::closeEvent(QCloseEvent* event) {
    event->accept();
    done(QDialog::Rejected);
}

void CCertPrint::print() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) {
        printDocument(*text_->document(), printer);
    }
}

void CCertPrint::saveAsPdf() {
    QFileDialog dialog(this, QStringLiteral("Сохранить в PDF"), QDir::homePath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setNameFilters({QStringLiteral("PDF (*.pdf)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().front();
    if (!writePdf(path)) {
        QMessageBox::warning(this, productTitle, toQt(pdfNotWrittenText(fromQt(path))));
    }
}

bool CCertPrint::writePdf(const QString& path) const {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    if (!printer.isValid()) {
        return false;
    }
    printDocument(*text_->document(), printer);
    return printer.printerState() != QPrinter::Error && QFileInfo(path).size() > 0;
}

void CCertPrint::copyText() {
    QGuiApplication::clipboard()->setText(text_->document()->toPlainText());
}

void CCertPrint::showElements(const std::vector<std::string>& elements) {
    if (elements.empty()) {
        return;
    }
    const QFont fixed = fixedPitchFont();
    // The document is built whole before the window sees it, so it is laid out once.
    auto* document = new QTextDocument(text_);
    document->setDefaultFont(fixed);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    int lines = 0;
    qsizetype characters = 0;
    std::size_t leftOut = 0;
    bool cut = false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (cut) {
            leftOut +=
                static_cast<std::size_t>(std::count(elements[i].begin(), elements[i].end(), '\n'));
            continue;
        }
        const PrintStyle style = printStyle(i, elements[i]);
        QTextBlockFormat paragraph = cursor.blockFormat();
        paragraph.setAlignment(style.centred ? Qt::AlignHCenter : Qt::AlignLeft);
        cursor.setBlockFormat(paragraph);
        QTextCharFormat format;
        format.setFont(fixed);
        format.setFontPointSize(style.pointSize);
        format.setFontWeight(style.bold ? QFont::Bold : QFont::Normal);
        // The elements carry their own line breaks; each paragraph they open takes the
        // alignment of the element that opened it.
        const QStringList parts = toQt(elements[i]).split(QLatin1Char('\n'));
        for (qsizetype line = 0; line < parts.size(); ++line) {
            if (lines >= maxShownLines || characters + parts[line].size() > maxShownCharacters) {
                // What is cut counts as the line breaks not shown.
                leftOut = static_cast<std::size_t>(parts.size() - (line > 0 ? line : 1));
                cut = true;
                break;
            }
            if (line > 0) {
                QTextBlockFormat next = cursor.blockFormat();
                next.setAlignment(Qt::AlignLeft);
                cursor.insertBlock(next);
                ++lines;
            }
            cursor.insertText(parts[line], format);
            characters += parts[line].size() + 1;
        }
    }
    if (cut) {
        QTextCharFormat note;
        note.setFont(fixed);
        note.setFontPointSize(10);
        note.setFontWeight(QFont::Bold);
        QTextBlockFormat left = cursor.blockFormat();
        left.setAlignment(Qt::AlignLeft);
        cursor.insertBlock(left);
        cursor.insertText(toQt(printoutCutText(leftOut)), note);
    }
    cursor.endEditBlock();
    document->setModified(false);
    text_->setDocument(document);
    text_->setFont(fixed);
    text_->moveCursor(QTextCursor::Start);
}

} // namespace orvane
