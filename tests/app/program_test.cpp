// The installed program's own side: its command line, what it remembers, "orvane FILE" and the
// About window.

#include "app/about_dlg.h"
#include "app/cert_print.h"
#include "app/command_line.h"
#include "app/orvane_app.h"
#include "app/orvane_dlg.h"
#include "app/qt_interaction.h"
#include "app/qt_text.h"
#include "app/settings.h"
#include "core/subject_form.h"
#include "roads/print_road.h"
#include "tests/app/window_testing.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::ModalAnswers;

struct ParseCase {
    std::vector<std::string_view> args;
    bool help = false;
    bool version = false;
    std::optional<std::string> tokenLibrary = std::nullopt;
    std::optional<std::string> file = std::nullopt;
    std::optional<std::string> trace = std::nullopt;
};

TEST(ProgramOptions, AcceptsGnuStyle) {
    const std::vector<ParseCase> cases{
        {.args = {}},
        {.args = {"--help"}, .help = true},
        {.args = {"-h"}, .help = true},
        {.args = {"--version"}, .version = true},
        {.args = {"--token-library", "/opt/t.so"}, .tokenLibrary = "/opt/t.so"},
        {.args = {"--token-library=/opt/t.so"}, .tokenLibrary = "/opt/t.so"},
        // The value may itself look like an option or hold "=".
        {.args = {"--token-library", "--x=y"}, .tokenLibrary = "--x=y"},
        {.args = {"a.cer"}, .file = "a.cer"},
        {.args = {"--token-library=/t.so", "a.cer"}, .tokenLibrary = "/t.so", .file = "a.cer"},
        {.args = {"--", "--help"}, .file = "--help"},
        {.args = {"-"}, .file = "-"},
        {.args = {"--trace", "t.log", "a.cer"}, .file = "a.cer", .trace = "t.log"},
        {.args = {"--trace=t.log"}, .trace = "t.log"},
    };
    for (const ParseCase& c : cases) {
        const auto parsed = parseProgramOptions(c.args);
        ASSERT_TRUE(parsed) << (c.args.empty() ? "" : c.args[0]) << ": " << parsed.error();
        EXPECT_EQ(parsed->help, c.help);
        EXPECT_EQ(parsed->version, c.version);
        EXPECT_EQ(parsed->tokenLibrary, c.tokenLibrary);
        EXPECT_EQ(parsed->certificateFile, c.file);
        EXPECT_EQ(parsed->trace, c.trace);
    }
}

TEST(ProgramOptions, RefusesWhatItDoesNotKnow) {
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases{
        {{"--token-library"}, "--token-library needs a path"},
        {{"--token-library="}, "--token-library needs a path"},
        {{"--trace"}, "--trace needs a file"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--version=1"}, "--version takes no value"},
        {{"--frobnicate"}, "unknown option --frobnicate (see --help)"},
        {{"--frobnicate=1"}, "unknown option --frobnicate (see --help)"},
        {{"-platform"}, "unknown option -platform (see --help)"},
        {{"a.cer", "b.cer"}, "only one FILE can be shown"},
    };
    for (const auto& [args, reason] : cases) {
        const auto parsed = parseProgramOptions(args);
        ASSERT_FALSE(parsed) << args[0];
        EXPECT_EQ(parsed.error(), reason);
    }
}

// The program as a person starts it in a terminal without a desktop.
struct ProgramRun {
    int status;
    QString out;
    QString err;
};

ProgramRun runWithoutDisplay(const QStringList& args) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        environment.remove(QString::fromLatin1(name));
    }
    program.setProcessEnvironment(environment);
    program.start(QString::fromUtf8(ORVANE_BUILD_DIR) + QStringLiteral("/bin/orvane"), args);
    EXPECT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

TEST(Program, HelpAndVersionNeedNoDisplay) {
    const ProgramRun help = runWithoutDisplay({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: orvane "))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--token-library PATH")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("FILE")));

    const ProgramRun version = runWithoutDisplay({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QStringLiteral("orvane " ORVANE_VERSION_TEXT "\n"));

    const ProgramRun wrong = runWithoutDisplay({QStringLiteral("--token-library")});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, QStringLiteral("orvane: --token-library needs a path\n"));
    EXPECT_TRUE(wrong.out.isEmpty());
}

std::string certificateFile() {
    return std::string(ORVANE_TESTDATA_DIR) + "/certservices/esia.gost.prod.cer";
}

TEST(OpenCertificateFile, ShowsItsPrintoutAndNothingElse) {
    ModalAnswers answers;
    QString shown;
    answers.then<CCertPrint>([&shown](CCertPrint* window) {
        shown = window->findChild<QTextEdit*>(QStringLiteral("printout"))->toPlainText();
        window->close();
    });
    EXPECT_EQ(showCertificateFile(certificateFile()), 0);
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_TRUE(shown.contains(QStringLiteral("Сертификат"))) << shown.toStdString();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<COrvaneDlg*>(window), nullptr) << "the main form was made";
    }
}

TEST(OpenCertificateFile, TellsWhyAFileCannotBeShown) {
    const QTemporaryDir folder;
    ModalAnswers answers;
    answers.messageBox();
    EXPECT_EQ(showCertificateFile(fromQt(folder.filePath(QStringLiteral("gone.cer")))), 1);
    ASSERT_EQ(answers.messageTexts().size(), 1u);
    EXPECT_EQ(answers.messageTexts()[0], certificateFileFailureText(CertificateFileFailure::open));
}

