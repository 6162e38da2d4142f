#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <optional>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>

#include <QComboBox>
#include <QMenu>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>

#include "core/AppState.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/SharedHelpers.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ImageDIB.h"
#include "ui/frame/TargetBorder.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/preview/DetailViewDialogs.h"
#include "ui/preview/DetailWindow.h"
#include "ui/preview/DetailWindowLinks.h"
#include "ui/preview/DetailWindowPickHost.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewPickToolHandler.h"
#include "ui/preview/tests/DetailViewTestSupport.h"

namespace detail_window_test {

using namespace detail_view_support;

// A detail window whose program version is fixed.
class CTestDetailWindow : public TDetailWindow {
public:
    explicit CTestDetailWindow(IDetailViewHost* host, CToolManager* tools = nullptr)
        : TDetailWindow(tools, nullptr, host) {}
    std::string GetApplicationVersion() override { return "2.5.1"; }
    CRect GetSnapRegion() override { return m_snapRegion; }
    // The offset dialog answers with the given offset (no answer: cancelled).
    int RunOffsetDialog(CDetailViewRepositionDialog& dialog) override {
        m_proposed = {dialog.m_nOffsetX, dialog.m_nOffsetY};
        if (!m_offsetAnswer)
            return QDialog::Rejected;
        dialog.m_nOffsetX = m_offsetAnswer->x();
        dialog.m_nOffsetY = m_offsetAnswer->y();
        return QDialog::Accepted;
    }
    // The size dialog answers with the given size (no answer: cancelled).
    int RunSizeDialog(CDetailViewSizeDialog& dialog) override {
        if (!m_sizeAnswer)
            return QDialog::Rejected;
        dialog.m_nWidth = m_sizeAnswer->width();
        dialog.m_nHeight = m_sizeAnswer->height();
        return QDialog::Accepted;
    }
    CRect m_snapRegion;
    std::optional<QSize> m_sizeAnswer;
    std::optional<QPoint> m_offsetAnswer;
    QPoint m_proposed;
};

struct CWindowFixture : public ::testing::Test {
    void SetUp() override {
        TDetailView::SetDetailBufferSize(900, 80);
        TDetailView::SetThreadedDetail(true);
        host.m_data = &data;
        iniPath = QDir::temp().filePath(QStringLiteral("vantrel_detail_%1.ini").arg(
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())));
        QFile::remove(iniPath);
        window = std::make_unique<CTestDetailWindow>(&host);
        window->SetIniPath(iniPath.toStdString());
    }
    void TearDown() override {
        window.reset();
        QFile::remove(iniPath);
        TDetailView::SetDetailBufferSize(900, 80);
        TDetailView::SetThreadedDetail(true);
    }
    void WriteIni(const QString& text) {
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    bool Enabled(int id) { return GetDlgItem(window.get(), id)->isEnabled(); }

    CFakeDetailHost host;
    CGeneratedImageData data;
    QString iniPath;
    std::unique_ptr<CTestDetailWindow> window;
};

TEST_F(CWindowFixture, SettingsGiveTheViewsLayoutAndCombo) {
    WriteIni(QStringLiteral("[DetailWindow]\nNoofViews=3\nWindowLayout=1\n"));
    window->InitWindow();
    EXPECT_EQ(window->GetViews(), 3);
    EXPECT_EQ(window->GetLayout(), 1);
    QComboBox* combo = window->GetLayoutCombo();
    ASSERT_EQ(combo->count(), 3);
    const std::pair<const char*, int> items[] = {{"1x3", 584}, {"3x1", 583}, {"2x2", 585}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(combo->itemText(i), items[i].first);
        EXPECT_EQ(combo->itemData(i).toInt(), items[i].second);
    }
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_FALSE(window->GetView(3)->isVisibleTo(window.get()));
    // The grid shows four views and disables adding and removing.
    window->ChangeLayout(2);
    EXPECT_EQ(window->GetViews(), 4);
    EXPECT_FALSE(Enabled(TDetailWindow::kAddViewId));
    EXPECT_FALSE(Enabled(TDetailWindow::kRemoveViewId));
    window->ChangeLayout(0);
    EXPECT_EQ(window->GetViews(), 4);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("1x4"));
}

TEST_F(CWindowFixture, OpensWithSquareViewsAndItsWholeStripBeforeAnyImage) {
    // No stored settings: one view; stored ones: a row of two, a column of three.
    struct Case {
        const char* ini;
        int columns, rows;
    };
    const Case cases[] = {{"", 1, 1}, {"NoofViews=2\n", 2, 1}, {"NoofViews=3\nWindowLayout=1\n", 1, 3}};
    for (const Case& c : cases) {
        WriteIni(QStringLiteral("[DetailWindow]\n") + QString::fromLatin1(c.ini));
        window = std::make_unique<CTestDetailWindow>(&host);
        window->SetIniPath(iniPath.toStdString());
        window->InitWindow();
        window->show();
        QCoreApplication::processEvents();
        const QSize view = window->GetView(0)->size();
        EXPECT_EQ(view, QSize(TDetailWindow::kStartViewSide, TDetailWindow::kStartViewSide)) << c.ini;
        // Every control of the strip above the views lies inside the window.
        const QRect combo = window->GetLayoutCombo()->geometry();
        EXPECT_LE(combo.right(), window->width()) << c.ini;
        EXPECT_GE(window->width(), c.columns * view.width() + (c.columns + 1) * 8) << c.ini;
        EXPECT_GE(window->height(), c.rows * view.height() + (c.rows + 1) * 24) << c.ini;
        const QToolButton* lock = window->findChild<QToolButton*>(QStringLiteral("1713"));
        if (lock) {
            EXPECT_LE(lock->geometry().bottom(), window->height()) << c.ini;
        }
    }
}

TEST_F(CWindowFixture, StoredValuesAreReadIntoTheirRanges) {
    struct Case {
        const char* text;
        int views, layout, size, minimum;
    };
    const Case cases[] = {
        {"NoofViews=0\nWindowLayout=7\n", 1, 0, 900, 80},
        {"NoofViews=9\nWindowLayout=2\n", 4, 2, 900, 80},
        {"NoofViews=two\nkMaxDetailViewSizeSectionKey=500\n", 1, 0, 900, 80},
        {"kMaxDetailViewSizeSectionKey=1200\n", 1, 0, 1200, 80},
        {"kMinDetailViewSizeSectionKey=1000\n", 1, 0, 1080, 1000},
        {"kMaxDetailViewSizeSectionKey=20000\n", 1, 0, 16383, 80},
        {"kMinDetailViewSizeSectionKey=-40\nkMaxDetailViewSizeSectionKey=-3\n", 1, 0, 900, 0},
    };
    for (const Case& c : cases) {
        TDetailView::SetDetailBufferSize(900, 80);
        WriteIni(QStringLiteral("[DetailWindow]\n") + QString::fromLatin1(c.text));
        EXPECT_EQ(window->ReadSettings(), c.views) << c.text;
        EXPECT_EQ(window->GetLayout(), c.layout) << c.text;
        EXPECT_EQ(TDetailView::GetDetailBufferSize(), c.size) << c.text;
        EXPECT_EQ(TDetailView::GetDetailBufferMinimum(), c.minimum) << c.text;
    }
}

