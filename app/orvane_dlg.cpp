/*
 * Builds and drives the main request form. Each FormField maps to one control in controls_, and
 * one record, form_, holds the values those controls show. readForm copies the controls into form_
 * and writeForm copies them back, both with exchanging_ set so handlers ignore the signals the
 * copy fires. Handlers mostly read the form, change the record or run a road, then write it back.
 * touched_ marks the person's own edits, so a mode change or close can ask before dropping them.
 * One local file dropped on the form or any line edit fills it like the fill buttons.
 */
#include "app/orvane_dlg.h"

#include "app/about_dlg.h"
#include "app/branding.h"
#include "app/hyper_link.h"
#include "app/qt_interaction.h"
#include "app/qt_text.h"
#include "app/text_colours.h"
#include "app/window_access.h"
#include "core/text.h"
#include "roads/check_road.h"
#include "roads/generation_road.h"
#include "roads/install_road.h"
#include "roads/print_road.h"
#include "roads/token_library.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <functional>
#include <future>

namespace orvane {

namespace {

const QString folderBrowserTitle = QStringLiteral("Выберите каталог куда сохранить файл:");

// Hints are plain text, italic, at 85% of the font size, in the hint tone. Plain text keeps a hint
// containing angle brackets from being read as markup.
QLabel* hintLabel(const QString& text, QWidget* parent) {
    auto* hint = new QLabel(text, parent);
    hint->setTextFormat(Qt::PlainText);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    small.setItalic(true);
    hint->setFont(small);
    keepTextTone(hint, TextTone::hint);
    return hint;
}

// Tags sit right-aligned in the grid's second column, next to their fields.
QLabel* tagLabel(const QString& tag, QWidget* parent) {
    auto* label = new QLabel(tag, parent);
    label->setTextFormat(Qt::PlainText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    keepTextTone(label, TextTone::tag);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// One labelled field of a group: caption, certificate tag, control, hints below.
void addRow(QGridLayout* grid, const QString& caption, const QString& tag, QWidget* field,
            const QStringList& hints = {}, QWidget* trailing = nullptr) {
    // Each call takes the next free row. Each hint then gets its own further row in the field's
    // column, so rowCount keeps growing and the next call lands below the hints.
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
        // With a trailing widget the field takes the spare width, and the trailing widget keeps
        // its own width 4 pixels away.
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
    // Column 0 is the widest caption plus 6 pixels. Column 1 holds tags at 44 pixels or more.
    // Column 2 takes all spare width.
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
    // The text arguments come before the parent, as in QPushButton(text, parent). With no text
    // this calls Control(parent).
    auto* control = new Control(text..., parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QString caption(FormField field) {
    return toQt(std::string(fieldInfo(field).caption));
}

// A field's caption, marked "*" when the field may stay empty.
QString fieldLabel(FormField field) {
    // The asterisk matches the "* - необязательное поле" legend that buildLayout puts above the
    // right column.
    return fieldInfo(field).optional ? caption(field) + QLatin1Char('*') : caption(field);
}

// The one caption that ends in a colon.
QString folderLabel() {
    return fieldLabel(FormField::outputDir) + QLatin1Char(':');
}

// Returns the advance of count zero digits in the widget's font plus 14 pixels. For a 12-digit
// field that is the width of twelve zeros plus 14.
int charWidth(const QWidget* widget, int count) {
    return widget->fontMetrics().horizontalAdvance(QString(count, QLatin1Char('0'))) + 14;
}

} // namespace

COrvaneDlg::COrvaneDlg(std::vector<std::string> tokenLibraries, QWidget* parent)
    : QDialog(parent), tokenLibraries_(std::move(tokenLibraries)),
      ui_(std::make_unique<QtInteraction>(this)) {
    restoreTokenChoice();
    // Loading every token library takes as long as building the form: both at once.
    auto listed = std::async(std::launch::async,
                             [libraries = tokenLibraries_] { return presentTokens(libraries); });
    // The token scan above runs on its own copy of tokenLibraries_ while these steps run. The
    // order matters: controls and buttons must exist before buildLayout places them and before
    // chainTabOrder and connectControls reference them. showFreshForm runs after watchTyping and
    // clears touched_ at its end.
    setUpWindow();
    makeFieldControls();
    makeButtons();
    buildLayout();
    chainTabOrder();
    connectControls();
    watchTyping();
    showFreshForm();
    describeControls();
    setAcceptDrops(true);
    // Each line edit filters through this dialog, so a file dropped on it reaches takeFileDrag
    // instead of being inserted as text.
    for (QLineEdit* line : findChildren<QLineEdit*>()) {
        line->installEventFilter(this);
    }
    // get waits for the token scan if it is still running. Only then are the token controls
    // refreshed.
    tokens_ = listed.get();
    refreshTokens();
    showChosenToken();
}

COrvaneDlg::~COrvaneDlg() {
    // The focused country field loses the focus while the form is taken apart: no handler then.
    edit(FormField::country)->removeEventFilter(this);
}

void COrvaneDlg::setUpWindow() {
    // The title carries the software-token note when softwareToken_ is already set at this point.
    setWindowTitle(softwareToken_ ? productTitle + softwareTokenTitleNote : productTitle);
    setWindowIcon(programIcon());
    // A main window on a desktop can be minimised.
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
}

void COrvaneDlg::describeControls() {
    using enum FormField;
    const std::array<std::pair<FormField, const char*>, 4> tips{{
        {isLicensee, "Отметьте, если владелец сертификата — лицензиат: в расширенное назначение "
                     "ключа в запросе войдёт 1.2.643.5.1.28.4."},
        {addSignTool, "Отметьте, чтобы запрос нёс расширение 1.2.643.100.111 с названием "
                      "средства электронной подписи владельца."},
        {keyName, "Имя, под которым пара ключей ляжет на носитель: его составляют дата, время, "
                  "ИНН и КПП, и его можно заменить своим."},
        {profile, "По каким требованиям составляется запрос: «Действующие» — по нынешним, "
                  "«Прежние» — как запросы составлялись до них."},
    }};
    for (const auto& [field, tip] : tips) {
        control(field)->setToolTip(QString::fromUtf8(tip));
    }
    browse_->setAccessibleName(QStringLiteral("Выбрать каталог для запроса"));
    about_->setAccessibleName(QStringLiteral("О программе"));
    // Labelling and mnemonics run once buildLayout has placed every label and its buddy.
    nameControlsByLabels(this);
    addMnemonics(this);
}

void COrvaneDlg::makeFieldControls() {
    // Only text fields get a line edit here. The lists, boxes and buttons below fill the other
    // slots of controls_, and every slot must be set before any control(field) call uses it.
    for (const FieldInfo& info : formFields) {
        if (info.kind == FieldKind::text) {
            control(info.field) = makeEdit(info);
        }
    }

    // The country is set by the program; the person only sees it, in capitals.
    QLineEdit* country = edit(FormField::country);
    country->setReadOnly(true);
    country->setAlignment(Qt::AlignCenter);
    // Click focus keeps Tab from stopping on the read-only field. A click still focuses it, and
    // its focus-out goes through eventFilter to onCountryKillFocus.
    country->setFocusPolicy(Qt::ClickFocus);
    QFont capitals = country->font();
    capitals.setCapitalization(QFont::AllUppercase);
    country->setFont(capitals);
    country->installEventFilter(this);

    auto* region = named<QComboBox>(this, "region");
    region->setMaxVisibleItems(20);
    auto* validity = named<QComboBox>(this, "validity");
    validity->setMaxVisibleItems(12);
    // Styles whose lists open over the current row ignore the row count: use a plain list.
    for (QComboBox* list : {region, validity}) {
        list->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    }
    control(FormField::region) = region;
    control(FormField::validityMonths) = validity;
    control(FormField::isLicensee) =
        named<QCheckBox>(this, "licensee", caption(FormField::isLicensee));
    control(FormField::addSignTool) =
        named<QCheckBox>(this, "signTool", caption(FormField::addSignTool));
    control(FormField::isRenewal) =
        named<QRadioButton>(this, "renewalMode", caption(FormField::isRenewal));
    auto* keyAlgorithm = named<QComboBox>(this, "keyAlgorithm");
    for (const KeyAlgorithmName& name : keyAlgorithmList) {
        keyAlgorithm->addItem(toQt(std::string(name.text)));
    }
    control(FormField::keyAlgorithm) = keyAlgorithm;
    auto* profile = named<QComboBox>(this, "profile");
    for (const RequestProfileName& name : requestProfileList) {
        profile->addItem(toQt(std::string(name.text)));
    }
    control(FormField::profile) = profile;
    auto* holderKind = named<QComboBox>(this, "holderKind");
    for (const HolderKindName& name : holderKindList) {
        holderKind->addItem(toQt(std::string(name.text)));
    }
    control(FormField::holderKind) = holderKind;
}

void COrvaneDlg::makeButtons() {
    newMode_ = named<QRadioButton>(this, "newMode", QStringLiteral("Новый сертификат"));
    browse_ = named<QPushButton>(this, "browse", QStringLiteral("..."));
    generate_ = named<QPushButton>(this, "generate", QStringLiteral("Генерация"));
    close_ = named<QPushButton>(this, "close", QStringLiteral("Закрыть"));
    fromStore_ = named<QPushButton>(this, "fromStore", QStringLiteral("Хранилище личные"));
    fromToken_ = named<QPushButton>(this, "fromToken", QStringLiteral("С носителя"));
    fromCertFile_ = named<QPushButton>(this, "fromCertFile", QStringLiteral("Файл сертификата"));
    fromXml_ = named<QPushButton>(this, "fromXml", QStringLiteral("XML"));
    installCert_ = named<QPushButton>(this, "installCert", QStringLiteral("Сертификат на карту"));
    link_ = new CHyperLink(this);
    link_->setObjectName(QStringLiteral("link"));
    link_->setText(copyrightLine);
    about_ = named<QLabel>(this, "about");
    // The about label is rich text with an anchor. Clicking the anchor emits linkActivated, which
    // opens showAbout.
    about_->setText(QStringLiteral("<a href=\"about\">О программе</a>"));
    keepTextTone(about_, TextTone::link);
}

void COrvaneDlg::connectControls() {
    generate_->setDefault(true);
    // Enter and Esc press these two: the letters go to the fields.
    generate_->setProperty(keyOfItsOwn, true);
    close_->setProperty(keyOfItsOwn, true);
    connect(generate_, &QPushButton::clicked, this, &COrvaneDlg::onGenerate);
    connect(installCert_, &QPushButton::clicked, this, &COrvaneDlg::onInstallCertificate);
    connect(close_, &QPushButton::clicked, this, &COrvaneDlg::reject);
    connect(browse_, &QPushButton::clicked, this, &COrvaneDlg::browseOutputDir);
    connect(fromStore_, &QPushButton::clicked, this, &COrvaneDlg::fillFromStore);
    connect(fromToken_, &QPushButton::clicked, this, &COrvaneDlg::fillFromToken);
    connect(fromCertFile_, &QPushButton::clicked, this, &COrvaneDlg::fillFromCertificateFile);
    connect(fromXml_, &QPushButton::clicked, this, &COrvaneDlg::importXmlOrder);
    // The about window opens both from the label's anchor and from F1.
    connect(about_, &QLabel::linkActivated, this, &COrvaneDlg::showAbout);
    auto* aboutKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(aboutKey, &QShortcut::activated, this, &COrvaneDlg::showAbout);
    connect(button(FormField::isRenewal), &QAbstractButton::clicked, this,
            &COrvaneDlg::onModeChanged);
    connect(newMode_, &QRadioButton::clicked, this, &COrvaneDlg::onModeChanged);
    // textEdited comes only from the person's own edits, never from setText.
    connect(edit(FormField::inn), &QLineEdit::textEdited, this, &COrvaneDlg::onInnOrKppChanged);
    connect(edit(FormField::kpp), &QLineEdit::textEdited, this, &COrvaneDlg::onInnOrKppChanged);
    // activated, like textEdited, fires only on the person's own choice. So writeForm setting the
    // indexes does not call the handler, and exchanging_ guards it as well.
    for (const FormField choice : {FormField::profile, FormField::holderKind}) {
        connect(combo(choice), &QComboBox::activated, this, &COrvaneDlg::onHolderChoiceChanged);
    }
}

void COrvaneDlg::showFreshForm() {
    // The starting state is the home folder, country RU, no region or validity chosen, licensee
    // checked and a new request. Subject controls start disabled until applyMode enables them for
    // a new request.
    link_->setUrl(projectWebAddress);
    form_.outputDir = homeDirectory();
    form_.country = "RU";
    setSubjectControlsEnabled(false);
    QComboBox* region = combo(FormField::region);
    QComboBox* validity = combo(FormField::validityMonths);
    for (const std::string_view row : regionList) {
        region->addItem(toQt(std::string(row)));
    }
    for (const std::string_view row : validityList) {
        validity->addItem(toQt(std::string(row)));
    }
    // Index -1 leaves both lists blank. This matches the empty optionals set below, so writeForm
    // keeps them blank.
    region->setCurrentIndex(-1);
    validity->setCurrentIndex(-1);
    form_.region.reset();
    form_.validityMonths.reset();
    form_.isLicensee = true;
    form_.addSignTool = false;
    form_.isRenewal = false;
    writeForm();
    applyMode();
    // writeForm and applyMode only set controls from code, so the fresh form counts as untouched.
    touched_ = false;
    edit(FormField::surname)->setFocus();
}

QLineEdit* COrvaneDlg::makeEdit(const FieldInfo& info) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(info.key.data(), static_cast<int>(info.key.size())));
    if (const int limit = info.typingLimit; limit > 0) {
        edit->setMaxLength(limit);
        // A longer text the program wrote stays whole; the person can shorten it but not
        // lengthen it, and cannot type past the limit once under it.
        connect(edit, &QLineEdit::textChanged, edit, [edit, limit](const QString& text) {
            // Example with a limit of 10. The program writes 14 characters, so maxLength becomes
            // 14. The person deletes down to 12 and it becomes 12, so nothing can be typed back.
            // Below 10 it stays at 10.
            const int allowed = std::max(limit, static_cast<int>(text.size()));
            if (edit->maxLength() != allowed) {
                // The cursor is saved around setMaxLength and put back afterwards.
                const int cursor = edit->cursorPosition();
                edit->setMaxLength(allowed);
                edit->setCursorPosition(cursor);
            }
        });
    }
    // Digit fields accept only 0 to 9; the pattern [0-9]* also admits an empty text.
    if (info.digitsOnly) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    return edit;
}

QWidget*& COrvaneDlg::control(FormField field) {
    // controls_ is indexed by the enum's numeric value. Returning a reference lets the builders
    // fill a slot.
    return controls_[static_cast<std::size_t>(field)];
}

QWidget* COrvaneDlg::control(FormField field) const {
    return controls_[static_cast<std::size_t>(field)];
}

// These casts are static. Each caller must pass a field whose control has the matching type, as
// created in makeFieldControls.
QLineEdit* COrvaneDlg::edit(FormField field) const {
    return static_cast<QLineEdit*>(control(field));
}

QComboBox* COrvaneDlg::combo(FormField field) const {
    return static_cast<QComboBox*>(control(field));
}

QAbstractButton* COrvaneDlg::button(FormField field) const {
    return static_cast<QAbstractButton*>(control(field));
}

void COrvaneDlg::addFieldRow(QGridLayout* grid, FormField field, const QString& tag,
                             const QStringList& hints) {
    addRow(grid, fieldLabel(field), tag, control(field), hints);
}

void COrvaneDlg::buildLayout() {
    QLabel* title = heading();
    sizeControls();
    makeFillRow();
    // The captions that set the width of each column's caption column.
    const QString leftWidest = folderLabel();
    const QString rightWidest = fieldLabel(FormField::inn);
    QGroupBox* holder = holderGroup(leftWidest);
    QGroupBox* request = requestGroup(leftWidest);
    QGroupBox* mode = modeGroup();
    QGroupBox* details = detailsGroup(rightWidest);
    QGroupBox* certificate = certificateGroup(rightWidest);

    // The left column holds holder and request. The right column holds the optional-field legend,
    // mode, details and certificate. Stretches keep the groups at the top.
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
    QHBoxLayout* bottom = bottomLine();

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(14, 12, 14, 10);
    page->setSpacing(8);
    page->addWidget(title);
    // The banner is stored in softwareBanner_ before showChosenToken is called. The constructor
    // calls it again once the token scan is done.
    softwareBanner_ = softwareTokenBanner();
    page->addWidget(softwareBanner_);
    page->addWidget(fillRow_);
    page->addLayout(columns);
    page->addLayout(tokenLine());
    page->addLayout(bottom);
    showChosenToken();
    // A form, not a document: it keeps its size.
    page->setSizeConstraint(QLayout::SetFixedSize);
}

void COrvaneDlg::sizeControls() {
    using enum FormField;
    // Text fields get at least 300 pixels. Digit fields are fixed to their typing limit in zero
    // widths, the country to 4 zeros, validity to 14, and the key name to its limit plus 2.
    const int textWidth = 300;
    for (const FormField field :
         {surname, givenNames, organization, branch, title, locality, street, email, outputDir}) {
        control(field)->setMinimumWidth(textWidth);
    }
    // Fields of digits are as wide as their longest text.
    for (const FormField field : {inn, snils, ogrn, kpp}) {
        control(field)->setFixedWidth(charWidth(control(field), fieldInfo(field).typingLimit));
    }
    control(country)->setFixedWidth(charWidth(control(country), 4));
    control(keyName)->setMinimumWidth(charWidth(control(keyName), typingLimit::keyName + 2));
    control(region)->setMinimumWidth(textWidth);
    control(validityMonths)->setFixedWidth(charWidth(control(validityMonths), 14));
    browse_->setFixedWidth(browse_->fontMetrics().horizontalAdvance(browse_->text()) + 24);
}

QLabel* COrvaneDlg::heading() {
    auto* label =
        new QLabel(QStringLiteral("Запрос на сертификат ключа проверки электронной подписи"), this);
    QFont large = label->font();
    large.setPointSizeF(large.pointSizeF() * 1.25);
    large.setBold(true);
    label->setFont(large);
    return label;
}

QLabel* COrvaneDlg::softwareTokenBanner() {
    auto* banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("softwareTokenBanner"));
    banner->setWordWrap(true);
    keepTextTone(banner, TextTone::warning);
    return banner;
}

void COrvaneDlg::makeFillRow() {
    fillRow_ = new QWidget(this);
    auto* fillLine = new QHBoxLayout(fillRow_);
    fillLine->setContentsMargins(0, 0, 0, 0);
    fillLine->addWidget(new QLabel(QStringLiteral("Заполнить из старого"), fillRow_));
    fillLine->addWidget(fromStore_);
    fillLine->addWidget(fromToken_);
    fillLine->addWidget(fromCertFile_);
    fillLine->addWidget(fromXml_);
    fillLine->addStretch();
}

QGroupBox* COrvaneDlg::holderGroup(const QString& widestCaption) {
    auto* holder = new QGroupBox(QStringLiteral("Владелец сертификата"), this);
    QGridLayout* grid = groupGrid(holder, widestCaption);
    addFieldRow(grid, FormField::holderKind, QString());
    addFieldRow(grid, FormField::surname, QStringLiteral("SN="));
    addFieldRow(grid, FormField::givenNames, QStringLiteral("GN="));
    addFieldRow(grid, FormField::organization, QStringLiteral("О="),
                {QStringLiteral("Например: ООО \"Организация\""),
                 QStringLiteral("Для ввода «» используйте <>")});
    addFieldRow(grid, FormField::branch, QStringLiteral("OU="));
    addFieldRow(grid, FormField::title, QStringLiteral("Т="),
                {QStringLiteral("Например: Генеральный директор")});
    addFieldRow(grid, FormField::country, QStringLiteral("С="));
    addFieldRow(grid, FormField::locality, QStringLiteral("L="),
                {QStringLiteral("Например: р-н Приозерский, п.Кузнечное или г.Луга")});
    return holder;
}

QGroupBox* COrvaneDlg::requestGroup(const QString& widestCaption) {
    auto* request = new QGroupBox(QStringLiteral("Запрос"), this);
    QGridLayout* grid = groupGrid(request, widestCaption);
    addRow(grid, folderLabel(), QString(), control(FormField::outputDir),
           {QStringLiteral("Каталог должен быть разрешен для записи")}, browse_);
    addFieldRow(grid, FormField::keyName, QString());
    addFieldRow(grid, FormField::keyAlgorithm, QString());
    addFieldRow(grid, FormField::profile, QString());
    // The check box spans all three columns and has no caption of its own; the certificate group's
    // licensee box does the same.
    grid->addWidget(control(FormField::addSignTool), grid->rowCount(), 0, 1, 3);
    return request;
}

QGroupBox* COrvaneDlg::modeGroup() {
    auto* mode = new QGroupBox(QStringLiteral("Вид запроса"), this);
    auto* modeLine = new QHBoxLayout(mode);
    modeLine->addWidget(newMode_);
    modeLine->addWidget(control(FormField::isRenewal));
    modeLine->addStretch();
    return mode;
}

QGroupBox* COrvaneDlg::detailsGroup(const QString& widestCaption) {
    auto* details = new QGroupBox(QStringLiteral("Адрес и реквизиты"), this);
    QGridLayout* grid = groupGrid(details, widestCaption);
    addFieldRow(grid, FormField::region, QStringLiteral("S="));
    addFieldRow(grid, FormField::street, QString(),
                {QStringLiteral("Например: ул.Гагарина, д.5, лит.А, стр.2, пом.7")});
    addFieldRow(grid, FormField::email, QStringLiteral("E="),
                {QStringLiteral("Например: ") + toQt(std::string(exampleEmail))});
    addFieldRow(grid, FormField::inn, QStringLiteral("ИНН="));
    // Two rows carry the same ИНН= tag, for inn and personInn. enableHolderFields decides whether
    // personInn can be edited.
    addFieldRow(grid, FormField::personInn, QStringLiteral("ИНН="));
    addFieldRow(grid, FormField::snils, QStringLiteral("СНИЛС="));
    addFieldRow(grid, FormField::ogrn, QStringLiteral("ОГРН="));
    addFieldRow(grid, FormField::kpp, QStringLiteral("UN="));
    return details;
}

QGroupBox* COrvaneDlg::certificateGroup(const QString& widestCaption) {
    auto* certificate = new QGroupBox(QStringLiteral("Сертификат"), this);
    QGridLayout* grid = groupGrid(certificate, widestCaption);
    addFieldRow(grid, FormField::validityMonths, QString());
    grid->addWidget(control(FormField::isLicensee), grid->rowCount(), 0, 1, 3);
    return certificate;
}

QHBoxLayout* COrvaneDlg::bottomLine() {
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(link_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    bottom->addSpacing(12);
    bottom->addWidget(about_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    bottom->addStretch();
    bottom->addWidget(installCert_);
    bottom->addWidget(generate_);
    bottom->addWidget(close_);
    for (QPushButton* wide : {generate_, close_}) {
        wide->setMinimumWidth(110);
    }
    return bottom;
}

void COrvaneDlg::chainTabOrder() {
    using enum FormField;
    const auto field = [this](FormField f) { return control(f); };
    // The Tab chain has 32 widgets. The loop links each to the next, from holder kind to surname
    // at the start to key algorithm to profile at the end.
    const std::array<QWidget*, 32> order{field(holderKind),
                                         field(surname),
                                         field(givenNames),
                                         field(organization),
                                         field(branch),
                                         field(title),
                                         field(locality),
                                         field(outputDir),
                                         browse_,
                                         field(isRenewal),
                                         newMode_,
                                         field(region),
                                         field(street),
                                         field(email),
                                         field(inn),
                                         field(personInn),
                                         field(snils),
                                         field(ogrn),
                                         field(kpp),
                                         field(validityMonths),
                                         field(isLicensee),
                                         generate_,
                                         close_,
                                         fromStore_,
                                         fromToken_,
                                         fromCertFile_,
                                         field(keyName),
                                         installCert_,
                                         fromXml_,
                                         field(addSignTool),
                                         field(keyAlgorithm),
                                         field(profile)};
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

void COrvaneDlg::setSubjectControlsEnabled(bool enabled) {
    // Disabling switches off every subject control. Enabling switches them all on, then lets
    // enableHolderFields switch off those the holder kind lacks.
    for (const FieldInfo& info : formFields) {
        if (info.subjectControl) {
            control(info.field)->setEnabled(enabled);
        }
    }
    if (enabled) {
        enableHolderFields();
    }
}

void COrvaneDlg::enableHolderFields() {
    using enum FormField;
    // With the original profile the kind list is disabled, and the holder counts as an
    // organisation whatever the list shows.
    const bool current = form_.profile == RequestProfile::current;
    combo(holderKind)->setEnabled(current);
    const HolderKind kind = current ? form_.holderKind : HolderKind::organisation;
    const bool organisation = kind == HolderKind::organisation;
    // The original profile has no place for the holder's own INN; the INN decides the kind.
    const std::array<std::pair<FormField, bool>, 6> held{{
        {organization, organisation},
        {branch, organisation},
        {title, organisation},
        {personInn, current && organisation},
        {ogrn, kind != HolderKind::person},
        {kpp, kind != HolderKind::person},
    }};
    for (const auto& [field, has] : held) {
        control(field)->setEnabled(has);
    }
}

void COrvaneDlg::onHolderChoiceChanged() {
    // This is ignored while readForm or writeForm runs. Otherwise the record is reread, so its
    // profile and kind hold the new choice.
    if (exchanging_) {
        return;
    }
    readForm();
    // In renewal mode the subject controls stay disabled and no text is cleared. Only the record
    // is written back.
    if (!form_.isRenewal) {
        // A field the holder does not have must not keep a text that fails the check unseen.
        const bool current = form_.profile == RequestProfile::current;
        const HolderKind kind = current ? form_.holderKind : HolderKind::organisation;
        if (kind != HolderKind::organisation) {
            form_.organization.clear();
            form_.branch.clear();
            form_.title.clear();
        }
        if (kind == HolderKind::person) {
            form_.ogrn.clear();
            form_.kpp.clear();
        }
        // personInn is cleared unless the profile is current and the holder is an organisation,
        // the same rule that enables it.
        if (!current || kind != HolderKind::organisation) {
            form_.personInn.clear();
        }
        setSubjectControlsEnabled(true);
    }
    writeForm();
}

void COrvaneDlg::putText(const FieldInfo& info, const std::string& value) {
    QLineEdit* const control = edit(info.field);
    const QString shown = toQt(value);
    // Equal text is left alone, so the cursor and selection of a field being edited are not reset.
    if (control->text() == shown) {
        return;
    }
    if (info.typingLimit > 0) {
        // The limit is raised to the text's length first; otherwise setText would cut a longer
        // text the program writes. The handler added in makeEdit then holds the limit at that
        // length.
        control->setMaxLength(std::max(info.typingLimit, static_cast<int>(shown.size())));
    }
    control->setText(shown);
}

void COrvaneDlg::readForm() {
    // exchanging_ is a plain flag that is reset, not restored, at the end. Guarded spans must not
    // nest, or the inner one clears the flag early.
    exchanging_ = true;
    for (const FieldInfo& info : formFields) {
        if (info.text != nullptr) {
            // Each text field is copied through its member pointer in FieldInfo. Fields without a
            // pointer are handled one by one below.
            form_.*info.text = fromQt(edit(info.field)->text());
        }
    }
    const int region = combo(FormField::region)->currentIndex();
    // A blank list (index -1) becomes an empty optional. Any other index becomes its row number.
    form_.region = region < 0 ? std::nullopt : std::optional<std::size_t>(region);
    const int validity = combo(FormField::validityMonths)->currentIndex();
    form_.validityMonths = validity < 0 ? std::nullopt : std::optional<std::size_t>(validity);
    form_.isLicensee = button(FormField::isLicensee)->isChecked();
    form_.addSignTool = button(FormField::addSignTool)->isChecked();
    const int algorithm = combo(FormField::keyAlgorithm)->currentIndex();
    // A list with no selection (-1) reads as its first row, through std::max with 0.
    form_.keyAlgorithm =
        keyAlgorithmList[static_cast<std::size_t>(std::max(algorithm, 0))].algorithm;
    form_.isRenewal = button(FormField::isRenewal)->isChecked();
    const int profile = combo(FormField::profile)->currentIndex();
    form_.profile = requestProfileList[static_cast<std::size_t>(std::max(profile, 0))].profile;
    const int holderKind = combo(FormField::holderKind)->currentIndex();
    form_.holderKind = holderKindList[static_cast<std::size_t>(std::max(holderKind, 0))].kind;
    exchanging_ = false;
}

void COrvaneDlg::writeForm() {
    exchanging_ = true;
    for (const FieldInfo& info : formFields) {
        if (info.text != nullptr) {
            putText(info, form_.*info.text);
        }
    }
    // An out-of-range row and an empty optional both give -1, a blank list. For example, row 5 in
    // a 3-row list shows nothing.
    const auto choose = [](QComboBox* list, const std::optional<std::size_t>& row) {
        const int index =
            row && *row < static_cast<std::size_t>(list->count()) ? static_cast<int>(*row) : -1;
        if (list->currentIndex() != index) {
            list->setCurrentIndex(index);
        }
    };
    choose(combo(FormField::region), form_.region);
    choose(combo(FormField::validityMonths), form_.validityMonths);
    button(FormField::isLicensee)->setChecked(form_.isLicensee);
    button(FormField::addSignTool)->setChecked(form_.addSignTool);
    // Each loop selects the row whose value matches the record. With no match, the list keeps its
    // current row.
    for (std::size_t row = 0; row < keyAlgorithmList.size(); ++row) {
        if (keyAlgorithmList[row].algorithm == form_.keyAlgorithm) {
            combo(FormField::keyAlgorithm)->setCurrentIndex(static_cast<int>(row));
        }
    }
    for (std::size_t row = 0; row < requestProfileList.size(); ++row) {
        if (requestProfileList[row].profile == form_.profile) {
            combo(FormField::profile)->setCurrentIndex(static_cast<int>(row));
        }
    }
    for (std::size_t row = 0; row < holderKindList.size(); ++row) {
        if (holderKindList[row].kind == form_.holderKind) {
            combo(FormField::holderKind)->setCurrentIndex(static_cast<int>(row));
        }
    }
    (form_.isRenewal ? button(FormField::isRenewal) : newMode_)->setChecked(true);
    exchanging_ = false;
}

void COrvaneDlg::applyMode() {
    // The record is reread, passed to emptySubject and written back, so the controls show the
    // emptied subject. In renewal mode the subject controls are then disabled.
    readForm();
    emptySubject(form_);
    setSubjectControlsEnabled(!form_.isRenewal);
    writeForm();
}

void COrvaneDlg::onModeChanged() {
    if (exchanging_) {
        return;
    }
    // This asks only when the person typed since the form was last fresh or filled. If they
    // decline, the radio buttons are set back.
    if (!mayDropTyping()) {
        // The record still holds the mode the form is in.
        exchanging_ = true;
        (form_.isRenewal ? button(FormField::isRenewal) : newMode_)->setChecked(true);
        exchanging_ = false;
        return;
    }
    applyMode();
    // The form emptied by applyMode holds none of the person's typing.
    touched_ = false;
}

void COrvaneDlg::watchTyping() {
    // Only the person's own signals are watched: textEdited, activated and clicked do not fire
    // when code sets a value. The exchanging_ check covers anything else.
    const auto touch = [this] {
        if (!exchanging_) {
            touched_ = true;
        }
    };
    for (const FieldInfo& info : formFields) {
        QWidget* widget = control(info.field);
        // Radio buttons are not QCheckBox objects, so the mode choice never marks the form as
        // touched.
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            connect(line, &QLineEdit::textEdited, this, touch);
        } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
            connect(list, &QComboBox::activated, this, touch);
        } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            connect(box, &QCheckBox::clicked, this, touch);
        }
    }
}

bool COrvaneDlg::mayDropTyping() {
    // Returns true without asking when nothing was typed. Otherwise it returns the person's answer
    // to the lost-typing question.
    return !touched_ || askYesNo(this, toQt(std::string(lostTypingQuestion)), true);
}

void COrvaneDlg::reject() {
    // The Close button, Esc and the window's close button all reach reject, so each way out asks
    // first.
    if (mayDropTyping()) {
        QDialog::reject();
    }
}

void COrvaneDlg::focusField(FormField field) {
    QWidget* widget = control(field);
    widget->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        // Selecting the whole text lets the person retype the rejected value at once.
        line->selectAll();
    }
}

void COrvaneDlg::onCountryKillFocus() {
    if (exchanging_) {
        return;
    }
    readForm();
    // The field's text is upper-cased when focus leaves it. The font already shows capitals; this
    // makes the record match.
    form_.country = upperCase(form_.country);
    writeForm();
}

void COrvaneDlg::onInnOrKppChanged() {
    if (exchanging_) {
        return;
    }
    readForm();
    // Each edit of INN or KPP passes the record and the current local time to deriveKeyName, and
    // writeForm shows the result.
    deriveKeyName(form_, localNow());
    writeForm();
}

void COrvaneDlg::browseOutputDir() {
    readForm();
    // A cancelled folder dialog leaves the folder unchanged. writeForm runs either way.
    if (std::optional<std::string> folder =
            ui_->chooseFolder(fromQt(folderBrowserTitle), form_.outputDir)) {
        form_.outputDir = std::move(*folder);
    }
    writeForm();
}

void COrvaneDlg::startInFolder(const std::string& folder) {
    readForm();
    form_.outputDir = folder;
    writeForm();
}

void COrvaneDlg::showAbout() {
    CAboutDlg about(aboutTokenLibrary(), this);
    about.exec();
}

void COrvaneDlg::onGenerate() {
    readForm();
    // The road gets a token lookup and a callback that calls writeForm, so it can push record
    // changes to the controls while it runs.
    const GenerationOutcome outcome = runGenerationRoad(
        form_, *ui_, [this] { return roadToken(); }, localNow(), [this] { writeForm(); });
    // The field the road rejects gets the focus with its text selected. A written request clears
    // touched_, so closing afterwards asks nothing.
    if (outcome.fieldToCorrect) {
        focusField(*outcome.fieldToCorrect);
    }
    if (outcome.requestPath) {
        touched_ = false;
    }
    // The token list is refreshed after every generation, whether or not a request was written.
    refreshTokens();
    showChosenToken();
}

void COrvaneDlg::onInstallCertificate() {
    if (const std::optional<TokenChoice> token = roadToken()) {
        installCertificateOnToken(*ui_, *token);
    } else {
        // With no token chosen, only a notice is shown.
        ui_->notice("Готово.");
    }
    refreshTokens();
    showChosenToken();
}

template <typename Road> void COrvaneDlg::runFillRoad(Road road) {
    readForm();
    // The road fills form_ directly. A failed read returns before writeForm, so the controls still
    // show what the person typed.
    const FillOutcome outcome = road();
    // A source that could not be read leaves the form as the person left it.
    if (!outcome.filled) {
        return;
    }
    // Subject controls first follow the filled mode. Then the fields the road names are switched
    // on again on top of that.
    setSubjectControlsEnabled(!form_.isRenewal);
    writeForm();
    touched_ = false;
    for (const FormField field : outcome.enableAgain) {
        control(field)->setEnabled(true);
    }
}

void COrvaneDlg::fillFromStore() {
    runFillRoad([this] {
        const StoreFillContext context{
            visitPersonalStore, pickerSort_,
            [this](const Certificate& certificate) { showCertificatePrintout(certificate, *ui_); }};
        return orvane::fillFromStore(form_, *ui_, context, std::time(nullptr));
    });
}

void COrvaneDlg::fillFromToken() {
    runFillRoad([this] {
        const std::optional<TokenChoice> token = roadToken();
        // With no token chosen, a default FillOutcome is returned without reading anything.
        if (!token) {
            return FillOutcome{};
        }
        return orvane::fillFromToken(
            form_, *ui_, *token, pickerSort_,
            [this](const Certificate& certificate) { showCertificatePrintout(certificate, *ui_); },
            std::time(nullptr));
    });
}

void COrvaneDlg::fillFromCertificateFile() {
    runFillRoad(
        [this] { return orvane::fillFromCertificateFile(form_, *ui_, std::time(nullptr)); });
}

void COrvaneDlg::importXmlOrder() {
    runFillRoad([this] { return orvane::importXmlOrder(form_, *ui_, std::time(nullptr)); });
}

namespace {

// One local file dragged from a file manager; anything else is not the form's to take.
std::optional<QString> draggedFile(const QMimeData* mime) {
    // Two files or a single web address give nothing. One local file gives its path.
    if (mime == nullptr || !mime->hasUrls()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) {
        return std::nullopt;
    }
    return urls.front().toLocalFile();
}

} // namespace

bool COrvaneDlg::takeFileDrag(QEvent* event) {
    // Enter and move must be accepted for a drop to follow. A declined drag returns false, so the
    // line edit's own text drop still sees it. QDragEnterEvent derives from QDragMoveEvent, so one
    // cast serves both.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!draggedFile(drag->mimeData())) {
            return false;
        }
        drag->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::optional<QString> file = draggedFile(drop->mimeData());
        if (!file) {
            return false;
        }
        drop->acceptProposedAction();
        // After the drop has ended: a message inside it would hold the file manager's drag.
        QTimer::singleShot(0, this, [this, path = fromQt(*file)] {
            // The path is copied into the timer's lambda. The inner road lambda only borrows it
            // while runFillRoad runs synchronously.
            runFillRoad([this, &path] {
                return fillFromDroppedFile(form_, *ui_, path, std::time(nullptr));
            });
        });
        return true;
    }
    return false;
}

// These handlers ignore the result; an event left unaccepted is simply declined.
void COrvaneDlg::dragEnterEvent(QDragEnterEvent* event) {
    takeFileDrag(event);
}

void COrvaneDlg::dragMoveEvent(QDragMoveEvent* event) {
    takeFileDrag(event);
}

void COrvaneDlg::dropEvent(QDropEvent* event) {
    takeFileDrag(event);
}

bool COrvaneDlg::eventFilter(QObject* watched, QEvent* event) {
    // A file dropped on a field fills the form, as anywhere else on it; text still drops in.
    if (qobject_cast<QLineEdit*>(watched) != nullptr && takeFileDrag(event)) {
        return true;
    }
    // The country's focus-out is acted on but not consumed, so the field still loses focus as
    // usual.
    if (watched == control(FormField::country) && event->type() == QEvent::FocusOut) {
        onCountryKillFocus();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvane
