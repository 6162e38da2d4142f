#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>

#include "devicelink/LinkResult.h"
#include "devicelink/tray/TrayDialog.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "devicelink_tray_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

TEST(TrayDialog, IndicatorMovesOnSuccessesAndFailuresAddLinesInArrivalOrder) {
    App();
    CTorDeviceLinkMFCDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Torvenmark Device Link"));
    EXPECT_EQ(dialog.IndicatorText(), QStringLiteral("..."));
    dialog.OnServiceResult(0);
    dialog.OnServiceResult(ScanStatusResult(1));
    dialog.OnServiceResult(0);
    EXPECT_EQ(dialog.IndicatorText(), QStringLiteral("   ."));
    EXPECT_TRUE(dialog.LogLines().isEmpty());

    dialog.OnServiceResult(kScanDeviceNotOpen);
    dialog.OnServiceResult(static_cast<std::int32_t>(0x80070037));
    dialog.OnServiceResult(HResultFromWin32(0xFFF0));
    const QStringList lines = dialog.LogLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8} \\(0x80D40007\\)\\. Torvenmark code$")).match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("(0x80070037). The device is no longer available.")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("(0x8007FFF0). System error without a message")))
        << lines[2].toStdString();
    // Failures leave the indicator alone; eight successes bring it round.
    for (int i = 0; i < 5; ++i)
        dialog.OnServiceResult(0);
    EXPECT_EQ(dialog.IndicatorText(), QStringLiteral("."));
}

} // namespace
