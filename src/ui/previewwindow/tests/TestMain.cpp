// The widget tests need one application object for the whole program, and the service
// folder's dialogs and panel behind the window's links, as the program library installs them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "ui/service/PreviewServiceLinksImpl.h"

namespace {

// A simulated key click with modifiers leaves Qt's modifier state behind it (the releases of
// the modifier keys still carry them), and the window reads that state as keys held down: a
// later test's calibration command took Alt+Ctrl for the motor positions and its scan loop a
// held Ctrl. Every test ends with the keys let go.
class CModifierRelease : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo&) override {
        if (QApplication::queryKeyboardModifiers() == Qt::NoModifier)
            return;
        QWidget target;
        QTest::keyRelease(&target, Qt::Key_Control, Qt::NoModifier);
    }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    InstallPreviewServiceLinks();
    testing::UnitTest::GetInstance()->listeners().Append(new CModifierRelease);
    return RUN_ALL_TESTS();
}