// The settings of the test process start empty for each case (see qt_gtest_main).
TEST(Settings, WhatOneRunLeavesTheNextFinds) {
    const QTemporaryDir folder;
    QByteArray geometry;
    {
        COrvaneDlg form("unused.so");
        restoreFormSettings(form);
        EXPECT_EQ(form.form().outputDir, homeDirectory()) << "the very first run";
        form.setGeometry(40, 50, 900, 700);
        form.findChild<QLineEdit*>(QStringLiteral("outputDir"))->setText(folder.path());
        geometry = form.saveGeometry();
        rememberFormSettings(form);
    }
    // Read back through a settings object of its own, as the next process would.
    const QSettings stored(settingsOrganisation, settingsApplication);
    EXPECT_EQ(stored.value(QStringLiteral("paths/outputDir")).toString(), folder.path());
    EXPECT_EQ(stored.value(QStringLiteral("window/geometry")).toByteArray(), geometry);

    COrvaneDlg next("unused.so");
    restoreFormSettings(next);
    EXPECT_EQ(next.form().outputDir, fromQt(folder.path()));
    EXPECT_EQ(next.findChild<QLineEdit*>(QStringLiteral("outputDir"))->text(), folder.path());
    EXPECT_EQ(next.geometry().size(), QSize(900, 700));
}

TEST(Settings, AFolderThatIsGoneFallsBackToHome) {
    QString gone;
    {
        const QTemporaryDir folder;
        gone = folder.path();
        ProgramSettings().setOutputDir(fromQt(gone));
        ProgramSettings().setDialogFolder(QStringLiteral("cer"), gone);
    }
    COrvaneDlg form("unused.so");
    restoreFormSettings(form);
    EXPECT_EQ(form.form().outputDir, homeDirectory());
    EXPECT_TRUE(ProgramSettings().dialogFolder(QStringLiteral("cer")).isEmpty());
}

TEST(Settings, EachKindOfFileDialogOpensWhereItWasLeft) {
    const QTemporaryDir certificates;
    const QTemporaryDir orders;
    const QString chosen = certificates.filePath(QStringLiteral("old.cer"));
    QFile(chosen).open(QIODevice::WriteOnly);
    QtInteraction ui(nullptr);
    const std::vector<FileFilter> filters{{"Сертификаты (*.cer)", "*.cer"}};

    ModalAnswers first;
    first.then<QFileDialog>([&chosen](QFileDialog* dialog) { test::chooseFile(dialog, chosen); });
    // Not accepted: no folder is remembered for that kind.
    first.then<QFileDialog>([&orders](QFileDialog* dialog) {
        dialog->setDirectory(orders.path());
        dialog->reject();
    });
    EXPECT_EQ(ui.chooseFileToOpen("cer", filters), std::optional(fromQt(chosen)));
    EXPECT_EQ(ui.chooseFileToOpen("xml", filters), std::nullopt);
    EXPECT_EQ(first.pending(), 0u);

    QString cerStart;
    QString xmlStart;
    ModalAnswers second;
    for (QString* start : {&cerStart, &xmlStart}) {
        second.then<QFileDialog>([start](QFileDialog* dialog) {
            *start = dialog->directory().absolutePath();
            dialog->reject();
        });
    }
    ui.chooseFileToOpen("cer", filters);
    ui.chooseFileToOpen("xml", filters);
    EXPECT_EQ(cerStart, QDir(certificates.path()).absolutePath());
    EXPECT_NE(xmlStart, QDir(orders.path()).absolutePath());
}

TEST(AboutWindow, NamesTheProgramItsLibrariesAndTheTokenLibrary) {
    // A path is shown as it is, never read as markup.
    const std::string library = "/opt/<b>token</b>/libtoken.so";
    CAboutDlg about(library);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
    const auto text = [&about](const char* name) {
        const auto* label = about.findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label == nullptr ? QString() : label->text();
    };
    EXPECT_EQ(text("version"), QStringLiteral(ORVANE_VERSION_TEXT));
    EXPECT_EQ(text("qtVersion"), QString::fromLatin1(qVersion()));
    EXPECT_TRUE(text("opensslVersion").startsWith(QStringLiteral("OpenSSL 3")));
    EXPECT_FALSE(text("gostEngine").isEmpty());
    EXPECT_EQ(text("tokenLibrary"), toQt(library));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("tokenLibrary"))->textFormat(),
              Qt::PlainText);
    EXPECT_FALSE(text("licence").isEmpty());
    EXPECT_EQ(text("homePage"), QStringLiteral("https://orvane.example.org/"));
}

TEST(AboutWindow, OpensFromTheMainFormsLink) {
    COrvaneDlg form("/opt/token/libtoken.so");
    auto* link = form.findChild<QLabel*>(QStringLiteral("about"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->text().contains(QStringLiteral("О программе")));
    ModalAnswers answers;
    QString library;
    answers.then<CAboutDlg>([&library](CAboutDlg* about) {
        library = about->findChild<QLabel*>(QStringLiteral("tokenLibrary"))->text();
        about->reject();
    });
    emit link->linkActivated(QStringLiteral("about"));
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(library, QStringLiteral("/opt/token/libtoken.so"));
}

} // namespace
} // namespace orvane
