// The window tests need a QApplication around every test; this main replaces gtest_main's
// (the linker takes main from gtest_main only when no object file defines it).
#include "app/settings.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every case starts without settings, whatever an earlier case or the person left.
class FreshSettings : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        QSettings(orvane::settingsOrganisation, orvane::settingsApplication).clear();
    }
};

} // namespace

int main(int argc, char** argv) {
    // Windows are tested without a display, also when gtest_discover_tests lists the cases.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The process's own settings folder: the person's settings are never read nor written.
    const QTemporaryDir config;
    if (!config.isValid()) {
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(orvane::settingsOrganisation);
    QCoreApplication::setApplicationName(orvane::settingsApplication);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    return RUN_ALL_TESTS();
}