TEST_F(CWindowFixture, NewVersionStartsThreadedAndTheExitWritesTheSettingsBack) {
    struct Case {
        const char* version;
        bool threaded;
    };
    for (const Case& c : {Case{"2.5.1", false}, Case{"2.5.1 ", false}, Case{"2.4.0", true}}) {
        WriteIni(QStringLiteral("[kApplicationVersionSection]\nkApplicationVersionKey=%1\n[DetailWindow]\n"
                                "kThreadedDetailKey=0\nNoofViews=2\n")
                     .arg(QString::fromLatin1(c.version)));
        window->ReadSettings();
        EXPECT_EQ(TDetailView::IsThreadedDetail(), c.threaded) << c.version;
    }
    window->InitWindow();
    window->ChangeLayout(1);
    EXPECT_TRUE(window->WriteSettings());
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is missing";
    QProcess reader;
    reader.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import configparser,sys\n"
                                         "c=configparser.ConfigParser()\nc.optionxform=str\nc.read(sys.argv[1])\n"
                                         "s=c['DetailWindow']\n"
                                         "print(s['NoofViews'],s['WindowLayout'],s['kMinDetailViewSizeSectionKey'],"
                                         "s['kMaxDetailViewSizeSectionKey'],s['kThreadedDetailKey'])"),
                          iniPath});
    ASSERT_TRUE(reader.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), QStringLiteral("2 1 80 900 1"));
}

TEST_F(CWindowFixture, UnreadableIniLeavesTheBuiltInValuesAndIsNotWritten) {
    QDir().mkpath(iniPath);
    EXPECT_EQ(window->ReadSettings(), 1);
    EXPECT_EQ(TDetailView::GetDetailBufferSize(), 900);
    EXPECT_FALSE(window->WriteSettings());
    QDir(iniPath).removeRecursively();
}

TEST_F(CWindowFixture, ButtonsFollowViewsAndZoomAndLimitsFollowTheLayout) {
    window->InitWindow();
    EXPECT_EQ(window->GetViews(), 1);
    EXPECT_FALSE(Enabled(TDetailWindow::kRemoveViewId));
    EXPECT_TRUE(Enabled(TDetailWindow::kAddViewId));
    for (int i = 0; i < 3; ++i)
        window->AddView();
    EXPECT_EQ(window->GetViews(), 4);
    EXPECT_FALSE(Enabled(TDetailWindow::kAddViewId));
    EXPECT_TRUE(Enabled(TDetailWindow::kRemoveViewId));
    EXPECT_FALSE(Enabled(TDetailWindow::kZoomOutId));
    for (const int zoom : {200, 400, 400}) {
        window->ZoomIn();
        EXPECT_EQ(window->GetZoomPercent(), zoom);
    }
    EXPECT_FALSE(Enabled(TDetailWindow::kZoomInId));
    for (const int zoom : {200, 100, 100}) {
        window->ZoomOut();
        EXPECT_EQ(window->GetZoomPercent(), zoom);
    }
    EXPECT_FALSE(Enabled(TDetailWindow::kZoomOutId));

    window->RemoveView();
    window->SetLayoutMetrics(30, 4, 8);
    QSize maximum, minimum;
    window->ComputeTrackLimits(maximum, minimum);
    EXPECT_EQ(minimum, QSize(272, 140));
    EXPECT_EQ(maximum, QSize(2735, 963));
}

TEST_F(CWindowFixture, DirectModeStopsAndRestartsNothing) {
    window->show();
    window->InitWindow();
    window->AddView();
    TDetailView::SetThreadedDetail(false);
    window->GetView(0)->SetCentre(0.5, 0.5);
    ASSERT_EQ(window->GetView(0)->UpdatePreview(nullptr), -1);
    const int reads = host.GetReads();
    EXPECT_EQ(window->KillUpdate(kWaitInfinite, true, nullptr), 0);
    window->StopAllViews();
    EXPECT_EQ(window->RestartPendingViews(), 0);
    EXPECT_EQ(host.GetReads(), reads);
}

TEST_F(CWindowFixture, ALockedViewIsStoppedOnlyByStopAllAndNeverRestarted) {
    window->show();
    window->InitWindow();
    window->AddView();
    // A capture file without image data: every update runs on the view's thread.
    host.m_imageDataEmpty = true;
    TDetailView* locked = window->GetView(1);
    locked->SetCentre(0.6, 0.5);
    window->GetLockButton(1)->click();
    ASSERT_TRUE(locked->IsLocked());
    host.HoldNextReads(1, locked);
    locked->BeginFeedbackThread(nullptr, 2);
    ASSERT_TRUE(host.WaitUntilHeld());
    std::vector<int> stopped;
    EXPECT_EQ(window->KillUpdate(kWaitInfinite, false, &stopped), 0);
    EXPECT_TRUE(stopped.empty());
    EXPECT_TRUE(locked->IsFeedbackThreadRunning(false));
    const int reads = host.GetReads();
    // The restart stops every view, the locked one too, and starts none of them again.
    EXPECT_EQ(window->RestartPendingViews(), 0);
    EXPECT_FALSE(locked->IsFeedbackThreadRunning(false));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.GetReads(), reads);
    EXPECT_FALSE(locked->IsFeedbackThreadRunning(false));
}

// A correction on a scanner image re-corrects a view whose last threaded update was cancelled
// from what it has read; on another image (here: none shown) the cancelled view reads again.
TEST_F(CWindowFixture, ACancelledViewIsReadAgainUnlessTheImageCameFromTheScanner) {
    window->show();
    window->InitWindow();
    TDetailView* view = window->GetView(0);
    view->SetCentre(0.5, 0.5);
    TDetailView::SetThreadedDetail(false);
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    TDetailView::SetThreadedDetail(true);
    ASSERT_TRUE(view->IsImageValid());
    for (const bool scannerImage : {true, false}) {
        host.m_previewHasImage = scannerImage;
        ASSERT_EQ(window->IsScannerImage(), scannerImage);
        view->m_LastResult = cmdCancelledUpdatePreview;
        const int reads = host.GetReads();
        window->UpdateCorrected_TS(false, true);
        EXPECT_EQ(host.GetReads(), scannerImage ? reads : reads + 1) << scannerImage;
    }
}

