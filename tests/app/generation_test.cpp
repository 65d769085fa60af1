/*
 * Drives the main window end to end against a software token: the form is filled, Return is
 * pressed in a field, the PIN prompt and the result window are answered, and the request file in a
 * fresh folder is checked. WaitWatch listens to every application event to record whether the wait
 * window appeared and the last value its bar was painted with. The Generation fixture creates the
 * token and the shown, active window before each test, and `fillExample` points the output at a
 * temporary folder so that each test can expect exactly one file there. Modal windows are answered
 * through queued `ModalAnswers` handlers, which must be queued before the key or click that opens
 * them.
 */
#include "app/branding.h"
#include "app/orvane_dlg.h"
#include "app/pin_dlg.h"
#include "app/result_dlg.h"
#include "app/splash.h"
#include "app/window_access.h"
#include "tests/app/example_form.h"
#include "tests/app/token_objects.h"
#include "tests/support/request_check.h"
#include "tests/support/softtoken_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_helpers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <fstream>
#include <gtest/gtest.h>

namespace orvane {
namespace {

// The same PIN is given when each token is initialised and typed into every PIN prompt, so the
// login succeeds.
constexpr const char* userPin = "2468";

// Notes that a wait window was shown, and how far its bar went.
class WaitWatch : public QObject {
public:
    // The filter is installed on the application object, so it sees events for every object,
    // including a wait window created after the watcher was made.
    WaitWatch() { qApp->installEventFilter(this); }
    // Removing the filter on destruction keeps the application from calling a destroyed watcher;
    // each test scope makes its own watcher.
    ~WaitWatch() override { qApp->removeEventFilter(this); }
    WaitWatch(const WaitWatch&) = delete;
    WaitWatch& operator=(const WaitWatch&) = delete;

    bool shown = false;
    // Overwritten on every paint of any progress bar, so after the operation it holds the value of
    // the last paint.
    int lastValue = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (qobject_cast<CSplash*>(watched) != nullptr && event->type() == QEvent::Show) {
            shown = true;
        }
        // The bar is repainted at once whenever it moves.
        if (auto* bar = qobject_cast<QProgressBar*>(watched);
            bar != nullptr && event->type() == QEvent::Paint) {
            lastValue = bar->value();
        }
        // Returning false only observes the event, so the wait window and the bar still receive
        // it.
        return false;
    }
};

// The whole road from the window: a filled form, "Генерация", the PIN, the result window and
// the request file, against the software token.
class Generation : public ::testing::Test {
protected:
    // Initialises token slot 0 before building the window, so the window finds a token when it
    // starts; its serial's first eight characters become the request file's prefix, as the
    // file-name check shows.
    void SetUp() override {
        token.initToken(0, "Orvane test", userPin, "13579135", "ORVAPP0000000001");
        form = std::make_unique<COrvaneDlg>(test::SoftTokenDir::modulePath());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::setActiveWindow(form.get());
        // Waiting for the window to be exposed and active keeps the key clicks and focus changes
        // in the tests from acting on a window that is not yet live.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void type(const char* name, const QString& text) {
        auto* edit = form->findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        test::typeText(edit, text);
    }

    void fillExample() {
        test::typeExampleForm(*form);
        auto* folder = form->findChild<QLineEdit*>(QStringLiteral("outputDir"));
        // Sends the request into the test's own empty temporary folder, so counting its files
        // finds only what this run wrote.
        folder->setText(QString::fromStdString(output.path().string()));
    }

