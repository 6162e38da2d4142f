// The widget tests need one application object for the whole program, and the service
// folder's dialogs and panel behind the window's links, as the program library installs them.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/service/PreviewServiceLinksImpl.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    InstallPreviewServiceLinks();
    return RUN_ALL_TESTS();
}
