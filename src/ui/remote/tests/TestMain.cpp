// The window tests need one application object and the Qt posting of window messages; message
// boxes stay headless.
#include <gtest/gtest.h>

#include <QApplication>

#include "core/MessageBox.h"
#include "ui/kit/QtPlatform.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    InstallQtPlatformInterfaces();
    // Boxes answer at once, as without a display.
    SetMessageBoxPresenter(nullptr);
    const int result = RUN_ALL_TESTS();
    UninstallQtPlatformInterfaces();
    return result;
}
