// Stepping through the browser's images (wrap-around at both ends, by rows, from no open
// file), the slide show (the question, the full-screen arrangement, the timer and its
// frequency, the controller's keys and buttons, a placement that fails) and the window's keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/SbEx.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/SlideShowController.h"
#include "ui/previewwindow/tests/ShownFileTestSupport.h"

namespace image_stepping_test {

constexpr std::uint32_t kSteppingBit = 0x20000000;

// A viewer whose handler lists the test's images, a number of them in each row.
class CSteppingViewer : public CRecordingViewer {
public:
    bool HasThumbnailHandler() override { return true; }
    int GetIconsPerRow() override { return m_perRow; }
    int GetImageCount() override { return static_cast<int>(m_images.size()); }
    int FindImage(const CFileSpec& file) override {
        for (std::size_t i = 0; i < m_images.size(); ++i)
            if (m_images[i] == file)
                return static_cast<int>(i);
        return -1;
    }
    bool GetImage(int position, CFileSpec& file) override {
        if (position < 0 || position >= GetImageCount())
            return false;
        file = m_images[static_cast<std::size_t>(position)];
        return true;
    }
    int m_perRow = 4;
    std::vector<CFileSpec> m_images;
};

class CSteppingBrowser : public CRecordingBrowser {
public:
    IPreviewBrowserViewer* GetViewer() override { return &m_list; }
    CSteppingViewer m_list;
};

CFileSpec ImageSpec(int i) {
    return SpecOfPath("/images/image" + std::to_string(i) + ".ruv");
}

class ImageSteppingTest : public testing::Test {
protected:
    void SetUp() override {
        m_window = m_rig.MakeWindow();
        m_window->AttachView();
        auto flow = std::make_unique<CFileFlow>();
        m_flow = flow.get();
        m_window->SetCaptureFlow(std::move(flow));
        for (int i = 0; i < 10; ++i)
            m_browser.m_list.m_images.push_back(ImageSpec(i));
        m_window->SetImageBrowser(&m_browser);
        m_window->m_openFile = [this](const CFileSpec& spec, std::int16_t, bool) {
            m_opened.push_back(m_browser.m_list.FindImage(spec));
            m_flow->m_file = spec;
            return true;
        };
        m_window->m_askYesNo = [this](const QString& text) {
            m_questions.push_back(text);
            return m_answerYes;
        };
        m_window->m_placeSlideShowWindow = [this](QWidget* window) {
            m_placed.push_back(window);
            return m_placementWorks;
        };
        CSlideShowController::MainFrameCommandPoster() = [this](int command) { m_posted.push_back(command); };
        CSlideShowController::RememberedFrequency() = 2;
    }
    void TearDown() override {
        m_window->StopSlideShow();
        m_window.reset();
        CSlideShowController::MainFrameCommandPoster() = nullptr;
    }
    void OpenImage(int i) { m_flow->m_file = ImageSpec(i); }
    // Runs the events posted so far (the controller's posted stop).
    static void RunPosted() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool StartShow() {
        m_answerYes = true;
        return m_window->AskStartSlideShow(true);
    }

