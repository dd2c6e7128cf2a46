// Test main shared by every test binary: child dispatch first, then a Qt
// application object (a widget application for UI tests, offscreen), an
// isolated settings store for the whole run, then the tests.
#include "support/isolated_settings.h"
#include "support/test_child.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#ifdef KELVARA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    int status = 0;
    if (kelvara::testing::dispatch_child(argc, argv, &status)) return status;

#ifdef KELVARA_TEST_GUI
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    TestApplication app(argc, argv);
    auto settings = std::make_unique<kelvara::testing::IsolatedSettings>();
    ::testing::InitGoogleMock(&argc, argv);
    status = RUN_ALL_TESTS();
    settings.reset();
    return status;
}
