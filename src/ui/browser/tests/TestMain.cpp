// The widget tests need one application object for the whole program; file specs join with
// '/' as start-up sets it.
#include <gtest/gtest.h>

#include <QApplication>

#include "core/FileSpec.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    CFileSpec::SetWindowsSeparator();
    return RUN_ALL_TESTS();
}