// The pick tool's click places the views through the window: without Alt only the selected
// view reads its new place; with Alt every view takes it, locked ones unlocked first.
TEST_F(CWindowFixture, SyncToSelectedUnlocksAndLockClickDeselects) {
    window->show();
    window->InitWindow();
    window->AddView();
    window->AddView();
    TDetailView::SetThreadedDetail(false);
    TDetailView* selected = window->GetSelectedView();
    ASSERT_EQ(selected, window->GetView(2));
    selected->SetCentre(0.3, 0.6);
    window->GetView(1)->SetCentre(0.8, 0.2);
    window->GetLockButton(0)->click();
    EXPECT_TRUE(window->IsLockButtonChecked(0));
    EXPECT_EQ(window->GetLockButtonIcon(0), kDetailLockedIcon);
    CDetailWindowPickHost pickHost(*window);
    int reads = host.GetReads();
    pickHost.PlaceViews(false);
    EXPECT_EQ(host.GetReads(), reads + 1);
    double otherX = 0, otherY = 0;
    window->GetView(1)->GetCentre(otherX, otherY);
    EXPECT_DOUBLE_EQ(otherX, 0.8);
    EXPECT_DOUBLE_EQ(otherY, 0.2);
    EXPECT_TRUE(window->IsLockButtonChecked(0));
    reads = host.GetReads();
    pickHost.PlaceViews(true);
    EXPECT_EQ(host.GetReads(), reads + 3);
    for (int index = 0; index < 3; ++index) {
        double x = 0, y = 0;
        window->GetView(index)->GetCentre(x, y);
        EXPECT_DOUBLE_EQ(x, 0.3) << index;
        EXPECT_DOUBLE_EQ(y, 0.6) << index;
        EXPECT_FALSE(window->IsLockButtonChecked(index)) << index;
    }
    EXPECT_EQ(window->GetLockButtonIcon(0), kDetailUnlockedIcon);
    // A click on the selected view's lock button locks it and deselects it.
    window->GetLockButton(2)->click();
    EXPECT_TRUE(window->IsLockButtonChecked(2));
    EXPECT_FALSE(window->GetView(2)->IsSelected());
}

// Start-up selects the last view shown, whichever was selected before.
TEST_F(CWindowFixture, TheLastViewBecomesTheSelectedOne) {
    window->show();
    window->InitWindow();
    window->AddView();
    window->AddView();
    window->DeselectAllViews();
    window->GetView(0)->SetSelected(true);
    window->SelectLastView();
    EXPECT_EQ(window->GetSelectedView(), window->GetView(2));
    EXPECT_FALSE(window->GetView(0)->IsSelected());
    EXPECT_FALSE(window->GetView(1)->IsSelected());
}

// Updates asked for while the window was hidden run when it shows: a full update reads the
// region, a re-correction draws the corrected pixels again without reading.
TEST_F(CWindowFixture, ViewsMarkedWhileHiddenUpdateWhenTheWindowShows) {
    window->show();
    window->InitWindow();
    window->AddView();
    TDetailView::SetThreadedDetail(false);
    host.m_window = window.get();
    TDetailView* full = window->GetView(0);
    TDetailView* recorrected = window->GetView(1);
    full->SetCentre(0.3, 0.3);
    recorrected->SetCentre(0.6, 0.6);
    ASSERT_EQ(recorrected->UpdatePreview(nullptr), -1);
    ASSERT_TRUE(recorrected->IsImageValid());

    window->Show(kSwHide);
    host.m_windowVisible = false;
    EXPECT_EQ(full->UpdatePreview(nullptr), 0);
    EXPECT_TRUE(full->IsDeferredWhileHidden());
    recorrected->UpdateCorrected(false, false);
    EXPECT_TRUE(recorrected->IsUpdatePending());
    std::uint8_t* pixels = recorrected->GetImage()->GetPixels();
    const std::uint8_t drawn = pixels[0];
    pixels[0] = static_cast<std::uint8_t>(drawn ^ 0x5A);
    const int reads = host.GetReads();

    host.m_windowVisible = true;
    window->Show(kSwShow);
    EXPECT_EQ(host.GetReads(), reads + 1);
    EXPECT_TRUE(full->IsImageValid());
    EXPECT_EQ(pixels[0], drawn);
    for (TDetailView* view : {full, recorrected}) {
        EXPECT_FALSE(view->IsDeferredWhileHidden());
        EXPECT_FALSE(view->IsUpdatePending());
    }
    // Showing a shown window updates nothing.
    window->Show(kSwShow);
    EXPECT_EQ(host.GetReads(), reads + 1);
}

// A new current file of the capture flow: every view updates at once on this thread, with
// threaded mode off meanwhile (where the same update starts a feedback thread), and the
// mode is back afterwards; a locked view only refreshes its label.
TEST_F(CWindowFixture, TheCaptureFlowsNewFileUpdatesEveryViewDirectlyWithTheThreadsSuspended) {
    window->show();
    window->InitWindow();
    window->AddView();
    window->AddView();
    host.m_window = window.get();
    TDetailView::SetThreadedDetail(false);
    for (int index = 0; index < 3; ++index) {
        window->GetView(index)->SetCentre(0.25 + 0.25 * index, 0.5);
        ASSERT_EQ(window->GetView(index)->UpdatePreview(nullptr), -1) << index;
    }
    window->GetLockButton(2)->click();
    ASSERT_TRUE(window->GetView(2)->IsLocked());
    TDetailView::SetThreadedDetail(true);
    // A picture without image data: a threaded update would run on a feedback thread.
    host.m_imageDataEmpty = true;
    const int reads = host.GetReads();
    IDetailWindowLink& link = *window;
    link.UpdateFeedbackAllSuspended(0, -1, 2);
    EXPECT_TRUE(TDetailView::IsThreadedDetail());
    EXPECT_EQ(host.GetReads(), reads + 2);
    EXPECT_EQ(host.GetLastReadThread(), std::this_thread::get_id());
    for (int index = 0; index < 3; ++index)
        EXPECT_FALSE(window->GetView(index)->HasFeedbackThread()) << index;

    // Without the suspension the same call starts the views' threads: the two unlocked views
    // read again, on threads of their own (a thread may be done before it is looked at, so its
    // reads tell, not its handle).
    window->UpdateFeedbackAll(0, -1, 2);
    EXPECT_TRUE(ProcessUntil([&] { return host.GetReads() == reads + 4; }));
    EXPECT_NE(host.GetLastReadThread(), std::this_thread::get_id());
    window->StopAllViews();
}