    test::SoftTokenDir token;
    test::TempDir output;
    std::unique_ptr<COrvaneDlg> form;
};

TEST_F(Generation, EnterMakesTheRequestFileAndShowsWhereItWent) {
    EXPECT_TRUE(form->windowTitle().contains(softwareTokenTitleNote));
    fillExample();

    test::ModalAnswers answers;
    WaitWatch wait;
    bool waitGoneBeforeResult = false;
    QString resultText;
    QString redText;
    // Handlers run in queue order: the PIN prompt comes first and the result window after it.
    answers.then<CPinDlg>([&](CPinDlg* prompt) {
        // No wait window may exist while the PIN is being asked for; it appears only after the
        // login.
        EXPECT_EQ(form->findChild<CSplash*>(), nullptr);
        auto* pin = prompt->findChild<QLineEdit*>(QStringLiteral("pin"));
        test::typeText(pin, QString::fromLatin1(userPin));
        QTest::keyClick(pin, Qt::Key_Return);
    });
    answers.then<CResult>([&](CResult* result) {
        // Records at the moment the result window opens whether the wait window has already been
        // destroyed.
        waitGoneBeforeResult = form->findChild<CSplash*>() == nullptr;
        resultText = result->textView()->toPlainText();
        // Walks every block and fragment of the result text and gathers the fragments whose
        // character format `isRed` accepts, so the check below sees exactly the red part.
        for (QTextBlock block = result->textView()->document()->begin(); block.isValid();
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (test::isRed(it.fragment().charFormat())) {
                    redText += it.fragment().text();
                }
            }
        }
        QTest::keyClick(result, Qt::Key_Return);
    });

    // Return in a text field starts generation in the same way as the generate button.
    QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("surname")), Qt::Key_Return);

    // Zero pending means both queued handlers were used, i.e. both the PIN prompt and the result
    // window opened.
    EXPECT_EQ(answers.pending(), 0u) << "the PIN prompt or the result window did not come";
    EXPECT_TRUE(wait.shown);
    EXPECT_EQ(wait.lastValue, 3); // stepped after the login and after the request
    EXPECT_TRUE(waitGoneBeforeResult);
    EXPECT_EQ(form->findChild<CSplash*>(), nullptr);
    // The tidied organisation went back into its field.
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("organization"))->text(),
              QStringLiteral("ООО «Ромашка»"));

    const QStringList files = QDir(QString::fromStdString(output.path().string()))
                                  .entryList(QDir::Files | QDir::NoDotAndDotDot);
    ASSERT_EQ(files.size(), 1);
    // The name is the first eight serial characters, a dash, ten digits, a dash and 471201001,
    // with the .req extension.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ORVAPP00-\\d{10}-471201001\\.req$"))
                    .match(files[0])
                    .hasMatch())
        << files[0].toStdString();
    const QString path = QString::fromStdString(output.path().string()) + "/" + files[0];
    // The result window names the full path of the written file between fixed sentences.
    EXPECT_EQ(resultText, QStringLiteral("Генерация завершена.\n\nНе забудьте отправить файл "
                                         "запроса\n\n") +
                              path + QStringLiteral("\n\nв Ваш Удостоверяющий центр"));
    EXPECT_EQ(redText, QStringLiteral("Удостоверяющий центр"));

    QFile request(path);
    ASSERT_TRUE(request.open(QIODevice::ReadOnly));
    const QByteArray base64 = request.readAll();
    for (const QByteArray& line : base64.split('\n')) {
        EXPECT_LE(line.size(), 77); // 76 characters and the CR
    }
    // Copied before replacing because `base64` is const; with AbortOnBase64DecodingErrors any
    // stray character yields an empty array, which the size check below then rejects.
    const QByteArray der = QByteArray::fromBase64(QByteArray(base64).replace("\r\n", ""),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_GT(der.size(), 100);
    EXPECT_EQ(static_cast<unsigned char>(der[0]), 0x30); // a DER SEQUENCE: the request
    // The surname from the example form must appear in the request as UTF-8 bytes.
    EXPECT_TRUE(der.contains(QStringLiteral("Иванов").toUtf8()));
}

