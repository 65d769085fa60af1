// The main form's fill buttons and the certificate picker, driven offscreen.

#include "app/cenum_cert_dlg.h"
#include "app/cert_print.h"
#include "app/orvane_dlg.h"
#include "app/window_access.h"
#include "roads/fill_roads.h"
#include "tests/app/window_testing.h"
#include "tests/support/softtoken_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_helpers.h"
#include "tests/support/token_certificate_objects.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QUrl>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::NameEntry;

// Subject of the holder's certificate. The tests expect its values in the form: the one full-name
// entry split into surname "Иванов" and given names "Иван Иванович", the "КПП=" entry giving kpp
// "773601001", and the region entry shown as the region combo's text.
const std::vector<NameEntry> holder = {
    {"2.5.4.6", "RU", test::StringType::printable},
    {"2.5.4.8", "77 г. Москва"},
    {"2.5.4.7", "г. Москва"},
    {"2.5.4.9", "ул. Вавилова, д. 19"},
    {"2.5.4.10", "Ромашка"},
    {"2.5.4.11", "Отдел"},
    {"2.5.4.12", "Директор"},
    {"2.5.4.4", "Иванов Иван Иванович"},
    {"1.2.840.113549.1.9.1", "ivanov@example.ru", test::StringType::ia5},
    {"1.2.643.3.131.1.1", "7707083893", test::StringType::numeric},
    {"1.2.643.100.3", "11223344595", test::StringType::numeric},
    {"1.2.643.100.1", "1027700132195", test::StringType::numeric},
    {"1.2.840.113549.1.9.2", "КПП=773601001"},
};

// The twelve that a store certificate of the renewal authority enables again, and the seven
// of a file.
const QStringList storeControls = {"surname",  "organization", "branch",     "country",
                                   "locality", "region",       "email",      "snils",
                                   "title",    "ogrn",         "givenNames", "kpp"};
// Seven controls that a certificate file, chosen or dropped, enables in the renewal mode; unlike
// the store's twelve, it leaves region, snils, title, ogrn and kpp disabled.
const QStringList fileControls = {"surname",  "organization", "branch",    "country",
                                  "locality", "email",        "givenNames"};
// All fourteen subject controls, in the order enabledSubjectControls checks them. In the new mode
// every one is enabled, and choosing the renewal mode disables every one until a fill enables some
// again.
const QStringList subjectControls = {"surname", "givenNames", "organization", "branch", "title",
                                     "country", "locality",   "street",       "email",  "inn",
                                     "snils",   "ogrn",       "kpp",          "region"};

// Each test gets a shown main form, a fresh store directory holding the two suite certificates as
// 1.cer and 2.cer, and a separate directory for files chosen through dialogs, so the picker lists
// only the two store certificates.
class FillButtons : public ::testing::Test {
protected:
    // The CA and both certificates are made once for the whole suite. The holder's certificate
    // runs from 265 days ago to 100 days ahead (notBefore is notAfter minus 365 days), so it is
    // valid now; the second reuses the same spec and dates with a shorter subject and serial 05.
    static void SetUpTestSuite() {
        ca = new test::TestCa(std::vector<NameEntry>{{"2.5.4.3", "Kestov-App CA"}});
        test::CertSpec spec;
        spec.subject = holder;
        spec.serial = {0x0A, 0x1B};
        spec.notAfter = std::time(nullptr) + 86400 * 100;
        spec.notBefore = spec.notAfter - 86400 * 365;
        holderCert = new test::Der(ca->issue(spec));
        spec.subject = {{"2.5.4.10", "Альфа"}, {"2.5.4.4", "Петров"}};
        spec.serial = {0x05};
        otherCert = new test::Der(ca->issue(spec));
    }
    static void TearDownTestSuite() {
        delete ca;
        delete holderCert;
        delete otherCert;
    }