// Unlocking a view of a file reads its region again through the file source; a view
// without a valid image forgets it and is deselected; view 0 is drawn again on request.
TEST_F(CWindowFixture, UnlockingAViewOfAFileReadsItAgainAndTheFirstViewRedraws) {
    window->show();
    window->InitWindow();
    TDetailView::SetThreadedDetail(false);
    TDetailView* view = window->GetView(0);
    view->SetCentre(0.5, 0.5);
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    int reads = host.GetReads();
    // A device source: unlocking reads nothing.
    window->GetLockButton(0)->click();
    window->GetLockButton(0)->click();
    EXPECT_EQ(host.GetReads(), reads);
    EXPECT_NE(data.GetFileSource(), nullptr);
    // The file source is the current one: the unlocked view reads again.
    data.SetSource(CImageData::kSourceFile);
    window->GetLockButton(0)->click();
    window->GetLockButton(0)->click();
    EXPECT_EQ(host.GetReads(), reads + 1);

    std::uint8_t* pixels = view->GetImage()->GetPixels();
    const std::uint8_t drawn = pixels[0];
    pixels[0] = static_cast<std::uint8_t>(drawn ^ 0x5A);
    view->SetSelected(true);
    window->RedrawFirstView();
    EXPECT_EQ(pixels[0], drawn);
    EXPECT_FALSE(view->IsSelected());

    TDetailView* empty = window->GetView(0);
    empty->ForgetImage();
    empty->SetSelected(true);
    window->GetLockButton(0)->click();
    EXPECT_FALSE(empty->IsImagePresent());
    EXPECT_FALSE(empty->IsSelected());
}

// The held arrow keys are watched from the first detail view on, so the very first press in
// the window already counts as held when the window's key handling asks.
TEST_F(CWindowFixture, TheFirstArrowPressCountsAsHeld) {
    QWidget* combo = window->GetLayoutCombo();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(combo, &press);
    EXPECT_TRUE(window->IsArrowKeyDown(Qt::Key_Right));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(combo, &release);
    EXPECT_FALSE(window->IsArrowKeyDown(Qt::Key_Right));
}

TEST_F(CWindowFixture, LayoutPlacesTheViewsAndAddingGrowsTheWindow) {
    window->show();
    window->InitWindow();
    window->SetLayoutMetrics(8, 4, 8);
    struct Case {
        int layout;
        QSize window;
        QSize view;
        QPoint last;
    };
    // Row: (W - 4 gx) / 3; column: (H - 4 gy) / 3; grid: (W - 3 gx) / 2 by (H - 3 gy) / 2.
    for (const Case& c : {Case{0, {632, 216}, {200, 200}, {424, 8}}, Case{1, {216, 632}, {200, 200}, {8, 424}},
                          Case{2, {416, 416}, {196, 196}, {212, 212}}}) {
        SCOPED_TRACE(c.layout);
        window->ChangeLayout(c.layout);
        while (window->GetViews() < 3)
            window->AddView();
        while (c.layout != 2 && window->GetViews() > 3)
            window->RemoveView();
        window->resize(c.window);
        window->LayoutViews();
        const int last = c.layout == 2 ? 3 : 2;
        EXPECT_EQ(window->GetView(0)->size(), c.view);
        EXPECT_EQ(window->GetView(0)->pos(), QPoint(8, 8));
        EXPECT_EQ(window->GetView(last)->pos(), c.last);
        // The lock button sits below its view.
        EXPECT_EQ(window->GetLockButton(last)->pos(), c.last + QPoint(0, c.view.height() + 4));
    }
    // A view added to a row widens the window by a view and a gap.
    window->ChangeLayout(0);
    while (window->GetViews() > 1)
        window->RemoveView();
    window->resize(216, 216);
    window->LayoutViews();
    window->AddView();
    EXPECT_EQ(window->width(), 216 + 200 + 8);
    EXPECT_EQ(window->GetView(1)->size(), QSize(200, 200));
    window->RemoveView();
    EXPECT_EQ(window->width(), 216);
}

TEST_F(CWindowFixture, TheStripAboveTheViewsGivesTheGapsAndCarriesTheSizeLabel) {
    window->show();
    window->InitWindow();
    // One view between the detail sizes 80 and 900, with the gaps 8 and 24.
    EXPECT_EQ(window->minimumSize(), QSize(80 + 16, 80 + 48));
    EXPECT_EQ(window->maximumSize(), QSize(900 + 16 + 3, 900 + 48 + 3));
    EXPECT_GE(window->width(), 96);
    window->AddView();
    window->AddView();
    window->resize(700, 300);
    window->LayoutViews();
    // The remove button at (8, 4), 16 high: views start 4 + 20 down and 8 in.
    TDetailView* first = window->GetView(0);
    EXPECT_EQ(first->pos(), QPoint(8, 24));
    for (const int id : {int(TDetailWindow::kRemoveViewId), int(TDetailWindow::kAddViewId),
                         int(TDetailWindow::kZoomInId), int(TDetailWindow::kLayoutComboId)})
        EXPECT_LE(GetDlgItem(window.get(), id)->geometry().bottom(), first->y()) << id;
    struct Case {
        int layout;
        int labelled;
        bool threaded;
        const char* suffix;
    };
    for (const Case& c : {Case{0, 2, true, " (t)"}, Case{1, 0, false, ""}}) {
        TDetailView::SetThreadedDetail(c.threaded);
        window->ChangeLayout(c.layout);
        window->resize(700, 700);
        window->LayoutViews();
        TDetailView* view = window->GetView(c.labelled);
        EXPECT_EQ(window->GetSizeLabelView(), c.labelled);
        const QSize size = view->GetViewSize();
        EXPECT_EQ(window->GetSizeLabelText(),
                  QStringLiteral("%1x%2%3").arg(size.width()).arg(size.height()).arg(QLatin1String(c.suffix)));
        window->grab();
        const CRect label = window->GetSizeLabelRect();
        EXPECT_FALSE(label.IsRectEmpty()) << c.layout;
        EXPECT_EQ(label.right, view->x() + view->width()) << c.layout;
        EXPECT_EQ(label.bottom, view->y() - 5) << c.layout;
        EXPECT_GT(label.left, window->GetLayoutCombo()->geometry().right()) << c.layout;
    }
    // The grid labels view 1.
    window->ChangeLayout(2);
    EXPECT_EQ(window->GetSizeLabelView(), 1);
}