    CWindowRig m_rig;
    std::unique_ptr<CPreviewWindow> m_window;
    CFileFlow* m_flow = nullptr;
    CSteppingBrowser m_browser;
    std::vector<int> m_opened;
    QStringList m_questions;
    bool m_answerYes = false;
    bool m_placementWorks = true;
    std::vector<QWidget*> m_placed;
    std::vector<int> m_posted;
};

TEST_F(ImageSteppingTest, StepsWrapAroundByImagesAndRows) {
    struct SCase {
        int from;
        int key;
        int expected;
    };
    const SCase cases[] = {{0, 37, 9}, {9, 39, 0}, {1, 38, 9}, {8, 40, 0}, {4, 39, 5}, {5, 37, 4}, {6, 38, 2}, {2, 40, 6}};
    for (const SCase& c : cases) {
        OpenImage(c.from);
        m_opened.clear();
        // The thumbnail of the image left does not stay over the next one.
        m_window->GetPreview()->SetThumbnailShown(true, false);
        EXPECT_TRUE(m_window->StepImage(-1, c.key)) << c.from << " " << c.key;
        EXPECT_EQ(m_opened, std::vector<int>{c.expected}) << c.from << " " << c.key;
        EXPECT_EQ(m_window->m_StateFlags & kSteppingBit, 0u);
        EXPECT_FALSE(m_window->GetPreview()->IsThumbnailShown());
    }
}

TEST_F(ImageSteppingTest, WithoutAnOpenFileNameTheFirstStepOpensTheFirstImage) {
    EXPECT_TRUE(m_window->StepImage(-1, 37));
    EXPECT_EQ(m_opened, std::vector<int>{0});
    // A file outside the list starts there too; an index opens that position.
    m_flow->m_file = SpecOfPath("/elsewhere/other.ruv");
    EXPECT_TRUE(m_window->StepImage(-1, 39));
    EXPECT_TRUE(m_window->StepImage(7, 0));
    EXPECT_EQ(m_opened, (std::vector<int>{0, 0, 7}));
}

TEST_F(ImageSteppingTest, MissingRequirementsOpenNothingAndClearTheBit) {
    OpenImage(3);
    EXPECT_FALSE(m_window->StepImage(-1, 13));  // not a stepping key
    m_browser.m_list.m_perRow = 0;
    EXPECT_FALSE(m_window->StepImage(-1, 39));
    m_browser.m_list.m_perRow = 4;
    m_browser.m_list.m_images.clear();
    EXPECT_FALSE(m_window->StepImage(-1, 39));
    m_window->SetImageBrowser(nullptr);
    EXPECT_FALSE(m_window->StepImage(-1, 39));
    EXPECT_TRUE(m_opened.empty());
    EXPECT_EQ(m_window->m_StateFlags & kSteppingBit, 0u);
}

TEST_F(ImageSteppingTest, TheButtonsStepBackAndForth) {
    OpenImage(0);
    m_window->RunCommand(32925);
    m_window->RunCommand(32924);
    m_window->RunCommand(32924);
    EXPECT_EQ(m_opened, (std::vector<int>{9, 0, 1}));
    EXPECT_TRUE(m_window->GetControl(32924) == nullptr || m_window->GetControl(32924)->isEnabled());
}

// In the maximised preview area the stepping button leaves the control column while the step
// runs (its record says disabled) and is stacked back afterwards, by click and by Ctrl+Right.
TEST_F(ImageSteppingTest, InTheMaximisedColumnTheSteppingButtonLeavesAndComesBack) {
    m_window->resize(900, 700);
    m_window->show();
    QCoreApplication::processEvents();
    qobject_cast<QAbstractButton*>(m_window->GetControl(kLockPanelButton))->setChecked(true);
    m_window->OnLockPanel();
    qobject_cast<QAbstractButton*>(m_window->GetControl(kPanelButton))->click();
    ASSERT_TRUE(m_window->IsMaximisedLayout());
    QWidget* next = m_window->GetControl(32924);
    ASSERT_NE(next, nullptr);
    const int columnX = m_window->GetControl(kPanelButton)->x();
    ASSERT_EQ(next->x(), columnX);
    std::vector<bool> recordDuringStep;
    m_window->m_openFile = [&](const CFileSpec& spec, std::int16_t, bool) {
        recordDuringStep.push_back(m_window->FindLayoutRecord(next)->enabled);
        EXPECT_LT(next->geometry().right(), 0) << "a disabled button is not stacked";
        m_flow->m_file = spec;
        return true;
    };
    OpenImage(0);
    m_window->RunCommand(32924);
    EXPECT_EQ(recordDuringStep, std::vector<bool>{false});
    EXPECT_TRUE(m_window->FindLayoutRecord(next)->enabled);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(next->x(), columnX);
    m_window->m_openFile = nullptr;
}

TEST_F(ImageSteppingTest, NoToTheQuestionChangesNothing) {
    OpenImage(2);
    QWidget* previewParent = m_window->GetPreview()->parentWidget();
    EXPECT_TRUE(m_window->AskStartSlideShow(true));
    EXPECT_EQ(m_questions, QStringList{"Start slide show ?"});
    EXPECT_FALSE(m_window->IsSlideShowActive());
    EXPECT_EQ(m_window->GetSlideShowController(), nullptr);
    EXPECT_EQ(m_window->GetSlideShowTimer(), -1);
    EXPECT_TRUE(m_opened.empty());
    EXPECT_EQ(m_window->GetPreview()->parentWidget(), previewParent);
}

TEST_F(ImageSteppingTest, YesFillsTheScreenStepsAndArmsTheTimer) {
    QWidget* previewParent = m_window->GetPreview()->parentWidget();
    ASSERT_NE(previewParent, nullptr);
    m_rig.m_frame.show();
    OpenImage(8);
    ASSERT_TRUE(StartShow());
    EXPECT_TRUE(m_window->IsSlideShowActive());
    CSlideShowController* controller = m_window->GetSlideShowController();
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(m_placed.size(), 2u);
    EXPECT_EQ(m_placed[0], controller);
    EXPECT_TRUE(m_placed[1]->windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(m_window->GetPreview()->window(), m_placed[1]);
    EXPECT_FALSE(m_rig.m_frame.isVisible());
    // The view paints for the full screen (black ground, nothing drawn over the picture).
    CPreview* preview = m_window->GetPreview();
    EXPECT_TRUE(preview->IsFullScreen());
    EXPECT_EQ(m_opened, std::vector<int>{9});
    EXPECT_EQ(controller->windowTitle(), "Slide Show #9 of 10");
    EXPECT_EQ(m_window->GetSlideShowTimer(), kSlideShowTimerId);
    EXPECT_EQ(m_window->GetSlideShowInterval(), 2000);
    // A second question while the show runs is not asked.
    EXPECT_FALSE(m_window->AskStartSlideShow(true));
    EXPECT_EQ(m_questions.size(), 1);

    // A tick steps and re-arms with the controller's (clamped) frequency.
    controller->m_Frequency = 7;
    controller->UpdateData(false);
    EXPECT_EQ(controller->m_Frequency, 5);
    m_window->OnTimer(kSlideShowTimerId);
    EXPECT_EQ(m_opened, (std::vector<int>{9, 0}));
    EXPECT_EQ(m_window->GetSlideShowInterval(), 5000);
    // The ignored timer and the commit timer with nothing typed step nothing.
    for (int id : {kIgnoredTimerId, kFieldCommitTimerId})
        m_window->OnTimer(id);
    EXPECT_EQ(m_opened, (std::vector<int>{9, 0}));

    // The exit's end of the full-screen presentation stops the show.
    static_cast<IPreviewWindowLink*>(m_window.get())->EndFullScreen();
    EXPECT_FALSE(m_window->IsSlideShowActive());
    EXPECT_EQ(m_window->GetSlideShowTimer(), -1);
    EXPECT_EQ(m_window->GetSlideShowController(), nullptr);
    EXPECT_EQ(m_window->GetPreview()->parentWidget(), previewParent);
    EXPECT_EQ(m_window->GetPreview()->window(), m_window.get());
    EXPECT_TRUE(m_rig.m_frame.isVisible());
    EXPECT_FALSE(preview->IsFullScreen());
    // The next show starts with the frequency the last one ended with.
    EXPECT_EQ(CSlideShowController::RememberedFrequency(), 5);
}

// The question (Ctrl+Shift with the previous or next button) is an information box that shows
// the direction's picture (559 forward, 2043 backward); Yes starts the show that way.
TEST_F(ImageSteppingTest, TheSlideShowQuestionShowsTheDirectionsPicture) {
    m_window->m_askYesNo = nullptr;
    GetHeadlessMessageBoxPresenter().TakeShown();
    for (const auto& [forward, icon] : {std::pair{true, 559}, std::pair{false, 2043}}) {
        OpenImage(4);
        EXPECT_TRUE(m_window->AskStartSlideShow(forward));
        const std::vector<CMessageBoxRequest> shown = GetHeadlessMessageBoxPresenter().TakeShown();
        ASSERT_EQ(shown.size(), 1u) << forward;
        EXPECT_EQ(shown[0].m_text, u"Start slide show ?");
        EXPECT_EQ(shown[0].m_type, MB_YESNO | MB_ICONINFORMATION);
        EXPECT_EQ(shown[0].m_customIcon, icon) << forward;
        // The headless box answers Yes: the show runs in the chosen direction.
        EXPECT_TRUE(m_window->IsSlideShowActive()) << forward;
        EXPECT_EQ(m_opened.back(), forward ? 5 : 3) << forward;
        m_window->StopSlideShow();
    }
}

// Escape ends the show; a thumbnail standing in for the full-resolution picture of the screen
// is dropped with it, one shown by the ordinary preview path stays.
TEST_F(ImageSteppingTest, EscapeEndsTheShowAndDropsTheThumbnailOfTheFullResolutionPicture) {
    CPreview* preview = m_window->GetPreview();
    for (const bool hires : {false, true}) {
        OpenImage(3);
        ASSERT_TRUE(StartShow()) << hires;
        ASSERT_TRUE(m_window->IsSlideShowActive()) << hires;
        preview->SetHasImage(true);
        preview->SetHiresMode(hires);
        ASSERT_EQ(preview->IsHiresMode(), hires);
        preview->SetThumbnailShown(true, false);
        CKeyMessage escape;
        escape.m_message = kWmKeyDown;
        escape.m_key = 27;
        EXPECT_FALSE(m_window->PreTranslateMessage(escape));
        EXPECT_FALSE(m_window->IsSlideShowActive()) << hires;
        EXPECT_EQ(preview->IsThumbnailShown(), !hires) << hires;
        preview->SetHiresMode(false);
        preview->SetThumbnailShown(false, false);
    }
}

TEST_F(ImageSteppingTest, AShowEndedWhileItsNextPictureLoadsStopsThere) {
    // The picture's load runs events; a stop handled among them ends the show before the
    // step is done, in the first step and in a timer's.
    for (const bool first : {true, false}) {
        OpenImage(3);
        bool stopWhileLoading = first;
        m_window->m_openFile = [this, &stopWhileLoading](const CFileSpec& spec, std::int16_t, bool) {
            m_flow->m_file = spec;
            if (stopWhileLoading)
                m_window->StopSlideShow();
            return true;
        };
        StartShow();
        if (!first) {
            ASSERT_TRUE(m_window->IsSlideShowActive());
            stopWhileLoading = true;
            m_window->StartSlideShow();
        }
        EXPECT_FALSE(m_window->IsSlideShowActive()) << first;
        EXPECT_EQ(m_window->GetSlideShowController(), nullptr) << first;
        EXPECT_EQ(m_window->GetSlideShowTimer(), -1) << first;
        RunPosted();
    }
}

// The controller's own steps load a picture too: a stop handled among the load's events (the
// controller then deleted at once, as a nested event loop may do) leaves the controller alone
// afterwards and arms no timer for the ended show.
TEST_F(ImageSteppingTest, TheControllersStepsLeaveAShowEndedDuringTheLoad) {
    const struct {
        const char* what;
        std::function<void(CSlideShowController&)> step;
    } steps[] = {
        {"Right", [](CSlideShowController& c) { c.HandleKey(Qt::Key_Right, Qt::NoModifier); }},
        {"Left", [](CSlideShowController& c) { c.HandleKey(Qt::Key_Left, Qt::NoModifier); }},
        {"Next", [](CSlideShowController& c) { c.GetButton(kSlideShowNextButton)->click(); }},
        {"Start", [](CSlideShowController& c) { c.GetButton(kSlideShowStartButton)->click(); }},
    };
    for (const auto& step : steps) {
        OpenImage(3);
        bool stopWhileLoading = false;
        m_window->m_openFile = [this, &stopWhileLoading](const CFileSpec& spec, std::int16_t, bool) {
            m_flow->m_file = spec;
            if (stopWhileLoading) {
                m_window->StopSlideShow();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            return true;
        };
        ASSERT_TRUE(StartShow()) << step.what;
        QPointer<CSlideShowController> controller = m_window->GetSlideShowController();
        ASSERT_TRUE(controller) << step.what;
        stopWhileLoading = true;
        step.step(*controller);
        EXPECT_FALSE(controller) << step.what << ": the stopped show's controller is gone";
        EXPECT_FALSE(m_window->IsSlideShowActive()) << step.what;
        EXPECT_EQ(m_window->GetSlideShowTimer(), -1) << step.what;
        RunPosted();
    }
}

TEST_F(ImageSteppingTest, ArrowKeysKeepTheShowRunningButtonsPauseIt) {
    OpenImage(0);
    ASSERT_TRUE(StartShow());
    CSlideShowController* controller = m_window->GetSlideShowController();
    m_opened.clear();
    ASSERT_TRUE(controller->HandleKey(Qt::Key_Right, Qt::NoModifier));
    ASSERT_TRUE(controller->HandleKey(Qt::Key_Left, Qt::NoModifier));
    EXPECT_EQ(m_opened, (std::vector<int>{2, 1}));
    EXPECT_EQ(m_window->GetSlideShowTimer(), kSlideShowTimerId);
    EXPECT_TRUE(controller->GetButton(kSlideShowPauseButton)->isChecked());

    controller->GetButton(kSlideShowNextButton)->click();
    EXPECT_EQ(m_opened.back(), 2);
    EXPECT_EQ(m_window->GetSlideShowTimer(), -1);
    EXPECT_FALSE(controller->GetButton(kSlideShowStartButton)->isChecked());
    controller->GetButton(kSlideShowPreviousButton)->click();
    EXPECT_EQ(m_opened.back(), 1);
    EXPECT_EQ(m_window->GetSlideShowTimer(), -1);
    // Start runs again: one step and the timer.
    controller->GetButton(kSlideShowStartButton)->click();
    EXPECT_EQ(m_opened.back(), 2);
    EXPECT_EQ(m_window->GetSlideShowTimer(), kSlideShowTimerId);
    // A new interval re-arms a running timer.
    controller->GetSlider()->setValue(4);
    controller->OnFrequencyReleased();
    EXPECT_EQ(m_window->GetSlideShowInterval(), 4000);
}

TEST_F(ImageSteppingTest, QStopsTheShowAndPostsTheOrdinaryExit) {
    OpenImage(0);
    ASSERT_TRUE(StartShow());
    CSlideShowController* controller = m_window->GetSlideShowController();
    EXPECT_TRUE(controller->HandleKey(Qt::Key_Q, Qt::NoModifier));
    EXPECT_EQ(m_posted, std::vector<int>{kExitCommand});
    RunPosted();
    EXPECT_FALSE(m_window->IsSlideShowActive());
    EXPECT_EQ(m_window->GetSlideShowController(), nullptr);
    EXPECT_EQ(m_window->GetSlideShowTimer(), -1);
    // Escape stops without the exit.
    ASSERT_TRUE(StartShow());
    EXPECT_TRUE(m_window->GetSlideShowController()->HandleKey(Qt::Key_Escape, Qt::NoModifier));
    RunPosted();
    EXPECT_FALSE(m_window->IsSlideShowActive());
    EXPECT_EQ(m_posted.size(), 1u);
}

TEST_F(ImageSteppingTest, AFailedPlacementLeavesNoShowAndStopGivesThePreviewBack) {
    m_placementWorks = false;
    OpenImage(0);
    ASSERT_TRUE(StartShow());
    EXPECT_FALSE(m_window->IsSlideShowActive());
    EXPECT_EQ(m_window->GetSlideShowTimer(), -1);
    EXPECT_TRUE(m_opened.empty());
    m_window->StopSlideShow();
    EXPECT_EQ(m_window->GetPreview()->window(), m_window.get());
    EXPECT_EQ(m_window->GetSlideShowController(), nullptr);
}

// --- Keys ---

class PreviewKeysTest : public ImageSteppingTest {
protected:
    void SetUp() override {
        ImageSteppingTest::SetUp();
        m_window->show();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_window->GetPreview()->SetHasImage(true);
        m_button = m_window->GetControl(kScanPreviewButton);
        ASSERT_NE(m_button.data(), nullptr);
        m_button->setFocus();
    }
    void TearDown() override {
        // The simulated Ctrl clicks leave Qt's modifier state behind; the scan loops of later
        // tests read it as a held Ctrl.
        // A test may have closed the window and its button with it.
        if (m_button)
            QTest::keyRelease(m_button.data(), Qt::Key_Control);
        EXPECT_EQ(QApplication::queryKeyboardModifiers() & Qt::ControlModifier, Qt::NoModifier);
        ImageSteppingTest::TearDown();
    }
    QPointer<QWidget> m_button;
};

TEST_F(PreviewKeysTest, DigitsSetTheApprovalLevelUnlessTypedInAField) {
    namespace fs = std::filesystem;
    SetStreamFactory(new CStreamFactoryPC);
    const fs::path folder = fs::temp_directory_path() / "vantrel-preview-keys";
    fs::create_directories(folder);
    const std::string path = (folder / "shown.ruv").string();
    std::vector<std::uint16_t> lines(4 * 4 * 3, 0x2000);
    WriteRawScanFile(SpecOfPath(path), 4, 4, lines, 2);
    m_flow->m_file = SpecOfPath(path);
    const struct {
        Qt::Key key;
        int level;
    } cases[] = {{Qt::Key_1, 0}, {Qt::Key_2, 1}, {Qt::Key_3, 2}, {Qt::Key_1, 0}};
    for (const auto& c : cases) {
        QTest::keyClick(m_button, c.key);
        EXPECT_EQ(ReadApprovalLevelOf(SpecOfPath(path)), c.level);
    }
    // In the zoom field the digit is typed.
    auto* zoom = qobject_cast<QLineEdit*>(m_window->GetControl(kZoomField));
    if (!zoom)
        zoom = m_window->GetControl(kZoomField)->findChild<QLineEdit*>();
    ASSERT_NE(zoom, nullptr);
    zoom->setFocus();
    zoom->clear();
    QTest::keyClick(zoom, Qt::Key_3);
    EXPECT_EQ(zoom->text(), "3");
    EXPECT_EQ(ReadApprovalLevelOf(SpecOfPath(path)), 0);
    fs::remove_all(folder);
    SetStreamFactory(nullptr);
}

TEST_F(PreviewKeysTest, TheAKeyStepsTheLevelOfAShownRawScanFile) {
    namespace fs = std::filesystem;
    SetStreamFactory(new CStreamFactoryPC);
    m_rig.m_frame.SetPreviewWindow(m_window.get());
    m_rig.m_frame.SetPreviewWindowLink(m_window.get());
    std::string folderName = (fs::temp_directory_path() / "vantrel-approval-key-XXXXXX").string();
    ASSERT_NE(mkdtemp(folderName.data()), nullptr);
    const fs::path folder = folderName;
    const std::string path = (folder / "shown.ruv").string();
    std::vector<std::uint16_t> lines(4 * 4 * 3, 0x2000);
    WriteRawScanFile(SpecOfPath(path), 4, 4, lines, 0);
    // A raw scan file is the window's file; the application's camera flow has none.
    m_flow->m_file = SpecOfPath(path);
    for (int expected : {1, 2, 0}) {
        QTest::keyClick(m_button, Qt::Key_A);
        EXPECT_EQ(ReadApprovalLevelOf(SpecOfPath(path)), expected);
        EXPECT_EQ(m_rig.m_frame.GetStatusBar()->GetApprovalLevel(), expected);
    }
    m_rig.m_frame.SetPreviewWindowLink(nullptr);
    m_rig.m_frame.SetPreviewWindow(nullptr);
    fs::remove_all(folder);
    SetStreamFactory(nullptr);
}

// A histogram window that counts how often its pick button is told to follow the tool.
class CPickButtonHistogram : public CToolWindow, public IHistogramWindowLink {
public:
    using CToolWindow::CToolWindow;
    void UpdateHistograms() override {}
    void SyncToolButton() override { ++m_syncs; }
    int m_syncs = 0;
};

class CPickButtonWindows : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        if (spec.m_kind == EToolWindow::eHistogram)
            return m_histogram = new CPickButtonHistogram(manager, view, spec.m_toolIndex);
        return new CToolWindow(manager, view, spec.m_toolIndex);
    }
    CPickButtonHistogram* m_histogram = nullptr;
};

TEST_F(PreviewKeysTest, ToolKeysSelectTheirTools) {
    auto factory = std::make_unique<CPickButtonWindows>();
    CPickButtonWindows* windows = factory.get();
    m_rig.m_app.SetToolWindowFactory(std::move(factory));
    CToolManager* manager = m_rig.m_app.EnsureToolManager();
    m_rig.m_app.CreateHistogramWindow(manager, m_window->GetPreview());
    ASSERT_NE(windows->m_histogram, nullptr);
    for (int slot : {0, 1, 3, 8})
        manager->SetTool(slot, new CToolHandler(nullptr, QCursor(), nullptr));
    manager->SelectTool(5);
    const struct {
        Qt::Key key;
        int tool;
        int pickButtonSyncs;
    } cases[] = {{Qt::Key_S, 1, 0}, {Qt::Key_C, 0, 0}, {Qt::Key_N, 8, 1}, {Qt::Key_H, 3, 1}};
    for (const auto& c : cases) {
        m_button->setFocus();
        QTest::keyClick(m_button, c.key);
        EXPECT_EQ(manager->GetCurrentIndex(), c.tool) << c.key;
        EXPECT_EQ(m_window->GetActiveToolIndex(), c.tool) << c.key;
        EXPECT_EQ(windows->m_histogram->m_syncs, c.pickButtonSyncs) << c.key;
    }
    // 'N' shows the histogram window.
    EXPECT_TRUE(windows->m_histogram->isVisible());
    windows->m_histogram->hide();
}

TEST_F(PreviewKeysTest, CtrlArrowsStepOnlyWhileTheMainWindowIsInFront) {
    OpenImage(0);
    QTest::keyClick(m_button, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(m_button, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(m_opened, (std::vector<int>{1, 5}));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    CKeyMessage message;
    message.m_message = kWmKeyDown;
    message.m_key = 39;
    EXPECT_FALSE(m_window->PreTranslateMessage(message));
    EXPECT_EQ(m_opened.size(), 2u);
}

TEST_F(PreviewKeysTest, MessagesAndEscape) {
    for (unsigned swallowed : {1024u, 1025u, 1026u, 1027u}) {
        CKeyMessage message;
        message.m_message = swallowed;
        EXPECT_TRUE(m_window->PreTranslateMessage(message)) << swallowed;
    }
    CKeyMessage escape;
    escape.m_message = kWmKeyDown;
    escape.m_key = 27;
    EXPECT_FALSE(m_window->PreTranslateMessage(escape));
    EXPECT_FALSE(m_window->IsSlideShowActive());
    // Without a preview image the approval keys go on to the form.
    m_window->GetPreview()->SetHasImage(false);
    CKeyMessage digit;
    digit.m_message = kWmKeyDown;
    digit.m_key = '1';
    EXPECT_FALSE(m_window->PreTranslateMessage(digit));
}

TEST_F(PreviewKeysTest, ClosingTheWindowWithAFieldInFocusLeavesTheFieldFirst) {
    QWidget* zoom = m_window->GetControl(kZoomField);
    ASSERT_NE(zoom, nullptr);
    zoom->setFocus();
    ASSERT_TRUE(m_window->isAncestorOf(QApplication::focusWidget()));
    m_window.reset();
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    m_window = m_rig.MakeWindow();
}

} // namespace image_stepping_test