TEST_F(Generation, TheChosenKeyAlgorithmSignsTheRequest) {
    fillExample();
    // Index 1 is "ГОСТ Р 34.10-2012, 256 бит" in the key algorithm list, which matches the
    // signature algorithm looked for below.
    form->findChild<QComboBox*>(QStringLiteral("keyAlgorithm"))->setCurrentIndex(1);
    test::ModalAnswers answers;
    answers.then<CPinDlg>([](CPinDlg* prompt) {
        auto* pin = prompt->findChild<QLineEdit*>(QStringLiteral("pin"));
        test::typeText(pin, QString::fromLatin1(userPin));
        QTest::keyClick(pin, Qt::Key_Return);
    });
    answers.then<CResult>([](CResult* result) { QTest::keyClick(result, Qt::Key_Return); });
    QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("surname")), Qt::Key_Return);
    ASSERT_EQ(answers.pending(), 0u);

    const QDir folder(QString::fromStdString(output.path().string()));
    const QStringList files = folder.entryList(QDir::Files | QDir::NoDotAndDotDot);
    ASSERT_EQ(files.size(), 1);
    QFile request(folder.filePath(files[0]));
    ASSERT_TRUE(request.open(QIODevice::ReadOnly));
    const QByteArray der = QByteArray::fromBase64(request.readAll().replace("\r\n", ""));
    // The signature algorithm GOST R 34.10-2012 with Streebog-256, 1.2.643.7.1.1.3.2, as DER.
    EXPECT_TRUE(der.contains(QByteArray::fromHex("06082a85030701010302")));
}

TEST_F(Generation, CancelledPinEndsTheRoadWithItsNotice) {
    fillExample();
    test::ModalAnswers answers;
    // Escape closes the PIN prompt without a PIN, which ends the operation with one message box
    // and no request file.
    answers.then<CPinDlg>([](CPinDlg* prompt) { QTest::keyClick(prompt, Qt::Key_Escape); });
    answers.messageBox();
    QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("surname")), Qt::Key_Return);
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(answers.messageTexts(), std::vector<std::string>{"Отмена ввода PIN."});
    EXPECT_TRUE(QDir(QString::fromStdString(output.path().string()))
                    .entryList(QDir::Files | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// With two tokens the line offers both; the one chosen is remembered for the next start, named in
// the PIN window and used by the road, although it is not in the first slot.
TEST_F(Generation, TheChosenOfTwoTokensIsRememberedNamedAndUsed) {
    // Fills slot 1 after SetUp has filled slot 0, so the token library now offers two tokens.
    token.initToken(1, "Second", userPin, "13579135", "SECOND0000000002");
    // A new window is built so that it enumerates both tokens; it replaces the one from SetUp.
    form = std::make_unique<COrvaneDlg>(test::SoftTokenDir::modulePath());
    auto* choice = form->findChild<QComboBox*>(QStringLiteral("tokenChoice"));
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->count(), 2);
    EXPECT_FALSE(choice->isHidden());
    EXPECT_TRUE(choice->itemText(1).contains(QStringLiteral("SECOND0000000002")));
    EXPECT_EQ(choice->currentIndex(), 0);
    choice->setCurrentIndex(1);
    // `setCurrentIndex` alone does not emit `activated`, which Qt emits only for a user's choice,
    // so the signal is emitted here by hand to run the window's choice handling.
    emit choice->activated(1);

    // The next start finds the choice where it was left.
    form = std::make_unique<COrvaneDlg>(test::SoftTokenDir::modulePath());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    choice = form->findChild<QComboBox*>(QStringLiteral("tokenChoice"));
    ASSERT_EQ(choice->currentIndex(), 1);

    fillExample();
    test::ModalAnswers answers;
    QString named;
    answers.then<CPinDlg>([&](CPinDlg* prompt) {
        // Saved for the check after the prompt closes: the PIN label has to name the chosen
        // token's label and serial.
        named = prompt->findChild<QLabel*>(QStringLiteral("pinToken"))->text();
        auto* pin = prompt->findChild<QLineEdit*>(QStringLiteral("pin"));
        test::typeText(pin, QString::fromLatin1(userPin));
        QTest::keyClick(pin, Qt::Key_Return);
    });
    answers.then<CResult>([](CResult* result) { QTest::keyClick(result, Qt::Key_Return); });
    QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("surname")), Qt::Key_Return);
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(withoutMnemonic(named),
              QStringLiteral("PIN-код носителя «Second» (SECOND0000000002)"));
    const QStringList files = QDir(QString::fromStdString(output.path().string()))
                                  .entryList(QDir::Files | QDir::NoDotAndDotDot);
    ASSERT_EQ(files.size(), 1);
    // The request file takes its prefix from the second token's serial, which shows that the
    // second token did the work.
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("SECOND00-"))) << files[0].toStdString();
}

