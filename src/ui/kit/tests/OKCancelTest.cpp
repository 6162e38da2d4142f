// The OK/Cancel confirmation dialog: its layout for measured sizes, its texts, and (under a
// virtual X server) the dialog on screen where the layout put its buttons.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>

#include "core/MessageBox.h"
#include "core/WindowsVersion.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/OKCancel.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/WindowGeometry.h"

TEST(OKCancelLayout, TheLabelGrowsByLinesAndTheButtonsStandUnderIt) {
    struct Case {
        QSize text;
        int versionId;
        int labelHeight;
        int dialogHeight;
        int buttonTop;
    };
    const Case cases[] = {
        {{300, 13}, eWindowsVista, 32, 105, 45},
        {{300, 13}, eWindows2000, 32, 105, 52},
        {{200, 13}, eWindowsXP, 26, 99, 39},
        {{500, 13}, eServer2003, 45, 118, 58}, // 3.5 lines
    };
    for (const Case& c : cases) {
        COKCancelMeasures measures;
        measures.dialogWidth = 260;
        measures.labelWidth = 200;
        measures.text = c.text;
        measures.button = QSize(50, 23);
        measures.versionId = c.versionId;
        const COKCancelPlacement placement = ComputeOKCancelLayout(measures);
        EXPECT_EQ(placement.label, QRect(30, 10, 200, c.labelHeight)) << c.text.width();
        EXPECT_EQ(placement.dialogHeight, c.dialogHeight) << c.text.width();
        EXPECT_EQ(placement.cancel.x() + placement.cancel.width(), 230);
        EXPECT_EQ(placement.ok.x() + placement.ok.width(), 170);
        EXPECT_EQ(placement.cancel.y(), c.buttonTop) << c.versionId;
        EXPECT_EQ(placement.ok.y(), c.buttonTop) << c.versionId;
        EXPECT_EQ(placement.ok.size(), QSize(50, 23));
    }
}

TEST(OKCancelDialog, TextsAndLayoutOfTheDialog) {
    SetWindowsVersionCache("Windows Vista", eWindowsVista);
    COKCancel plain;
    const QString title = plain.windowTitle();
    plain.m_sMessage = QStringLiteral("Delete the frame?");
    plain.Layout();
    EXPECT_EQ(plain.windowTitle(), title);
    EXPECT_EQ(plain.GetOkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(plain.GetCancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(plain.GetMessageLabel()->text(), QStringLiteral("Delete the frame?"));
    EXPECT_EQ(plain.GetMessageLabel()->objectName(), QStringLiteral("1141"));

    COKCancelMeasures measures;
    measures.dialogWidth = plain.width();
    measures.labelWidth = plain.GetMessageLabel()->width();
    measures.text = GetTextExtentInWindow(plain.GetMessageLabel(), plain.m_sMessage);
    measures.button = plain.GetOkButton()->size();
    measures.versionId = eWindowsVista;
    const COKCancelPlacement placement = ComputeOKCancelLayout(measures);
    EXPECT_EQ(plain.GetMessageLabel()->geometry(), placement.label);
    EXPECT_EQ(plain.height(), placement.dialogHeight);
    EXPECT_EQ(plain.GetOkButton()->geometry(), placement.ok);
    EXPECT_EQ(plain.GetCancelButton()->geometry(), placement.cancel);

    COKCancel custom;
    custom.m_sMessage = QString();
    custom.m_sCaption = QStringLiteral("Frames");
    custom.m_sOkText = QStringLiteral("Delete");
    custom.m_sCancelText = QStringLiteral("Keep");
    custom.Layout();
    EXPECT_EQ(custom.windowTitle(), QStringLiteral("Frames"));
    EXPECT_EQ(custom.GetOkButton()->text(), QStringLiteral("Delete"));
    EXPECT_EQ(custom.GetCancelButton()->text(), QStringLiteral("Keep"));
    // An empty message is measured as "Hello World": one line and the added one.
    EXPECT_GT(custom.GetMessageLabel()->height(), 0);
    ResetWindowsVersionCache();
}

TEST(OKCancelDialog, TheSecondTextOfTheQuestionIsTheCaption) {
    InstallQtPlatformInterfaces();
    QString caption;
    QString message;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        message = static_cast<COKCancel*>(dialog)->GetMessageLabel()->text();
        EXPECT_EQ(dialog->parentWidget(), nullptr);
        static_cast<COKCancel*>(dialog)->GetOkButton()->click();
    });
    EXPECT_TRUE(AskOkCancel(u"Frames", u"Delete all frames?"));
    UninstallQtPlatformInterfaces();
    EXPECT_EQ(caption, QStringLiteral("Frames"));
    EXPECT_EQ(message, QStringLiteral("Delete all frames?"));
}

TEST(RealWindowOKCancel, TheQuestionOnScreenHasItsButtonsWhereTheLayoutPutThem) {
    if (!std::getenv("VANTREL_REAL_WINDOW") || QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (run through xvfb-run)";
    InstallQtPlatformInterfaces();
    QImage shot;
    QRect okOnScreen;
    QRect cancelOnScreen;
    QRect expectedOk;
    QRect expectedCancel;
    QRect dialogOnScreen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<COKCancel*>(QApplication::activeModalWidget());
        if (!dialog || !QTest::qWaitForWindowExposed(dialog))
            return;
        poll.stop();
        QApplication::processEvents();
        dialogOnScreen = QRect(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
        shot = dialog->screen()
                   ->grabWindow(0, dialogOnScreen.x(), dialogOnScreen.y(), dialogOnScreen.width(),
                                dialogOnScreen.height())
                   .toImage();
        okOnScreen = dialog->GetOkButton()->geometry();
        cancelOnScreen = dialog->GetCancelButton()->geometry();
        COKCancelMeasures measures;
        measures.dialogWidth = dialog->width();
        measures.labelWidth = dialog->GetMessageLabel()->width();
        measures.text = GetTextExtentInWindow(dialog->GetMessageLabel(), dialog->m_sMessage);
        measures.button = dialog->GetOkButton()->size();
        std::string name;
        GetWindowsVersion(name, measures.versionId);
        const COKCancelPlacement placement = ComputeOKCancelLayout(measures);
        expectedOk = placement.ok;
        expectedCancel = placement.cancel;
        dialog->GetCancelButton()->click();
    });
    poll.start(10);
    EXPECT_FALSE(AskOkCancelEmpty(u"Delete all images?"));
    UninstallQtPlatformInterfaces();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(okOnScreen, expectedOk);
    EXPECT_EQ(cancelOnScreen, expectedCancel);
    // Not blank: the face, the text and the buttons give several colours.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 3);
    // The buttons' frames differ from the dialog face beside them.
    const QRgb face = shot.pixel(2, shot.height() - 2);
    bool buttonSeen = false;
    for (int x = expectedOk.left(); x <= expectedOk.right() && !buttonSeen; ++x)
        buttonSeen = shot.pixel(x, expectedOk.center().y()) != face;
    EXPECT_TRUE(buttonSeen);
}