    void SetUp() override {
        put("1.cer", *holderCert);
        put("2.cer", *otherCert);
        form.show();
        // Waits until the form is exposed, so the mouse clicks in the tests land on mapped
        // widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // Writes the raw DER bytes. The unnamed stream is flushed and closed at the end of the
    // statement, before the form or the picker reads the store.
    void put(const std::string& name, const test::Der& der) {
        std::ofstream(store.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(der.data()),
                   static_cast<std::streamsize>(der.size()));
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions returning
    // void; a missing control is reported with its name.
    template <typename T> T* control(const QString& name) {
        auto* found = form.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QString text(const char* name) { return control<QLineEdit>(name)->text(); }
    void click(const char* button) {
        QTest::mouseClick(control<QAbstractButton>(button), Qt::LeftButton);
    }
    // Names come out in subjectControls order, so comparisons with the other lists go through
    // sorted().
    QStringList enabledSubjectControls() {
        QStringList enabled;
        for (const QString& name : subjectControls) {
            if (control<QWidget>(name)->isEnabled()) {
                enabled << name;
            }
        }
        return enabled;
    }
    static QStringList sorted(QStringList list) {
        list.sort();
        return list;
    }
    // Reads the cells top to bottom as they are now displayed, so after a header click it gives
    // the sorted order.
    static QStringList column(QTableWidget* table, int c) {
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r) {
            texts << table->item(r, c)->text();
        }
        return texts;
    }
    // Clicks 5 pixels inside the section's left edge at half the header's height.
    // sectionViewportPosition gives that edge in viewport coordinates, which is what mouseClick on
    // the viewport needs.
    static void clickHeader(QTableWidget* table, int section) {
        QHeaderView* header = table->horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    }
    // Clicks the centre of the row's first cell; the picker selects whole rows, so this selects
    // the row.
    static void clickRow(QTableWidget* table, int row) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualItemRect(table->item(row, 0)).center());
    }

    // Static so that every test shares the certificates issued in SetUpTestSuite; the objects are
    // created there and deleted in TearDownTestSuite.
    static inline test::TestCa* ca = nullptr;
    static inline test::Der* holderCert = nullptr;
    static inline test::Der* otherCert = nullptr;
    test::TempDir store, files;
    // Declared after store because its value reads store.path(), and before form so the variable
    // is already set when the form is built. Members are destroyed in reverse order, so the form
    // goes before env and the directories.
    test::ScopedEnv env{"ORVANE_CERT_STORE", store.path().string()};
    // Built with an empty token library path; the token test builds its own form with the soft
    // token's module path.
    COrvaneDlg form{""};
};

TEST_F(FillButtons, ButtonsStandInTheFillRow) {
    // Captions are compared with the mnemonic marker removed, so the checks hold whichever letter
    // carries the shortcut.
    EXPECT_EQ(withoutMnemonic(control<QPushButton>("fromStore")->text()),
              QStringLiteral("Хранилище личные"));
    EXPECT_EQ(withoutMnemonic(control<QPushButton>("fromCertFile")->text()),
              QStringLiteral("Файл сертификата"));
    EXPECT_EQ(withoutMnemonic(control<QPushButton>("fromXml")->text()), QStringLiteral("XML"));
}