// The request made from the window, issued by a CA, goes back onto the token from the button,
// beside its key; a second press writes a second object.
TEST_F(Generation, TheIssuedCertificateGoesOntoTheTokenFromItsButton) {
    fillExample();
    // Shared by every PIN prompt in this test; each press of the button logs in again.
    const auto typePin = [](CPinDlg* prompt) {
        auto* pin = prompt->findChild<QLineEdit*>(QStringLiteral("pin"));
        test::typeText(pin, QString::fromLatin1(userPin));
        QTest::keyClick(pin, Qt::Key_Return);
    };
    {
        // Scoped so that these answers are gone before the button presses below queue their own.
        test::ModalAnswers answers;
        answers.then<CPinDlg>(typePin);
        answers.then<CResult>([](CResult* result) { QTest::keyClick(result, Qt::Key_Return); });
        QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("surname")), Qt::Key_Return);
        ASSERT_EQ(answers.pending(), 0u);
    }
    const QStringList made = QDir(QString::fromStdString(output.path().string()))
                                 .entryList(QDir::Files | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    // The generated request is read back, decoded and signed by the test CA, giving the
    // certificate bytes to put on the token.
    const auto request =
        test::decodeRequestFile(test::readFile(output.path() / made.front().toStdString()));
    const auto issued = test::TestCa().signRequest(request, {});
    ASSERT_TRUE(issued);
    const std::string certificatePath = (output.path() / "issued.cer").string();
    // Written in binary mode so the certificate bytes reach the file unchanged.
    std::ofstream(certificatePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(issued->data()),
               static_cast<std::streamsize>(issued->size()));

    auto* install = form->findChild<QPushButton*>(QStringLiteral("installCert"));
    ASSERT_NE(install, nullptr);
    EXPECT_TRUE(install->isVisible());
    EXPECT_EQ(withoutMnemonic(install->text()), QStringLiteral("Сертификат на карту"));
    // Each press writes a further object rather than replacing the first, so after press n the
    // token holds n certificates.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        test::ModalAnswers answers;
        WaitWatch wait;
        answers.then<CPinDlg>(typePin);
        // The file dialog must offer .cer as its default suffix and the two filters, then it is
        // answered with the certificate file written above.
        answers.then<QFileDialog>([&](QFileDialog* dialog) {
            EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("cer"));
            EXPECT_EQ(dialog->nameFilters(), QStringList({QStringLiteral("Сертификаты (*.cer)"),
                                                          QStringLiteral("Все файлы (*.*)")}));
            test::chooseFile(dialog, QString::fromStdString(certificatePath));
        });
        answers.messageBox();
        QTest::mouseClick(install, Qt::LeftButton);
        EXPECT_EQ(answers.pending(), 0u);
        EXPECT_EQ(answers.messageTexts(), std::vector<std::string>{"Готово."});
        EXPECT_TRUE(wait.shown);
        EXPECT_EQ(wait.lastValue, 3); // stepped after the login and after the object was written
        EXPECT_EQ(form->findChild<CSplash*>(), nullptr);

        const auto certificates = test::certificatesOnToken();
        ASSERT_EQ(certificates.size(), static_cast<std::size_t>(press));
        // The newest certificate object is paired with the form's key name and holds exactly the
        // issued bytes.
        EXPECT_EQ(certificates.back().first, form->form().keyName);
        EXPECT_EQ(certificates.back().second, std::string(issued->begin(), issued->end()));
    }

    // A cancelled file choice says so, then "Готово.".
    test::ModalAnswers answers;
    answers.then<CPinDlg>(typePin);
    answers.then<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    // Two message boxes are queued: one for the cancelled file choice and one for the final
    // notice.
    answers.messageBox().messageBox();
    QTest::mouseClick(install, Qt::LeftButton);
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(answers.messageTexts(),
              (std::vector<std::string>{"Отмена выбора сертификата.", "Готово."}));
    // After the cancelled choice the token still holds just the two certificates written by the
    // presses.
    EXPECT_EQ(test::certificatesOnToken().size(), 2u);
}

} // namespace
} // namespace orvane
