#include "app/about_dlg.h"

#include "app/branding.h"
#include "app/hyper_link.h"
#include "app/qt_text.h"
#include "roads/program_info.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Plain text throughout: the token library's path comes from outside.
QLabel* plainLabel(QWidget* parent, const QString& objectName, const QString& text) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

CAboutDlg::CAboutDlg(const std::string& tokenLibrary, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* title = plainLabel(this, QStringLiteral("title"), productTitle);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    const CryptoLibraries crypto = cryptoLibraries();
    auto* rows = new QFormLayout;
    rows->addRow(QStringLiteral("Версия:"),
                 plainLabel(this, QStringLiteral("version"), QStringLiteral(ORVANE_VERSION)));
    rows->addRow(QStringLiteral("Qt:"),
                 plainLabel(this, QStringLiteral("qtVersion"), QString::fromLatin1(qVersion())));
    rows->addRow(QStringLiteral("OpenSSL:"),
                 plainLabel(this, QStringLiteral("opensslVersion"), toQt(crypto.openssl)));
    rows->addRow(
        QStringLiteral("Движок ГОСТ:"),
        plainLabel(this, QStringLiteral("gostEngine"),
                   crypto.gostEngine ? toQt(*crypto.gostEngine) : QStringLiteral("не загружен")));
    auto* library = plainLabel(this, QStringLiteral("tokenLibrary"), toQt(tokenLibrary));
    library->setWordWrap(true);
    rows->addRow(QStringLiteral("Библиотека токена:"), library);
    rows->addRow(QStringLiteral("Лицензия:"),
                 plainLabel(this, QStringLiteral("licence"), QStringLiteral(ORVANE_LICENSE)));
    auto* home = new CHyperLink(this);
    home->setObjectName(QStringLiteral("homePage"));
    home->setText(projectWebAddress);
    home->setUrl(projectWebAddress);
    rows->addRow(QStringLiteral("Домашняя страница:"), home);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(rows);
    layout->addWidget(plainLabel(this, QStringLiteral("copyright"), copyrightLine));
    layout->addWidget(buttons);
    setMinimumWidth(460);
}

} // namespace orvane