TEST_F(CWindowFixture, SetProportionsGrowsTheWindowByTheChangeOfEveryView) {
    window->show();
    window->InitWindow();
    window->AddView();
    window->AddView();
    window->resize(700, 300);
    window->LayoutViews();
    const QSize before = window->size();
    const QSize view = window->GetView(0)->GetViewSize();
    window->m_sizeAnswer = view + QSize(50, 0);
    SetAfterModal(false);
    window->OnOptionsCommand(TDetailWindow::kSetProportionsCommand);
    EXPECT_TRUE(IsAfterModal());
    EXPECT_EQ(window->size(), before + QSize(3 * 50 + 3, 3));
    // Cancelled or unchanged: the window keeps its size.
    const QSize after = window->size();
    window->m_sizeAnswer.reset();
    window->OnSetProportions();
    window->m_sizeAnswer = window->GetView(0)->GetViewSize();
    window->OnSetProportions();
    EXPECT_EQ(window->size(), after);
}

// A maximised window that adds a view is made normal first, keeping the maximised place; one
// that removes a view or changes its layout is normal at the end. A normal window stays as it is.
TEST_F(CWindowFixture, TheViewButtonsAndTheLayoutComboMakeAMaximisedWindowNormal) {
    window->InitWindow();
    window->showMaximized();
    ASSERT_TRUE(window->isMaximized());
    const QRect maximised = window->geometry();
    const int views = window->GetViews();
    auto* add = dynamic_cast<QToolButton*>(GetDlgItem(window.get(), TDetailWindow::kAddViewId));
    auto* remove = dynamic_cast<QToolButton*>(GetDlgItem(window.get(), TDetailWindow::kRemoveViewId));
    ASSERT_NE(add, nullptr);
    ASSERT_NE(remove, nullptr);
    add->click();
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(window->GetViews(), views + 1);
    EXPECT_EQ(window->geometry().topLeft(), maximised.topLeft());
    EXPECT_GE(window->width(), maximised.width()) << "grown from the maximised rectangle";

    struct Case {
        const char* control;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"remove", [&] { remove->click(); }},
        {"layout", [&] { emit window->GetLayoutCombo()->activated(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        window->showMaximized();
        ASSERT_TRUE(window->isMaximized());
        c.act();
        EXPECT_FALSE(window->isMaximized());
    }
    // A normal window keeps its rectangle through an added view's own growth only.
    window->ChangeLayout(0);
    while (window->GetViews() > 1)
        window->RemoveView();
    window->showNormal();
    const QPoint place = window->geometry().topLeft();
    add->click();
    EXPECT_EQ(window->geometry().topLeft(), place);
    EXPECT_FALSE(window->isMaximized());
}

TEST_F(CWindowFixture, OptionsMenuOffersItsCommandsForASelectedViewWithAnImage) {
    QMenu* menu = window->GetOptionsMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    const std::pair<const char*, int> items[] = {
        {"Set proportions...", 100}, {"Set offset...", 200}, {"Snap crop to detail view", 300}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(menu->actions()[i]->text(), items[i].first);
        EXPECT_EQ(menu->actions()[i]->data().toInt(), items[i].second);
    }
    window->show();
    window->InitWindow();
    window->UpdateOptionsMenu();
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    host.m_previewHasImage = true;
    window->UpdateOptionsMenu();
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    // Snapping needs a rendered view.
    EXPECT_FALSE(menu->actions()[2]->isEnabled());
}

// Made, the window selects its first view and makes its pick tool the preview's tool.
TEST_F(CWindowFixture, InitWindowSelectsTheFirstViewAndThePickTool) {
    WriteIni(QStringLiteral("[DetailWindow]\nNoofViews=2\n"));
    CToolManager tools;
    tools.SetTool(CToolManager::kCropTool, new CToolHandler(nullptr, QCursor(), nullptr));
    tools.SetTool(CToolManager::kPreviewPickTool, new CToolHandler(nullptr, QCursor(), nullptr));
    CTestDetailWindow made(&host, &tools);
    made.SetIniPath(iniPath.toStdString());
    ASSERT_EQ(tools.GetCurrentIndex(), CToolManager::kCropTool);
    made.InitWindow();
    EXPECT_EQ(tools.GetCurrentIndex(), CToolManager::kPreviewPickTool);
    EXPECT_TRUE(made.GetView(0)->IsSelected());
    EXPECT_FALSE(made.GetView(1)->IsSelected());
    // Every view, shown or not, has its square picture: 900, 900, half and a quarter.
    const int sides[] = {900, 900, 450, 225};
    for (int index = 0; index < TDetailWindow::kMaxViews; ++index) {
        const CImageDIB* image = made.GetView(index)->GetImage();
        ASSERT_NE(image, nullptr) << index;
        EXPECT_EQ(image->GetBounds(), CRect(0, 0, sides[index], sides[index])) << index;
    }
}

// The add button selects the new view and makes the pick tool the preview's tool, so that the
// next click on the preview places it; removing the selected last view selects the one before.
TEST_F(CWindowFixture, TheViewButtonsSelectTheViewAndThePickTool) {
    CToolManager tools;
    tools.SetTool(CToolManager::kCropTool, new CToolHandler(nullptr, QCursor(), nullptr));
    tools.SetTool(CToolManager::kPreviewPickTool, new CToolHandler(nullptr, QCursor(), nullptr));
    CTestDetailWindow made(&host, &tools);
    made.SetIniPath(iniPath.toStdString());
    made.InitWindow();
    made.show();
    auto* add = qobject_cast<QToolButton*>(GetDlgItem(&made, TDetailWindow::kAddViewId));
    auto* remove = qobject_cast<QToolButton*>(GetDlgItem(&made, TDetailWindow::kRemoveViewId));
    ASSERT_TRUE(add && remove);
    tools.SelectTool(CToolManager::kCropTool);
    add->click();
    EXPECT_EQ(made.GetViews(), 2);
    EXPECT_EQ(made.GetSelectedView(), made.GetView(1));
    EXPECT_EQ(tools.GetCurrentIndex(), CToolManager::kPreviewPickTool);
    tools.SelectTool(CToolManager::kCropTool);
    remove->click();
    EXPECT_EQ(made.GetViews(), 1);
    EXPECT_EQ(made.GetSelectedView(), made.GetView(0));
    EXPECT_EQ(tools.GetCurrentIndex(), CToolManager::kPreviewPickTool);
    // A view that was not selected goes without taking the tool.
    add->click();
    made.DeselectAllViews();
    made.GetView(0)->SetSelected(true);
    tools.SelectTool(CToolManager::kCropTool);
    remove->click();
    EXPECT_EQ(tools.GetCurrentIndex(), CToolManager::kCropTool);
    EXPECT_EQ(made.GetSelectedView(), made.GetView(0));
}

TEST_F(CWindowFixture, ClosingTheWindowGivesThePreviewBackTheCropTool) {
    CToolManager tools;
    tools.SetTool(CToolManager::kCropTool, new CToolHandler(nullptr, QCursor(), nullptr));
    tools.SetTool(CToolManager::kPreviewPickTool, new CToolHandler(nullptr, QCursor(), nullptr));
    CTestDetailWindow made(&host, &tools);
    made.SetIniPath(iniPath.toStdString());
    made.InitWindow();
    made.show();
    ASSERT_EQ(tools.GetCurrentIndex(), CToolManager::kPreviewPickTool);
    made.close();
    EXPECT_FALSE(made.isVisible());
    EXPECT_EQ(tools.GetCurrentIndex(), CToolManager::kCropTool);
    // With another tool active the close leaves it.
    made.show();
    tools.SelectTool(CToolManager::kPreviewPickTool);
    tools.SetTool(6, new CToolHandler(nullptr, QCursor(), nullptr));
    tools.SelectTool(6);
    made.close();
    EXPECT_EQ(tools.GetCurrentIndex(), 6);
}

TEST_F(CWindowFixture, SnapCropKeepsAnEqualFrameAndRemovesATinyOne) {
    CToolManager tools;
    tools.SetTool(CToolManager::kPreviewPickTool, new CToolHandler(nullptr, QCursor(), nullptr));
    CTestDetailWindow snapping(&host, &tools);
    snapping.show();
    snapping.InitWindow();
    host.m_crop = CRect(10, 20, 110, 90);
    struct Case {
        CRect region;
        std::vector<CRect> snapped;
    };
    for (const Case& c : {Case{CRect(10, 20, 110, 90), {}}, Case{CRect(), {}},
                          Case{CRect(40, 40, 46, 46), {CRect()}},
                          Case{CRect(50, 60, 250, 210), {CRect(50, 60, 250, 210)}}}) {
        host.m_snapped.clear();
        snapping.m_snapRegion = c.region;
        snapping.OnOptionsCommand(TDetailWindow::kSnapCropCommand);
        EXPECT_EQ(host.m_snapped, c.snapped) << c.region.left << "," << c.region.top;
    }
    // Without a selected view nothing happens.
    snapping.DeselectAllViews();
    host.m_snapped.clear();
    snapping.OnSnapCrop();
    EXPECT_TRUE(host.m_snapped.empty());
}

TEST_F(CWindowFixture, SetOffsetProposesTheCentreInPixelsAndMovesTheView) {
    window->show();
    window->InitWindow();
    TDetailView::SetThreadedDetail(false);
    host.m_previewImage = CRect(0, 0, 2000, 1000);
    TDetailView* view = window->GetView(0);
    view->SetCentre(0.5, 0.5);
    window->OnSetOffset();
    EXPECT_EQ(window->m_proposed, QPoint(1000, 500));
    const int reads = host.GetReads();
    window->m_offsetAnswer = QPoint(500, 250);
    window->OnOptionsCommand(TDetailWindow::kSetOffsetCommand);
    double x = 0, y = 0;
    view->GetCentre(x, y);
    EXPECT_DOUBLE_EQ(x, 0.25);
    EXPECT_DOUBLE_EQ(y, 0.25);
    EXPECT_EQ(host.GetReads(), reads + 1);
    // A locked view keeps its place.
    window->GetLockButton(0)->click();
    window->DeselectAllViews();
    view->SetSelected(true);
    window->m_offsetAnswer = QPoint(0, 0);
    window->OnSetOffset();
    view->GetCentre(x, y);
    EXPECT_DOUBLE_EQ(x, 0.25);
}

// A tool in the pick slot that records the moves it is given.
class CRecordingPickTool : public CToolHandler {
public:
    CRecordingPickTool() : CToolHandler(nullptr, QCursor(), nullptr) {}
    bool OnMouseMove(unsigned flags, QPoint point) override {
        m_moves.emplace_back(static_cast<int>(flags), point);
        return false;
    }
    std::vector<std::pair<int, QPoint>> m_moves;
};

TEST_F(CWindowFixture, SetOffsetResetsThePreviewsPickStateAndMovesTheGhostToTheNewPlace) {
    CToolManager tools;
    auto* pick = new CRecordingPickTool;
    tools.SetTool(CToolManager::kPreviewPickTool, pick);
    int resets = 0;
    SetResetPreviewAfterModalHook([&] { ++resets; });
    CTestDetailWindow placing(&host, &tools);
    placing.show();
    placing.InitWindow();
    TDetailView::SetThreadedDetail(false);
    host.m_previewImage = CRect(10, 20, 2010, 1020);
    host.m_scroll = QPoint(100, 50);
    placing.GetView(0)->SetCentre(0.5, 0.5);
    // Cancelled: the flag is up, nothing else happens.
    SetAfterModal(false);
    placing.OnSetOffset();
    EXPECT_TRUE(IsAfterModal());
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(pick->m_moves.empty());
    placing.m_offsetAnswer = QPoint(500, 250);
    placing.OnSetOffset();
    EXPECT_FALSE(IsAfterModal());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(tools.GetCurrentIndex(), CToolManager::kPreviewPickTool);
    ASSERT_EQ(pick->m_moves.size(), 1u);
    EXPECT_EQ(pick->m_moves[0].first, CPreviewPickToolHandler::kSyntheticMove);
    EXPECT_EQ(pick->m_moves[0].second, QPoint(10 + 500 - 100, 20 + 250 - 50));
    // While the application closes only the flag is cleared.
    SetAfterModal(true);
    SetAppQuitting(true);
    ResetPreviewAfterModal();
    SetAppQuitting(false);
    EXPECT_FALSE(IsAfterModal());
    EXPECT_EQ(resets, 1);
    SetResetPreviewAfterModalHook(nullptr);
}

TEST_F(CWindowFixture, TargetBorderFramesTheSelectedView) {
    window->show();
    window->InitWindow();
    window->AddView();
    CTargetBorder* border = window->GetTargetBorder();
    EXPECT_EQ(border->GetTarget(), window->GetView(1));
    EXPECT_TRUE(border->isVisible());
    window->DeselectAllViews();
    EXPECT_FALSE(border->isVisible());
    window->GetView(0)->SetSelected(true);
    EXPECT_EQ(border->GetTarget(), window->GetView(0));
    EXPECT_TRUE(border->isVisible());
}

TEST_F(CWindowFixture, CentreLimitsFollowTheSelectedRegionAndClampUnlockedViews) {
    window->show();
    window->InitWindow();
    window->AddView();
    // Without a preview image the limits are the whole image and stay not valid.
    window->ComputeCentreLimits();
    EXPECT_FALSE(window->AreCentreLimitsValid());
    EXPECT_DOUBLE_EQ(window->GetCentreLimit(TDetailWindow::eMaxX, false), 1.0);
    TDetailView* unlocked = window->GetView(0);
    TDetailView* locked = window->GetView(1);
    unlocked->SetCentre(0.0, 0.0);
    locked->SetCentre(0.0, 0.0);
    window->GetLockButton(1)->click();
    ASSERT_TRUE(locked->IsLocked());
    host.m_previewHasImage = true;
    host.m_previewImage = CRect(0, 0, CFakeDetailHost::kPreviewWidth, CFakeDetailHost::kPreviewHeight);
    host.m_detailImageWidth = CFakeDetailHost::kPreviewWidth;
    window->ZoomIn();
    window->ComputeCentreLimits();
    ASSERT_TRUE(window->AreCentreLimitsValid());
    const QSize size = unlocked->GetViewSize();
    ASSERT_GT(size.width(), 0);
    // Half a region from each edge: the region is the view's size over the zoom of 200 %.
    const double halfW = RoundToInt(size.width() / 2.0f) / 2.0;
    const double halfH = RoundToInt(size.height() / 2.0f) / 2.0;
    const double w = CFakeDetailHost::kPreviewWidth, h = CFakeDetailHost::kPreviewHeight;
    EXPECT_NEAR(window->GetCentreLimit(TDetailWindow::eMinX, false), halfW / w, 0.5 / w);
    EXPECT_NEAR(window->GetCentreLimit(TDetailWindow::eMaxY, false), 1.0 - halfH / h, 0.5 / h);
    // At 100 % the region is twice as large.
    EXPECT_NEAR(window->GetCentreLimit(TDetailWindow::eMinX, true), size.width() / 2.0 / w, 0.5 / w);
    EXPECT_NEAR(window->GetCentreLimit(TDetailWindow::eMaxX, true), 1.0 - size.width() / 2.0 / w, 0.5 / w);
    double x = -1, y = -1;
    unlocked->GetCentre(x, y);
    EXPECT_DOUBLE_EQ(x, window->GetCentreLimit(TDetailWindow::eMinX, false));
    EXPECT_DOUBLE_EQ(y, window->GetCentreLimit(TDetailWindow::eMinY, false));
    locked->GetCentre(x, y);
    EXPECT_DOUBLE_EQ(x, 0.0);
    EXPECT_DOUBLE_EQ(y, 0.0);
    // The zoom buttons invalidate them.
    qobject_cast<QToolButton*>(GetDlgItem(window.get(), TDetailWindow::kZoomOutId))->click();
    EXPECT_FALSE(window->AreCentreLimitsValid());
}

TEST_F(CWindowFixture, SelectedRegionIsClampedIntoTheImageAndScaledToItsWidth) {
    window->show();
    window->InitWindow();
    host.m_previewHasImage = true;
    // The preview shows the image at twice the width of the picture the regions come from.
    host.m_previewImage = CRect(0, 0, 2 * CFakeDetailHost::kPreviewWidth, 2 * CFakeDetailHost::kPreviewHeight);
    host.m_detailImageWidth = CFakeDetailHost::kPreviewWidth;
    TDetailView* view = window->GetView(0);
    CRect region;
    window->GetSelectedRegionRect(QPoint(1000, 800), region);
    const CRect source = view->GetPreviewRegion(true, 0.5, 0.5);
    EXPECT_EQ(region, CRect(2 * source.left, 2 * source.top, 2 * source.right, 2 * source.bottom));
    EXPECT_EQ(window->GetSelectedRegion(), region);
    // Points outside the image give the region at its corner.
    CRect outside, corner;
    window->GetSelectedRegionRect(QPoint(-50, 99999), outside);
    window->GetSelectedRegionRect(QPoint(0, 1600), corner);
    EXPECT_EQ(outside, corner);
    EXPECT_EQ(outside.left, 0);
    EXPECT_EQ(outside.bottom, 1600);
}


TEST_F(CWindowFixture, TheWindowInstallsItsPreviewPickToolAndTakesItAway) {
    CToolManager tools;
    {
        CTestDetailWindow picking(&host, &tools);
        CToolHandler* installed = tools.GetTool(CToolManager::kPreviewPickTool);
        ASSERT_NE(installed, nullptr);
        EXPECT_EQ(installed, picking.GetPreviewPickTool());
        // Over the preview the tool shows the plain arrow; its ghost frame marks the place.
        EXPECT_EQ(installed->GetCursor().shape(), Qt::ArrowCursor);
        picking.SelectPickTool();
        EXPECT_EQ(tools.GetCurrentIndex(), CToolManager::kPreviewPickTool);
    }
    EXPECT_EQ(tools.GetTool(CToolManager::kPreviewPickTool), nullptr);
    EXPECT_EQ(tools.GetCurrentTool(), nullptr);
    // A tool the manager already holds stays.
    auto* own = new CToolHandler(nullptr, QCursor(), nullptr);
    tools.SetTool(CToolManager::kPreviewPickTool, own);
    {
        CTestDetailWindow keeping(&host, &tools);
        EXPECT_EQ(keeping.GetPreviewPickTool(), nullptr);
    }
    EXPECT_EQ(tools.GetTool(CToolManager::kPreviewPickTool), own);
}

// A preview as the pick tool sees it: 400 x 300 client pixels all showing image, no scroll,
// and a pointer the test places.
class CFakePickHost : public IPreviewPickHost {
public:
    CFakePickHost() { m_client.resize(400, 300); }
    bool IsAppClosing() override { return false; }
    bool HasPreview() override { return true; }
    bool HasDetailWindow() override { return true; }
    bool PreviewHasImage() override { return true; }
    CRect GetPreviewImageRect() override { return CRect(0, 0, 400, 300); }
    QPoint GetScrollPosition() override { return {}; }
    CRect GetVisibleImageArea() override { return CRect(0, 0, 400, 300); }
    CRect GetClientRect() override { return CRect(0, 0, 400, 300); }
    bool IsCursorOverPreviewImage() override { return m_client.rect().contains(m_cursor); }
    QPoint GetCursorPosition() override { return m_cursor; }
    bool IsPreviewBusy() override { return false; }
    bool IsAppIdle() override { return true; }
    bool IsAltHeld() override { return false; }
    bool IsShowingScannerPreview() override { return false; }
    QWidget* GetGhostWindow() override { return &m_client; }
    CRect DetailRectAt(QPoint p) override {
        return CRect(p.x() - m_halfWidth, p.y() - m_halfHeight, p.x() + m_halfWidth, p.y() + m_halfHeight);
    }
    void UnlockAllViews() override {}
    bool IsSelectedViewMovable() override { return true; }
    void CentreSelectedViewAt(double, double) override {}
    void PlaceViews(bool) override {}
    void DeselectAll() override {}
    void EndPreviewPick() override {}
    void FocusPreview() override {}
    void FocusDetailWindow() override {}
    void MarkPickClick() override {}

    QWidget m_client;
    QPoint m_cursor;
    // Half the selected view's region.
    int m_halfWidth = 20;
    int m_halfHeight = 15;
};

// The pick is in progress while the slot-5 tool is active and its ghost follows the pointer
// over the image; a pick away from the image loses its ghost; the ghost follows the pointer
// only inside the preview's client area.
TEST_F(CWindowFixture, PickIsInProgressWhileItsGhostFollowsThePointerOverTheImage) {
    CToolManager tools;
    CFakePickHost pickHost;
    pickHost.m_client.show();
    auto* pick = new CPreviewPickToolHandler(QCursor(), &pickHost.m_client, &pickHost);
    tools.SetTool(CToolManager::kPreviewPickTool, pick);
    CTestDetailWindow picking(&host, &tools);
    // The preview asks the window through its neighbour whether the detail pick is active: a
    // pan pauses it and a tool switch cancels it only while the ghost follows the pointer.
    CDetailWindowNeighbour neighbour(picking);
    CPreview preview;
    CPreviewNeighbours neighbours = preview.GetNeighbours();
    neighbours.detailWindow = &neighbour;
    preview.SetNeighbours(neighbours);
    EXPECT_FALSE(picking.IsPickToolPicking());
    tools.SelectTool(CToolManager::kPreviewPickTool);
    EXPECT_FALSE(picking.IsPickToolPicking()) << "no ghost yet";
    EXPECT_FALSE(preview.IsDetailPickActive());
    EXPECT_FALSE(preview.CancelDetailPick());
    pickHost.m_cursor = QPoint(100, 80);
    pick->OnMouseMove(0, pickHost.m_cursor);
    ASSERT_TRUE(picking.IsPickToolPicking());
    EXPECT_TRUE(preview.IsDetailPickActive());
    EXPECT_EQ(tools.GetCurrentIndex(), CToolManager::kPreviewPickTool);
    EXPECT_EQ(pick->GetGhost().GetFrameRect(), CRect(80, 65, 120, 95));

    pickHost.m_cursor = QPoint(300, 200);
    picking.UpdatePickGhost();
    EXPECT_EQ(pick->GetGhost().GetFrameRect(), CRect(280, 185, 320, 215));
    pickHost.m_cursor = QPoint(500, 200);
    picking.UpdatePickGhost();
    EXPECT_EQ(pick->GetGhost().GetFrameRect(), CRect(280, 185, 320, 215)) << "outside the client area";

    // Over the image (any pointer lies inside this screen rectangle) the pick goes on.
    host.m_previewImageOnScreen = CRect(-100000, -100000, 100000, 100000);
    EXPECT_TRUE(picking.IsPickInProgress());
    EXPECT_TRUE(picking.IsPickToolPicking());
    host.m_previewImageOnScreen = CRect();
    EXPECT_FALSE(picking.IsPickInProgress());
    EXPECT_FALSE(picking.IsPickToolPicking()) << "the ghost ends away from the image";
    // Another active tool is never picking.
    pick->OnMouseMove(0, QPoint(100, 80));
    tools.SelectTool(CToolManager::kCropTool);
    EXPECT_FALSE(picking.IsPickToolPicking());
    EXPECT_FALSE(picking.IsPickInProgress());
}

// A detail window that paints while its pick tool shows the ghost gives the ghost the region
// the selected view now covers at the ghost's last point (the view's size changed meanwhile).
TEST_F(CWindowFixture, APaintWhileThePickToolShowsItsGhostRefreshesTheGhostsRegion) {
    CToolManager tools;
    CFakePickHost pickHost;
    pickHost.m_client.show();
    auto* pick = new CPreviewPickToolHandler(QCursor(), &pickHost.m_client, &pickHost);
    tools.SetTool(CToolManager::kPreviewPickTool, pick);
    CTestDetailWindow picking(&host, &tools);
    picking.show();
    QCoreApplication::processEvents();
    tools.SelectTool(CToolManager::kPreviewPickTool);
    pickHost.m_cursor = QPoint(100, 80);
    pick->OnMouseMove(0, pickHost.m_cursor);
    ASSERT_TRUE(pick->IsGhostShowing());
    ASSERT_EQ(pick->GetGhost().GetFrameRect(), CRect(80, 65, 120, 95));

    pickHost.m_halfWidth = 30;
    pickHost.m_halfHeight = 20;
    picking.repaint();
    EXPECT_EQ(pick->GetGhost().GetFrameRect(), CRect(70, 60, 130, 100));
    EXPECT_FALSE(pick->HasMoved());
}

// The pick tool's scanner-preview question: the file scanner as the image data's source, a
// preview without an image and camera mode each answer no.
TEST(DetailWindowPickHostTest, AScannerPreviewNeedsANonFileSourceAnImageAndNoCamera) {
    struct CCameraHost : CFakeDetailHost {
        bool HasCurrentCamera() override { return m_camera; }
        bool m_camera = false;
    };
    struct Case {
        bool fileSource;
        bool hasImage;
        bool camera;
        bool expected;
    };
    const Case cases[] = {{false, true, false, true},
                          {true, true, false, false},
                          {false, false, false, false},
                          {false, true, true, false}};
    for (const Case& c : cases) {
        CCameraHost host;
        CGeneratedImageData data;
        host.m_data = &data;
        host.m_previewHasImage = c.hasImage;
        host.m_camera = c.camera;
        // A file kind that the window's old guess took for "no file shown" must not matter.
        host.m_fileKind = 0;
        if (c.fileSource)
            data.SetSource(CImageData::kSourceFile);
        CTestDetailWindow window(&host);
        CDetailWindowPickHost pickHost(window);
        EXPECT_EQ(pickHost.IsShowingScannerPreview(), c.expected)
            << "file " << c.fileSource << " image " << c.hasImage << " camera " << c.camera;
    }
    // Without image data there is nothing shown.
    CFakeDetailHost host;
    host.m_previewHasImage = true;
    CTestDetailWindow window(&host);
    EXPECT_FALSE(CDetailWindowPickHost(window).IsShowingScannerPreview());
}

} // namespace detail_window_test