// "С носителя", beside the store's button: the certificates on the chosen token in the same
// picker, the form filled from the one taken as from the store.
TEST_F(FillButtons, TokenButtonFillsFromTheCertificatesOnTheToken) {
    test::SoftTokenDir token;
    token.initToken(0, "Orvane test", "12345678", "87654321", "ORVAPP0000000001");
    // The other certificate is put on the token before the holder's, and the picker is expected to
    // list them in that order: Альфа, then Ромашка.
    test::putCertificateObjects("ORVAPP0000000001", "12345678", {*otherCert, *holderCert});
    COrvaneDlg onToken(test::SoftTokenDir::modulePath());
    onToken.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&onToken));
    auto* storeButton = onToken.findChild<QPushButton*>("fromStore");
    auto* tokenButton = onToken.findChild<QPushButton*>("fromToken");
    ASSERT_NE(tokenButton, nullptr);
    EXPECT_EQ(withoutMnemonic(tokenButton->text()), QStringLiteral("С носителя"));
    QLayout* row = storeButton->parentWidget()->layout();
    // The token button must sit directly after the store button in the same layout.
    EXPECT_EQ(row->indexOf(tokenButton), row->indexOf(storeButton) + 1);

    // Renewal mode first, so the fill that follows enables the store's set: organization enabled,
    // inn still disabled.
    QTest::mouseClick(onToken.findChild<QRadioButton*>("renewalMode"), Qt::LeftButton);
    test::ModalAnswers answers;
    // ModalAnswers runs each queued handler when a modal of that type opens, and pending() of 0
    // afterwards shows that every handler ran. Row 1 here is the holder's certificate, Ромашка.
    answers.then<CEnumCertDlg>([&](CEnumCertDlg* picker) {
        auto* table = picker->findChild<QTableWidget*>("certificates");
        EXPECT_EQ(column(table, 0), (QStringList{"Альфа", "Ромашка"}));
        clickRow(table, 1);
        QTest::mouseClick(picker->findChild<QPushButton*>("ok"), Qt::LeftButton);
    });
    QTest::mouseClick(tokenButton, Qt::LeftButton);
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(onToken.findChild<QLineEdit*>("surname")->text(), QStringLiteral("Иванов"));
    EXPECT_EQ(onToken.findChild<QLineEdit*>("inn")->text(), QStringLiteral("7707083893"));
    EXPECT_TRUE(onToken.findChild<QLineEdit*>("organization")->isEnabled());
    EXPECT_FALSE(onToken.findChild<QLineEdit*>("inn")->isEnabled());
}

TEST_F(FillButtons, PickerShowsTheStoreSortsAndFillsInRenewalMode) {
    click("renewalMode");
    // The renewal mode disables every subject control before anything is filled.
    ASSERT_TRUE(enabledSubjectControls().isEmpty());
    test::ModalAnswers answers;
    answers.then<CEnumCertDlg>([&](CEnumCertDlg* picker) {
        EXPECT_EQ(picker->windowTitle(), QStringLiteral("Установленные сертификаты"));
        EXPECT_EQ(picker->findChild<QLabel*>("prompt")->text(),
                  QStringLiteral("Выберите сертификат и нажмите кнопку OK"));
        auto* table = picker->findChild<QTableWidget*>("certificates");
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(table->showGrid());
        EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c) {
            headers << table->horizontalHeaderItem(c)->text();
        }
        EXPECT_EQ(headers, (QStringList{"Владелец", "ФИО", "Срок действия", "Серийный номер"}));
        EXPECT_EQ(table->columnWidth(0), 155);
        // The validity column holds its longest text whole.
        EXPECT_GE(table->columnWidth(2), 250);
        EXPECT_GT(table->columnWidth(2),
                  table->fontMetrics().horizontalAdvance(table->item(0, 2)->text()));
        EXPECT_FALSE(table->horizontalHeader()->isSortIndicatorShown());
        EXPECT_EQ(table->item(0, 2)->textAlignment(), int(Qt::AlignCenter));
        EXPECT_EQ(column(table, 0), (QStringList{"Ромашка", "Альфа"}));
        EXPECT_EQ(column(table, 1), (QStringList{"Иванов Иван Иванович", "Петров"}));
        // Each serial byte is shown as two hex digits followed by a space, so {0x0A, 0x1B} gives
        // "0A 1B ".
        EXPECT_EQ(column(table, 3), (QStringList{"0A 1B ", "05 "}));

        // The selection follows its certificate through the sort.
        clickRow(table, 0);
        // Row 0, the holder's, was selected just before this click; the ascending sort by owner
        // moves it to row 1, where the check below expects it to be still selected.
        clickHeader(table, 0);
        EXPECT_EQ(column(table, 0), (QStringList{"Альфа", "Ромашка"}));
        // Every cell of a row moves with it, its listing place and alignment too.
        EXPECT_EQ(column(table, 1), (QStringList{"Петров", "Иванов Иван Иванович"}));
        EXPECT_EQ(column(table, 3), (QStringList{"05 ", "0A 1B "}));
        for (int c = 0; c < table->columnCount(); ++c) {
            // UserRole holds each row's place in the unsorted listing. Альфа, now at row 0, was
            // listed second, so each of its cells holds 1, and each of Ромашка's holds 0.
            EXPECT_EQ(table->item(0, c)->data(Qt::UserRole).toULongLong(), 1u) << c;
            EXPECT_EQ(table->item(1, c)->data(Qt::UserRole).toULongLong(), 0u) << c;
        }
        EXPECT_EQ(table->item(0, 2)->textAlignment(), int(Qt::AlignCenter));
        EXPECT_EQ(table->item(0, 0)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));
        EXPECT_TRUE(table->item(1, 0)->isSelected());
        // The header shows which column is sorted, and which way.
        QHeaderView* header = table->horizontalHeader();
        EXPECT_TRUE(header->isSortIndicatorShown());
        EXPECT_EQ(header->sortIndicatorSection(), 0);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // A second click on the same column reverses the order to descending, and the selection
        // follows the holder back to row 0.
        clickHeader(table, 0);
        EXPECT_EQ(column(table, 0), (QStringList{"Ромашка", "Альфа"}));
        EXPECT_TRUE(table->item(0, 0)->isSelected());
        EXPECT_EQ(header->sortIndicatorSection(), 0);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // Changing to another column starts again at ascending order.
        clickHeader(table, 1);
        EXPECT_EQ(header->sortIndicatorSection(), 1);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // Two clicks on the owner column, ascending then descending, leave Ромашка first with the
        // indicator on column 0, descending.
        clickHeader(table, 0);
        clickHeader(table, 0);
        EXPECT_EQ(column(table, 0), (QStringList{"Ромашка", "Альфа"}));
        // Accepts the picker with the holder's row selected.
        QTest::mouseClick(picker->findChild<QPushButton*>("ok"), Qt::LeftButton);
    });
    click("fromStore");
    EXPECT_EQ(answers.pending(), 0u);

    EXPECT_EQ(text("surname"), "Иванов");
    EXPECT_EQ(text("givenNames"), "Иван Иванович");
    EXPECT_EQ(text("inn"), "7707083893");
    EXPECT_EQ(text("kpp"), "773601001");
    EXPECT_EQ(control<QComboBox>("region")->currentText(), "77 г. Москва");
    // After the fill, the validity combo's index is expected to equal the form's validityMonths
    // value.
    EXPECT_EQ(control<QComboBox>("validity")->currentIndex(), form.form().validityMonths.value());
    // The key name ends with the INN and then the KPP, each after a hyphen.
    EXPECT_TRUE(text("keyName").endsWith("-7707083893-773601001"));
    EXPECT_EQ(sorted(enabledSubjectControls()), sorted(storeControls));
    EXPECT_TRUE(control<QRadioButton>("renewalMode")->isChecked());

    // The sort order outlives the picker: the next click on the same column goes on.
    answers.then<CEnumCertDlg>([&](CEnumCertDlg* picker) {
        auto* table = picker->findChild<QTableWidget*>("certificates");
        // The new picker opens in the descending order left by the last one, and one more click on
        // the owner column turns it ascending.
        EXPECT_EQ(column(table, 0), (QStringList{"Ромашка", "Альфа"}));
        clickHeader(table, 0);
        EXPECT_EQ(column(table, 0), (QStringList{"Альфа", "Ромашка"}));
        // Escape closes the picker with no choice made, which brings up the message box answered
        // below.
        QTest::keyClick(picker, Qt::Key_Escape);
    });
    answers.messageBox();
    click("fromStore");
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(answers.messageTexts(),
              (std::vector<std::string>{"Сертификат не выбран.\nОперация отменена"}));
    // Nothing chosen: the form keeps what it had.
    EXPECT_EQ(text("surname"), "Иванов");
    EXPECT_EQ(sorted(enabledSubjectControls()), sorted(storeControls));
}

TEST_F(FillButtons, PickerViewAndDoubleClick) {
    test::ModalAnswers answers;
    QPointer<CEnumCertDlg> shown;
    answers.then<CEnumCertDlg>([&](CEnumCertDlg* picker) {
        shown = picker;
        // The click is posted through a zero timer, so the handler returns first and the box the
        // view button opens runs from the picker's own event loop.
        QTimer::singleShot(0, picker->findChild<QPushButton*>("view"), &QPushButton::click);
    });
    // With no row selected, the view button shows this box, parented to the picker.
    answers.then<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->text(), QStringLiteral("Сертификат не выбран."));
        EXPECT_EQ(box->parentWidget(), shown.data());
        box->button(QMessageBox::Ok)->click();
    });
    // Once the box is closed, the picker is answered again: row 1, Альфа in the unsorted order, is
    // selected and viewed.
    answers.then<CEnumCertDlg>([&](CEnumCertDlg* picker) {
        auto* table = picker->findChild<QTableWidget*>("certificates");
        clickRow(table, 1);
        QTimer::singleShot(0, picker->findChild<QPushButton*>("view"), &QPushButton::click);
    });
    // The printout window is parented to the picker; closing it returns to the picker for the next
    // answer.
    answers.then<CCertPrint>([&](CCertPrint* printout) {
        EXPECT_EQ(printout->parentWidget(), shown.data());
        // The printout of the chosen row's certificate.
        const QString text = printout->findChild<QTextEdit*>("printout")->toPlainText();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Сертификат"))) << text.toStdString();
        printout->close();
    });
    answers.then<CEnumCertDlg>([&](CEnumCertDlg* picker) {
        // A click below the rows keeps the mark; a double click there takes its row.
        auto* table = picker->findChild<QTableWidget*>("certificates");
        EXPECT_TRUE(table->item(1, 0)->isSelected());
        // The click lands 5 pixels above the viewport's bottom, below both rows.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          QPoint(10, table->viewport()->height() - 5));
        EXPECT_TRUE(table->item(1, 0)->isSelected());
        // The double click below the rows accepts the picker with row 1 still selected, so the
        // form fills from Альфа.
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {},
                           QPoint(10, table->viewport()->height() - 5));
    });
    click("fromStore");
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(text("organization"), "Альфа");
    EXPECT_EQ(text("surname"), "Петров");
    // New mode: every subject control stays enabled.
    EXPECT_EQ(enabledSubjectControls().size(), subjectControls.size());
}

TEST_F(FillButtons, CertificateFileFillsAndEnablesSeven) {
    const std::string path = (files.path() / "old.cer").string();
    // The holder's certificate is written in PEM form, unlike the DER files in the store.
    std::ofstream(path, std::ios::binary) << test::pemOf(*holderCert);
    click("renewalMode");
    test::ModalAnswers answers;
    // The open dialog must default to the cer suffix and offer a certificate filter and an
    // all-files filter.
    answers.then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("cer"));
        EXPECT_EQ(dialog->nameFilters(), (QStringList{"Сертификаты (*.cer)", "Все файлы (*.*)"}));
        test::chooseFile(dialog, QString::fromStdString(path));
    });
    click("fromCertFile");
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(text("organization"), "Ромашка");
    // street is not in fileControls yet is still filled: the fill sets text in controls it leaves
    // disabled.
    EXPECT_EQ(text("street"), "ул. Вавилова, д. 19");
    EXPECT_EQ(sorted(enabledSubjectControls()), sorted(fileControls));
}

// A file dragged from a file manager fills as its button does, wherever on the form it lands;
// in the new-certificate mode the drop is refused with a word on what to do.
TEST_F(FillButtons, ADroppedFileFillsTheFormInTheRenewalModeOnly) {
    const std::string path = (files.path() / "old.cer").string();
    std::ofstream(path, std::ios::binary) << test::pemOf(*holderCert);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    // Sends a drag enter and then a drop at (5, 5) of the target, and expects both to be accepted
    // in either mode; only what follows the drop differs.
    const auto drop = [&](QWidget* target) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
    };

    {
        test::ModalAnswers answers;
        // In the new mode the drop brings this message box instead of a fill, and surname stays
        // empty.
        answers.messageBox();
        drop(control<QLineEdit>("surname"));
        // Waits up to 5 seconds, because the box may open after sendEvent has returned.
        QTRY_COMPARE_WITH_TIMEOUT(answers.pending(), 0u, 5000);
        EXPECT_EQ(answers.messageTexts(),
                  std::vector<std::string>{std::string(dropNeedsRenewalText)});
        EXPECT_EQ(text("surname"), "");
    }
    click("renewalMode");
    drop(control<QLineEdit>("surname"));
    // In the renewal mode the same drop on the surname field fills the whole form.
    QTRY_COMPARE_WITH_TIMEOUT(text("organization"), QStringLiteral("Ромашка"), 5000);
    // The path did not drop into the field as text.
    EXPECT_EQ(text("surname"), "Иванов");
    EXPECT_EQ(sorted(enabledSubjectControls()), sorted(fileControls));
}

