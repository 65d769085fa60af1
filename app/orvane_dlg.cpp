#include "app/orvane_dlg.h"

#include "app/branding.h"
#include "app/hyper_link.h"
#include "app/qt_interaction.h"
#include "app/qt_text.h"
#include "core/text.h"
#include "roads/check_road.h"
#include "roads/generation_road.h"
#include "roads/install_road.h"
#include "roads/print_road.h"
#include "roads/token_library.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

namespace orvane {

namespace {

const QString folderBrowserTitle = QStringLiteral("Выберите каталог куда сохранить файл:");

QLabel* hintLabel(const QString& text, QWidget* parent) {
    auto* hint = new QLabel(text, parent);
    hint->setTextFormat(Qt::PlainText);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    small.setItalic(true);
    hint->setFont(small);
    QPalette grey = hint->palette();
    grey.setColor(QPalette::WindowText, QColor(0x5a, 0x5a, 0x5a));
    hint->setPalette(grey);
    return hint;
}

QLabel* tagLabel(const QString& tag, QWidget* parent) {
    auto* label = new QLabel(tag, parent);
    label->setTextFormat(Qt::PlainText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    QPalette grey = label->palette();
    grey.setColor(QPalette::WindowText, QColor(0x1f, 0x4e, 0x8c));
    label->setPalette(grey);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// One labelled field of a group: caption, certificate tag, control, hints below.
void addRow(QGridLayout* grid, const QString& caption, const QString& tag, QWidget* field,
            const QStringList& hints = {}, QWidget* trailing = nullptr) {
    QWidget* parent = grid->parentWidget();
    const int row = grid->rowCount();
    auto* label = new QLabel(caption, parent);
    label->setBuddy(field);
    grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    if (!tag.isEmpty()) {
        grid->addWidget(tagLabel(tag, parent), row, 1);
    }
    if (trailing == nullptr) {
        // Fields sized to their content stay short; the others take the column's width.
        if (field->maximumWidth() < QWIDGETSIZE_MAX) {
            grid->addWidget(field, row, 2, Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            grid->addWidget(field, row, 2);
        }
    } else {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        line->addWidget(field, 1);
        line->addWidget(trailing);
        grid->addLayout(line, row, 2);
    }
    for (const QString& hint : hints) {
        grid->addWidget(hintLabel(hint, parent), grid->rowCount(), 2);
    }
}

// Groups in one column share the width of their captions, so that their fields line up.
QGridLayout* groupGrid(QGroupBox* group, const QString& widestCaption) {
    auto* grid = new QGridLayout(group);
    grid->setColumnMinimumWidth(0, group->fontMetrics().horizontalAdvance(widestCaption) + 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    grid->setColumnMinimumWidth(1, 44);
    grid->setColumnStretch(2, 1);
    return grid;
}

// A control under the name by which tests and later roads find it.
template <typename Control, typename... Text>
Control* named(QWidget* parent, const char* name, const Text&... text) {
    auto* control = new Control(text..., parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

int charWidth(const QWidget* widget, int count) {
    return widget->fontMetrics().horizontalAdvance(QString(count, QLatin1Char('0'))) + 14;
}

} // namespace

COrvaneDlg::COrvaneDlg(std::string tokenLibrary, QWidget* parent)
    : QDialog(parent), tokenLibrary_(std::move(tokenLibrary)),
      softwareToken_(isSoftwareToken(tokenLibrary_)), ui_(std::make_unique<QtInteraction>(this)) {
    QString caption = productTitle;
    if (softwareToken_) {
        caption += softwareTokenTitleNote;
    }
    setWindowTitle(caption);
    setWindowIcon(programIcon());
    // A main window on a desktop can be minimised.
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);

    for (const FieldInfo& info : formFields) {
        if (info.kind == FieldKind::text) {
            controls_[static_cast<std::size_t>(info.field)] = makeEdit(info);
        }
    }
    surname_ = edit(FormField::surname);
    givenNames_ = edit(FormField::givenNames);
    organization_ = edit(FormField::organization);
    branch_ = edit(FormField::branch);
    title_ = edit(FormField::title);
    country_ = edit(FormField::country);
    locality_ = edit(FormField::locality);
    street_ = edit(FormField::street);
    email_ = edit(FormField::email);
    inn_ = edit(FormField::inn);
    snils_ = edit(FormField::snils);
    ogrn_ = edit(FormField::ogrn);
    kpp_ = edit(FormField::kpp);
    keyName_ = edit(FormField::keyName);
    outputDir_ = edit(FormField::outputDir);

    // The country is set by the program; the person only sees it, in capitals.
    country_->setReadOnly(true);
    country_->setAlignment(Qt::AlignCenter);
    country_->setFocusPolicy(Qt::ClickFocus);
    QFont capitals = country_->font();
    capitals.setCapitalization(QFont::AllUppercase);
    country_->setFont(capitals);
    country_->installEventFilter(this);

    region_ = named<QComboBox>(this, "region");
    region_->setMaxVisibleItems(20);
    validity_ = named<QComboBox>(this, "validity");
    validity_->setMaxVisibleItems(12);
    // Styles whose lists open over the current row ignore the row count: use a plain list.
    for (QComboBox* list : {region_, validity_}) {
        list->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    }
    licensee_ = named<QCheckBox>(this, "licensee", QStringLiteral("Лицензиат"));
    signTool_ =
        named<QCheckBox>(this, "signTool", QStringLiteral("вставить расширение 1.2.643.100.111"));
    renewalMode_ =
        named<QRadioButton>(this, "renewalMode", QStringLiteral("Обновление сертификата"));
    controls_[static_cast<std::size_t>(FormField::region)] = region_;
    controls_[static_cast<std::size_t>(FormField::validityMonths)] = validity_;
    controls_[static_cast<std::size_t>(FormField::isLicensee)] = licensee_;
    controls_[static_cast<std::size_t>(FormField::addSignTool)] = signTool_;
    keyAlgorithm_ = named<QComboBox>(this, "keyAlgorithm");
    for (const KeyAlgorithmName& name : keyAlgorithmList) {
        keyAlgorithm_->addItem(toQt(std::string(name.text)));
    }
    controls_[static_cast<std::size_t>(FormField::keyAlgorithm)] = keyAlgorithm_;
    controls_[static_cast<std::size_t>(FormField::isRenewal)] = renewalMode_;
    newMode_ = named<QRadioButton>(this, "newMode", QStringLiteral("Новый сертификат"));
    browse_ = named<QPushButton>(this, "browse", QStringLiteral("..."));
    generate_ = named<QPushButton>(this, "generate", QStringLiteral("Генерация"));
    close_ = named<QPushButton>(this, "close", QStringLiteral("Закрыть"));
    fromStore_ = named<QPushButton>(this, "fromStore", QStringLiteral("Хранилище личные"));
    fromCertFile_ = named<QPushButton>(this, "fromCertFile", QStringLiteral("Файл сертификата"));
    fromXml_ = named<QPushButton>(this, "fromXml", QStringLiteral("XML"));
    installCert_ = named<QPushButton>(this, "installCert", QStringLiteral("Сертификат на карту"));
    link_ = new CHyperLink(this);
    link_->setObjectName(QStringLiteral("link"));
    link_->setText(copyrightLine);

    buildLayout();
    chainTabOrder();

    generate_->setDefault(true);
    connect(generate_, &QPushButton::clicked, this, &COrvaneDlg::onGenerate);
    connect(installCert_, &QPushButton::clicked, this, &COrvaneDlg::onInstallCertificate);
    connect(close_, &QPushButton::clicked, this, &COrvaneDlg::reject);
    connect(browse_, &QPushButton::clicked, this, &COrvaneDlg::browseOutputDir);
    connect(fromStore_, &QPushButton::clicked, this, &COrvaneDlg::fillFromStore);
    connect(fromCertFile_, &QPushButton::clicked, this, &COrvaneDlg::fillFromCertificateFile);
    connect(fromXml_, &QPushButton::clicked, this, &COrvaneDlg::importXmlOrder);
    connect(renewalMode_, &QRadioButton::clicked, this, &COrvaneDlg::onModeChanged);
    connect(newMode_, &QRadioButton::clicked, this, &COrvaneDlg::onModeChanged);
    // textEdited comes only from the person's own edits, never from setText.
    connect(inn_, &QLineEdit::textEdited, this, &COrvaneDlg::onInnOrKppChanged);
    connect(kpp_, &QLineEdit::textEdited, this, &COrvaneDlg::onInnOrKppChanged);

    // Initial state.
    link_->setUrl(projectWebAddress);
    form_.outputDir = homeDirectory();
    form_.country = "RU";
    setSubjectControlsEnabled(false);
    for (const std::string_view row : regionList) {
        region_->addItem(toQt(std::string(row)));
    }
    for (const std::string_view row : validityList) {
        validity_->addItem(toQt(std::string(row)));
    }
    region_->setCurrentIndex(-1);
    validity_->setCurrentIndex(-1);
    form_.region.reset();
    form_.validityMonths.reset();
    form_.isLicensee = true;
    form_.addSignTool = false;
    form_.isRenewal = false;
    writeForm();
    applyMode();
    surname_->setFocus();
}

COrvaneDlg::~COrvaneDlg() {
    // The focused country field loses the focus while the form is taken apart: no handler then.
    country_->removeEventFilter(this);
}

QLineEdit* COrvaneDlg::makeEdit(const FieldInfo& info) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(info.key.data(), static_cast<int>(info.key.size())));
    if (const int limit = info.typingLimit; limit > 0) {
        edit->setMaxLength(limit);
        // A longer text the program wrote stays whole; the person can shorten it but not
        // lengthen it, and cannot type past the limit once under it.
        connect(edit, &QLineEdit::textChanged, edit, [edit, limit](const QString& text) {
            const int allowed = std::max(limit, static_cast<int>(text.size()));
            if (edit->maxLength() != allowed) {
                const int cursor = edit->cursorPosition();
                edit->setMaxLength(allowed);
                edit->setCursorPosition(cursor);
            }
        });
    }
    if (info.digitsOnly) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    return edit;
}

QLineEdit* COrvaneDlg::edit(FormField field) const {
    return static_cast<QLineEdit*>(controls_[static_cast<std::size_t>(field)]);
}

void COrvaneDlg::buildLayout() {
    auto* heading =
        new QLabel(QStringLiteral("Запрос на сертификат ключа проверки электронной подписи"), this);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    headingFont.setBold(true);
    heading->setFont(headingFont);

    const int textWidth = 300;
    for (QLineEdit* edit : {surname_, givenNames_, organization_, branch_, title_, locality_,
                            street_, email_, outputDir_}) {
        edit->setMinimumWidth(textWidth);
    }
    inn_->setFixedWidth(charWidth(inn_, typingLimit::inn));
    snils_->setFixedWidth(charWidth(snils_, typingLimit::snils));
    ogrn_->setFixedWidth(charWidth(ogrn_, typingLimit::ogrn));
    kpp_->setFixedWidth(charWidth(kpp_, typingLimit::kpp));
    country_->setFixedWidth(charWidth(country_, 4));
    keyName_->setMinimumWidth(charWidth(keyName_, typingLimit::keyName + 2));
    region_->setMinimumWidth(textWidth);
    validity_->setFixedWidth(charWidth(validity_, 14));
    browse_->setFixedWidth(browse_->fontMetrics().horizontalAdvance(browse_->text()) + 24);

    fillRow_ = new QWidget(this);
    auto* fillLine = new QHBoxLayout(fillRow_);
    fillLine->setContentsMargins(0, 0, 0, 0);
    fillLine->addWidget(new QLabel(QStringLiteral("Заполнить из старого"), fillRow_));
    fillLine->addWidget(fromStore_);
    fillLine->addWidget(fromCertFile_);
    fillLine->addWidget(fromXml_);
    fillLine->addStretch();

    const QString leftWidest = QStringLiteral("Каталог для запроса:");
    const QString rightWidest = QStringLiteral("ИНН организации");
    auto* holder = new QGroupBox(QStringLiteral("Владелец сертификата"), this);
    QGridLayout* holderGrid = groupGrid(holder, leftWidest);
    addRow(holderGrid, QStringLiteral("Фамилия"), QStringLiteral("SN="), surname_);
    addRow(holderGrid, QStringLiteral("Имя Отчество"), QStringLiteral("GN="), givenNames_);
    addRow(holderGrid, QStringLiteral("Организация"), QStringLiteral("О="), organization_,
           {QStringLiteral("Например: ООО \"Организация\""),
            QStringLiteral("Для ввода «» используйте <>")});
    addRow(holderGrid, QStringLiteral("Филиал*"), QStringLiteral("OU="), branch_);
    addRow(holderGrid, QStringLiteral("Должность"), QStringLiteral("Т="), title_,
           {QStringLiteral("Например: Генеральный директор")});
    addRow(holderGrid, QStringLiteral("Страна"), QStringLiteral("С="), country_);
    addRow(holderGrid, QStringLiteral("Населённый пункт"), QStringLiteral("L="), locality_,
           {QStringLiteral("Например: р-н Приозерский, п.Кузнечное или г.Луга")});

    auto* request = new QGroupBox(QStringLiteral("Запрос"), this);
    QGridLayout* requestGrid = groupGrid(request, leftWidest);
    addRow(requestGrid, QStringLiteral("Каталог для запроса:"), QString(), outputDir_,
           {QStringLiteral("Каталог должен быть разрешен для записи")}, browse_);
    addRow(requestGrid, QStringLiteral("Имя ключа"), QString(), keyName_);
    addRow(requestGrid, QStringLiteral("Алгоритм ключа"), QString(), keyAlgorithm_);
    requestGrid->addWidget(signTool_, requestGrid->rowCount(), 0, 1, 3);

    auto* mode = new QGroupBox(QStringLiteral("Вид запроса"), this);
    auto* modeLine = new QHBoxLayout(mode);
    modeLine->addWidget(newMode_);
    modeLine->addWidget(renewalMode_);
    modeLine->addStretch();

    auto* details = new QGroupBox(QStringLiteral("Адрес и реквизиты"), this);
    QGridLayout* detailsGrid = groupGrid(details, rightWidest);
    addRow(detailsGrid, QStringLiteral("Регион"), QStringLiteral("S="), region_);
    addRow(detailsGrid, QStringLiteral("Улица, дом*"), QString(), street_,
           {QStringLiteral("Например: ул.Гагарина, д.5, лит.А, стр.2, пом.7")});
    addRow(detailsGrid, QStringLiteral("E-Mail*"), QStringLiteral("E="), email_,
           {QStringLiteral("Например: ") + toQt(std::string(exampleEmail))});
    addRow(detailsGrid, QStringLiteral("ИНН организации"), QStringLiteral("ИНН="), inn_);
    addRow(detailsGrid, QStringLiteral("СНИЛС"), QStringLiteral("СНИЛС="), snils_);
    addRow(detailsGrid, QStringLiteral("ОГРН"), QStringLiteral("ОГРН="), ogrn_);
    addRow(detailsGrid, QStringLiteral("КПП*"), QStringLiteral("UN="), kpp_);

    auto* certificate = new QGroupBox(QStringLiteral("Сертификат"), this);
    QGridLayout* certificateGrid = groupGrid(certificate, rightWidest);
    addRow(certificateGrid, QStringLiteral("Срок действия"), QString(), validity_);
    certificateGrid->addWidget(licensee_, certificateGrid->rowCount(), 0, 1, 3);

    auto* left = new QVBoxLayout;
    left->addWidget(holder);
    left->addWidget(request);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(hintLabel(QStringLiteral("* - необязательное поле"), this));
    right->addWidget(mode);
    right->addWidget(details);
    right->addWidget(certificate);
    right->addStretch();
    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    columns->addLayout(left);
    columns->addLayout(right);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(link_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    bottom->addStretch();
    bottom->addWidget(installCert_);
    bottom->addWidget(generate_);
    bottom->addWidget(close_);
    for (QPushButton* button : {generate_, close_}) {
        button->setMinimumWidth(110);
    }

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(14, 12, 14, 10);
    page->setSpacing(8);
    page->addWidget(heading);
    if (softwareToken_) {
        auto* banner = new QLabel(QStringLiteral("Загружен программный токен (") +
                                      QFileInfo(toQt(tokenLibrary_)).fileName() +
                                      QStringLiteral("): только для проверки и демонстрации, "
                                                     "не для настоящих ключей."),
                                  this);
        banner->setObjectName(QStringLiteral("softwareTokenBanner"));
        banner->setWordWrap(true);
        QPalette red = banner->palette();
        red.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
        banner->setPalette(red);
        page->addWidget(banner);
    }
    page->addWidget(fillRow_);
    page->addLayout(columns);
    page->addLayout(bottom);
    // A form, not a document: it keeps its size.
    page->setSizeConstraint(QLayout::SetFixedSize);
}

void COrvaneDlg::chainTabOrder() {
    const std::array<QWidget*, 28> order{
        surname_,     givenNames_, organization_, branch_,      title_,        locality_,
        outputDir_,   browse_,     renewalMode_,  newMode_,     region_,       street_,
        email_,       inn_,        snils_,        ogrn_,        kpp_,          validity_,
        licensee_,    generate_,   close_,        fromStore_,   fromCertFile_, keyName_,
        installCert_, fromXml_,    signTool_,     keyAlgorithm_};
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

void COrvaneDlg::setSubjectControlsEnabled(bool enabled) {
    for (const FieldInfo& info : formFields) {
        if (info.subjectControl) {
            controls_[static_cast<std::size_t>(info.field)]->setEnabled(enabled);
        }
    }
}

void COrvaneDlg::putText(const FieldInfo& info, const std::string& value) {
    QLineEdit* const control = edit(info.field);
    const QString shown = toQt(value);
    if (control->text() == shown) {
        return;
    }
    if (info.typingLimit > 0) {
        control->setMaxLength(std::max(info.typingLimit, static_cast<int>(shown.size())));
    }
    control->setText(shown);
}

void COrvaneDlg::readForm() {
    exchanging_ = true;
    for (const FieldInfo& info : formFields) {
        if (info.text != nullptr) {
            form_.*info.text = fromQt(edit(info.field)->text());
        }
    }
    const int region = region_->currentIndex();
    form_.region = region < 0 ? std::nullopt : std::optional<std::size_t>(region);
    const int validity = validity_->currentIndex();
    form_.validityMonths = validity < 0 ? std::nullopt : std::optional<std::size_t>(validity);
    form_.isLicensee = licensee_->isChecked();
    form_.addSignTool = signTool_->isChecked();
    form_.keyAlgorithm =
        keyAlgorithmList[static_cast<std::size_t>(std::max(keyAlgorithm_->currentIndex(), 0))]
            .algorithm;
    form_.isRenewal = renewalMode_->isChecked();
    exchanging_ = false;
}

void COrvaneDlg::writeForm() {
    exchanging_ = true;
    for (const FieldInfo& info : formFields) {
        if (info.text != nullptr) {
            putText(info, form_.*info.text);
        }
    }
    const auto choose = [](QComboBox* list, const std::optional<std::size_t>& row) {
        const int index =
            row && *row < static_cast<std::size_t>(list->count()) ? static_cast<int>(*row) : -1;
        if (list->currentIndex() != index) {
            list->setCurrentIndex(index);
        }
    };
    choose(region_, form_.region);
    choose(validity_, form_.validityMonths);
    licensee_->setChecked(form_.isLicensee);
    signTool_->setChecked(form_.addSignTool);
    for (std::size_t row = 0; row < keyAlgorithmList.size(); ++row) {
        if (keyAlgorithmList[row].algorithm == form_.keyAlgorithm) {
            keyAlgorithm_->setCurrentIndex(static_cast<int>(row));
        }
    }
    (form_.isRenewal ? renewalMode_ : newMode_)->setChecked(true);
    exchanging_ = false;
}

void COrvaneDlg::applyMode() {
    readForm();
    emptySubject(form_);
    setSubjectControlsEnabled(!form_.isRenewal);
    writeForm();
}

void COrvaneDlg::onModeChanged() {
    if (exchanging_) {
        return;
    }
    applyMode();
}

void COrvaneDlg::onCountryKillFocus() {
    if (exchanging_) {
        return;
    }
    readForm();
    form_.country = upperCase(form_.country);
    writeForm();
}

void COrvaneDlg::onInnOrKppChanged() {
    if (exchanging_) {
        return;
    }
    readForm();
    deriveKeyName(form_, localNow());
    writeForm();
}

void COrvaneDlg::browseOutputDir() {
    readForm();
    if (std::optional<std::string> folder =
            ui_->chooseFolder(fromQt(folderBrowserTitle), form_.outputDir)) {
        form_.outputDir = std::move(*folder);
    }
    writeForm();
}

void COrvaneDlg::onGenerate() {
    readForm();
    runGenerationRoad(form_, *ui_, tokenLibrary_, localNow(), [this] { writeForm(); });
}

void COrvaneDlg::onInstallCertificate() {
    installCertificateOnToken(*ui_, tokenLibrary_);
}

template <typename Road> void COrvaneDlg::runFillRoad(Road road) {
    // applyMode leaves the record as the controls show it.
    applyMode();
    const FillOutcome outcome = road();
    writeForm();
    for (const FormField field : outcome.enableAgain) {
        controls_[static_cast<std::size_t>(field)]->setEnabled(true);
    }
}

void COrvaneDlg::fillFromStore() {
    runFillRoad([this] {
        const StoreFillContext context{
            readPersonalStore, pickerSort_,
            [this](const Certificate& certificate) { showCertificatePrintout(certificate, *ui_); }};
        return orvane::fillFromStore(form_, *ui_, context, std::time(nullptr));
    });
}

void COrvaneDlg::fillFromCertificateFile() {
    runFillRoad(
        [this] { return orvane::fillFromCertificateFile(form_, *ui_, std::time(nullptr)); });
}

void COrvaneDlg::importXmlOrder() {
    runFillRoad([this] { return orvane::importXmlOrder(form_, *ui_, std::time(nullptr)); });
}

bool COrvaneDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == country_ && event->type() == QEvent::FocusOut) {
        onCountryKillFocus();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvane
