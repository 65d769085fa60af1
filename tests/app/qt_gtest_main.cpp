// The window tests need a QApplication around every test; this main replaces gtest_main's
// (the linker takes main from gtest_main only when no object file defines it).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Windows are tested without a display, also when gtest_discover_tests lists the cases.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