TEST_F(FillButtons, XmlOrderFillsDisabledControlsAndCancelKeepsTheForm) {
    const std::string path = (files.path() / "order.xml").string();
    // The order has only an owner and an INN. The surname is expected to be the owner's first
    // word, and the key name to end with the INN alone, with no KPP.
    std::ofstream(path, std::ios::binary)
        << "<order><owner>Сидоров Пётр</owner><inn>500100732259</inn></order>";
    click("renewalMode");
    test::ModalAnswers answers;
    answers.then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("xml"));
        EXPECT_EQ(dialog->nameFilters(), (QStringList{"XML (*.xml)", "Все файлы (*.*)"}));
        test::chooseFile(dialog, QString::fromStdString(path));
    });
    click("fromXml");
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(text("surname"), "Сидоров");
    EXPECT_EQ(text("inn"), "500100732259");
    const QString keyName = text("keyName");
    EXPECT_TRUE(keyName.endsWith("-500100732259"));
    // In the renewal mode the XML fill leaves every subject control disabled, though it sets their
    // text.
    EXPECT_TRUE(enabledSubjectControls().isEmpty());

    // Cancelling the dialog changes nothing, the key name included.
    answers.then<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    click("fromXml");
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(text("surname"), "Сидоров");
    EXPECT_EQ(text("keyName"), keyName);
}

// What the person typed survives every fill whose source cannot be read.
TEST_F(FillButtons, ABrokenSourceLeavesATypedFormAsItWas) {
    const std::string brokenXml = (files.path() / "broken.xml").string();
    // The inn element is left unclosed, so the file cannot be parsed as XML.
    std::ofstream(brokenXml, std::ios::binary) << "<order><inn>1</order>";
    const std::string garbage = (files.path() / "garbage.cer").string();
    std::ofstream(garbage, std::ios::binary) << "not a certificate";
    control<QLineEdit>("surname")->setText(QStringLiteral("Набранный"));
    control<QLineEdit>("inn")->setText(QStringLiteral("7707083893"));
    // These values are typed in the new mode, where every control is enabled, and each case checks
    // them after its failed fill.
    control<QComboBox>("region")->setCurrentIndex(5);
    const struct {
        const char* button;
        std::string file;
        const char* notice;
    } cases[] = {
        {"fromXml", brokenXml, "Ошибка загрузки файла."},
        {"fromCertFile", garbage, "Не удалось получить контекст сертификата"},
    };
    // Each case gets a fresh ModalAnswers, and SCOPED_TRACE adds the file path to any failure
    // inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::ModalAnswers answers;
        answers.then<QFileDialog>(
            [&](QFileDialog* dialog) { test::chooseFile(dialog, QString::fromStdString(c.file)); });
        answers.messageBox();
        click(c.button);
        EXPECT_EQ(answers.pending(), 0u);
        EXPECT_EQ(answers.messageTexts(), std::vector<std::string>{c.notice});
        EXPECT_EQ(text("surname"), QStringLiteral("Набранный"));
        EXPECT_EQ(text("inn"), QStringLiteral("7707083893"));
        EXPECT_EQ(control<QComboBox>("region")->currentIndex(), 5);
        EXPECT_EQ(enabledSubjectControls().size(), subjectControls.size());
    }
}

} // namespace
} // namespace orvane
