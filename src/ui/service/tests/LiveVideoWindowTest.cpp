// The live video window over the real camera and the simulated back: scale and maximised
// state, the first show, the controls of the back types, the aperture list without a menu,
// overlays chosen or dropped, and Alt+clicks on the grid and overlay buttons.
#include <gtest/gtest.h>
#include "platform/StringConversions.h"
#include <QMimeData>
#include "ui/frame/AppOleDropTarget.h"
#include "ui/preview/Preview.h"

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "core/MessageBox.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/service/LiveVideoView.h"
#include "ui/service/LiveVideoWindow.h"
#include "ui/service/tests/LiveVideoRig.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace live_video_window_test {

class LiveVideoWindowTest : public LiveVideoRig {
protected:
    void SetUp() override {
        LiveVideoRig::SetUp();
        m_savedPreferences = GetAppPreferences();
        SetAppPreferences(&m_preferences);
        m_folder = std::filesystem::temp_directory_path() /
                   ("livewindow" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        m_window.reset();
        SetAppPreferences(m_savedPreferences);
        std::filesystem::remove_all(m_folder);
        LiveVideoRig::TearDown();
    }
    CLiveVideoWindow& Window(int family = 3) {
        CLiveRigCamera& camera = LiveCamera(family);
        m_window = std::make_unique<CLiveVideoWindow>(nullptr, nullptr, 10);
        m_window->AttachCamera(&camera, nullptr);
        m_window->UpdateControls();
        return *m_window;
    }
    std::string WriteImage(const char* name) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 30));
        const std::filesystem::path path = m_folder / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        return path.string();
    }

    CPreferencesPC m_preferences;
    CPreferencesPC* m_savedPreferences = nullptr;
    CServiceTestBoxes m_boxes;
    std::filesystem::path m_folder;
    std::unique_ptr<CLiveVideoWindow> m_window;
};

TEST_F(LiveVideoWindowTest, ScaleFollowsTheMaximisedState) {
    CLiveVideoWindow& window = Window();
    window.show();
    ASSERT_EQ(window.GetScale(), 1);
    EXPECT_EQ(window.GetScaleIcon(), CLiveVideoWindow::kScale1Icon);
    window.setWindowState(Qt::WindowMaximized);
    window.SyncScale();
    EXPECT_EQ(window.GetScale(), 2);
    EXPECT_EQ(window.GetScaleIcon(), CLiveVideoWindow::kScale2Icon);
    EXPECT_EQ(window.GetView()->GetScale(), 2);
    // The scale button does nothing while the scale matches the window.
    static_cast<QAbstractButton*>(GetDlgItem(&window, CLiveVideoWindow::kScaleId))->click();
    EXPECT_EQ(window.GetScale(), 2);
    window.setWindowState(Qt::WindowNoState);
    window.SyncScale();
    EXPECT_EQ(window.GetScale(), 1);
    EXPECT_EQ(window.GetScaleIcon(), CLiveVideoWindow::kScale1Icon);
    static_cast<QAbstractButton*>(GetDlgItem(&window, CLiveVideoWindow::kScaleId))->click();
    EXPECT_EQ(window.GetScale(), 1);
}

TEST_F(LiveVideoWindowTest, FirstShowAndBackTypesSetTheAutomaticControls) {
    struct Case {
        int family;
        bool checkedOnFirstShow;
    } cases[] = {{3, false}, {7, true}};
    for (const Case& c : cases) {
        CLiveVideoWindow& window = Window(c.family);
        window.ShowLiveVideo(true);
        EXPECT_EQ(IsDlgItemChecked(&window, CLiveVideoWindow::kAutomaticId), c.checkedOnFirstShow) << c.family;
        for (int id : {1419, 1949, 1015, 1416, 1421, 1420})
            EXPECT_TRUE(GetDlgItem(&window, id)->isHidden()) << c.family << " " << id;
        for (int id : {1015, 1416, 1421, 1420})
            EXPECT_FALSE(IsDlgItemEnabled(&window, id)) << c.family << " " << id;
        EXPECT_EQ(window.GetPickTool(), 2);
        EXPECT_TRUE(IsDlgItemChecked(&window, CLiveVideoWindow::kDetailToolId));
        EXPECT_FALSE(IsDlgItemChecked(&window, CLiveVideoWindow::kNeutralToolId));
        // A later show keeps the user's choice.
        SetDlgItemCheck(&window, CLiveVideoWindow::kAutomaticId, !c.checkedOnFirstShow);
        window.ShowLiveVideo(false);
        EXPECT_EQ(IsDlgItemChecked(&window, CLiveVideoWindow::kAutomaticId), !c.checkedOnFirstShow);
        window.OnClose();
        m_window.reset();
        m_rig.reset();
    }
}

// The automatic switch is a themed check box, and every themed button of the window shares
// one theme helper.
TEST_F(LiveVideoWindowTest, TheButtonsShareOneThemeAndAutomaticIsAThemedCheckBox) {
    CLiveVideoWindow& window = Window();
    auto* automatic = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&window, CLiveVideoWindow::kAutomaticId));
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(automatic->GetButtonStyle(), CXPStyleButtonST::eCheckBox);
    EXPECT_TRUE(automatic->isCheckable());
    ASSERT_NE(automatic->GetThemeHelper(), nullptr);
    for (int id : {1422, 1007, 1425, 1424, 2032, 32927}) {
        auto* button = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&window, id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->GetThemeHelper(), automatic->GetThemeHelper()) << id;
    }
}

// The two pick tools are a pair: a click on either button checks one of them, the other
// unchecked, and tells the view whether a click sets the neutral point.
TEST_F(LiveVideoWindowTest, ThePickToolButtonsMirrorEachOther) {
    CLiveVideoWindow& window = Window();
    window.ShowLiveVideo(true);
    // The overlay is off: its opacity slider is neither shown nor usable.
    EXPECT_FALSE(IsDlgItemChecked(&window, CLiveVideoWindow::kOverlayId));
    EXPECT_FALSE(GetDlgItem(&window, CLiveVideoWindow::kOpacityId)->isVisible());
    EXPECT_FALSE(IsDlgItemEnabled(&window, CLiveVideoWindow::kOpacityId));
    auto* neutral = static_cast<QAbstractButton*>(GetDlgItem(&window, CLiveVideoWindow::kNeutralToolId));
    auto* detail = static_cast<QAbstractButton*>(GetDlgItem(&window, CLiveVideoWindow::kDetailToolId));
    struct Step {
        QAbstractButton* button;
        int tool;
        bool neutralChecked;
    } steps[] = {{neutral, 1, true}, {neutral, 2, false}, {detail, 1, true}, {detail, 2, false}};
    for (const Step& step : steps) {
        step.button->click();
        EXPECT_EQ(window.GetPickTool(), step.tool);
        EXPECT_EQ(neutral->isChecked(), step.neutralChecked);
        EXPECT_EQ(detail->isChecked(), !step.neutralChecked);
        EXPECT_EQ(window.GetView()->IsNeutralTool(), step.neutralChecked);
    }
    // Showing the window again always starts with the detail tool.
    neutral->click();
    window.ShowLiveVideo(false);
    EXPECT_EQ(window.GetPickTool(), 2);
    EXPECT_TRUE(detail->isChecked());
    EXPECT_FALSE(neutral->isChecked());
    EXPECT_FALSE(window.GetView()->IsNeutralTool());
    window.OnClose();
}

// The main menu's Close Window key pressed in the window is the window's own command: the
// window closes and its live video with it; the main window's command does not run.
TEST_F(LiveVideoWindowTest, CtrlWClosesTheWindowAndItsLiveVideo) {
    CServiceTestMainWindow main(CLiveVideoWindow::kCloseCommand);
    CLiveVideoWindow& window = Window();
    // Made as the tool manager makes it, so that it takes its controls' keys.
    ASSERT_TRUE(window.Create(CLiveVideoWindow::kTemplateId, nullptr));
    window.ShowLiveVideo(true);
    window.UpdateLiveVideo();
    ASSERT_TRUE(window.GetView()->IsLiveStarted());
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000))
        << "the window's own close-window command did not run";
    EXPECT_TRUE(main.m_ranOnFrame.empty()) << "the key ran the main window's command instead of the window's";
    EXPECT_FALSE(window.GetView()->IsLiveStarted()) << "the live video runs on behind the closed window";
}

TEST_F(LiveVideoWindowTest, WithoutAMenuAnyApertureSetsNoneAndTheStoredIndexNine) {
    CLiveVideoWindow& window = Window();
    m_rig->StoreAperture(0x00080001);
    m_preferences.SetLiveVideoAperture(4);
    CThemeComboBox* combo = window.GetApertureCombo();
    ASSERT_GT(combo->count(), 5);
    combo->setCurrentIndex(3);
    EXPECT_EQ(m_preferences.GetLiveVideoAperture(), 9);
    // An item that cannot be chosen brings the remembered one back.
    combo->DisableItem(5);
    combo->setCurrentIndex(5);
    EXPECT_EQ(combo->currentIndex(), 3);
}

TEST_F(LiveVideoWindowTest, AZeroByteOverlayIsRefusedWithItsMessage) {
    CLiveVideoWindow& window = Window();
    const std::string empty = (m_folder / "empty.png").string();
    std::ofstream(empty).close();
    window.SetFileChooser([&](const QString&, const QString&) { return QString::fromStdString(empty); });
    auto* overlay = static_cast<QAbstractButton*>(GetDlgItem(&window, CLiveVideoWindow::kOverlayId));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(overlay, Qt::LeftButton, Qt::AltModifier);
    ASSERT_FALSE(m_boxes.m_asked.empty());
    EXPECT_EQ(m_boxes.m_asked.back().m_text, QString::fromStdString(empty + " is invalid!. (Zero bytes)").toStdU16String());
    EXPECT_EQ(window.GetView()->GetOverlay(), nullptr);
    // The Alt+click did not toggle the button.
    EXPECT_FALSE(overlay->isChecked());
    EXPECT_FALSE(window.IsOverlayShown());
}

TEST_F(LiveVideoWindowTest, AChosenOverlayLoadsAndShowsItsOpacity) {
    CLiveVideoWindow& window = Window();
    window.show();
    const std::string image = WriteImage("grid.png");
    ASSERT_TRUE(window.LoadChosenOverlay(QString::fromStdString(image), QString()));
    ASSERT_NE(window.GetView()->GetOverlay(), nullptr);
    EXPECT_TRUE(window.GetView()->GetOverlay()->IsValid());
    EXPECT_EQ(window.GetView()->GetOverlay()->GetAlphaMax(), 100);
    EXPECT_TRUE(window.IsOverlayShown());
    EXPECT_TRUE(IsDlgItemChecked(&window, CLiveVideoWindow::kOverlayId));
    EXPECT_FALSE(GetDlgItem(&window, CLiveVideoWindow::kOpacityId)->isHidden());
    EXPECT_EQ(GetOverlayImageExtension(), QStringLiteral("png"));
    // The released opacity slider reaches the view and the overlay.
    auto* slider = static_cast<QSlider*>(GetDlgItem(&window, CLiveVideoWindow::kOpacityId));
    slider->setValue(200);
    QTest::keyRelease(slider, Qt::Key_Right);
    QApplication::processEvents();
    EXPECT_EQ(window.GetView()->GetOverlayOpacity(), 200);
    EXPECT_EQ(window.GetView()->GetOverlay()->GetAlphaMax(), 200);
    SetOverlayImageExtension(QStringLiteral("jpg"));
}

// An overlay loaded in the live video window shows in the preview too (one the preview handed
// over is not read back), and a drop on the live view is handed to the preview with raw scan
// files kept from opening as the image.
TEST_F(LiveVideoWindowTest, TheOverlayAndDropsReachThePreviewView) {
    class CDropCountingPreview : public CPreview {
    public:
        bool OpenDroppedFile(const std::u16string& path) override {
            m_drops.emplace_back(path, m_bDropRawAsOverlay);
            return false;
        }
        std::vector<std::pair<std::u16string, bool>> m_drops;
    };
    CDropCountingPreview preview;
    m_window = std::make_unique<CLiveVideoWindow>(nullptr, &preview, 10);
    m_window->AttachCamera(&LiveCamera(3), nullptr);
    m_window->show();
    const std::string image = WriteImage("shared.png");
    // A file the preview hands over is not read back into the preview.
    ASSERT_TRUE(m_window->LoadViewOverlay(Utf8ToWString(image)));
    EXPECT_NE(m_window->GetView()->GetOverlay(), nullptr);
    EXPECT_EQ(preview.GetOverlay(), nullptr);
    ASSERT_TRUE(m_window->LoadChosenOverlay(QString::fromStdString(image), QString()));
    ASSERT_NE(preview.GetOverlay(), nullptr);
    EXPECT_TRUE(preview.GetOverlay()->IsValid());
    EXPECT_TRUE(preview.m_bOverlayMode);

    QMimeData data;
    const std::u16string name = u"/shots/a.ruv";
    QByteArray block(4, '\0');
    block.append(reinterpret_cast<const char*>(name.c_str()), static_cast<int>((name.size() + 1) * 2));
    block.append(2, '\0');
    data.setData(QString::fromStdString(preview.GetDropTarget()->m_clipboardFormat), block);
    m_window->ForwardDropToPreview(&data);
    ASSERT_EQ(preview.m_drops.size(), 1u);
    EXPECT_EQ(preview.m_drops[0].first, name);
    EXPECT_TRUE(preview.m_drops[0].second);
    EXPECT_FALSE(preview.m_bDropRawAsOverlay);
    m_window.reset();
}

// Alt+click on the overlay button runs the program's file dialog on the overlay's remembered
// folder, offering the last extension used; the file chosen there loads as the overlay.
TEST_F(LiveVideoWindowTest, AltClickOnTheOverlayButtonChoosesTheOverlayInTheFileDialog) {
    CLiveVideoWindow& window = Window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::string image = WriteImage("chosen.png");
    SetOverlayImageExtension(QStringLiteral("jpg"));
    QStringList filters;
    QString title;
    int location = -1;
    unsigned flags = 0;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CKSFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        seen = true;
        filters = dialog->nameFilters();
        title = dialog->windowTitle();
        location = dialog->GetLocation();
        flags = dialog->GetFlags();
        dialog->selectFile(QString::fromStdString(image));
        static_cast<QDialog*>(dialog)->accept();
    });
    auto* overlay = static_cast<QAbstractButton*>(GetDlgItem(&window, CLiveVideoWindow::kOverlayId));
    QTest::mouseClick(overlay, Qt::LeftButton, Qt::AltModifier);
    ASSERT_TRUE(seen) << "no file dialog came up";
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Image files (*.jpg)"), QStringLiteral("All Files (*.*)")}));
    EXPECT_EQ(title, QStringLiteral("Choose an overlay image"));
    EXPECT_EQ(location, 16);
    EXPECT_EQ(flags, 0x880800u);
    ASSERT_NE(window.GetView()->GetOverlay(), nullptr);
    EXPECT_TRUE(window.GetView()->GetOverlay()->IsValid());
    EXPECT_EQ(GetOverlayImageExtension(), QStringLiteral("png"));
    SetOverlayImageExtension(QStringLiteral("jpg"));
}

TEST_F(LiveVideoWindowTest, ShellDropsReadOnlyRegularLocalFiles) {
    CLiveVideoWindow& window = Window();
    window.show();
    CLiveVideoView* view = window.GetView();
    const std::string empty = (m_folder / "empty.png").string();
    std::ofstream(empty).close();
    const std::string image = WriteImage("drop.png");
    std::filesystem::create_directory(m_folder / "folder.png");
    std::filesystem::create_symlink(image, m_folder / "link.png");
    const QList<QUrl> refused[] = {
        {QUrl(QStringLiteral("http://example.invalid/a.png"))},
        {QUrl::fromLocalFile(QString::fromStdString((m_folder / "missing.png").string()))},
        {QUrl::fromLocalFile(QString::fromStdString(empty))},
        {QUrl::fromLocalFile(QString::fromStdString((m_folder / "folder.png").string()))},
        {QUrl::fromLocalFile(QString::fromStdString((m_folder / "link.png").string()))},
        {},
    };
    for (const QList<QUrl>& urls : refused) {
        EXPECT_FALSE(view->DropFiles(urls)) << (urls.isEmpty() ? "none" : urls.front().toString().toStdString());
        EXPECT_EQ(view->GetOverlay(), nullptr);
    }
    // The first of several files is the one taken.
    EXPECT_TRUE(view->DropFiles({QUrl::fromLocalFile(QString::fromStdString(image)), QUrl::fromLocalFile("/x.png")}));
    ASSERT_NE(view->GetOverlay(), nullptr);
    EXPECT_TRUE(window.IsOverlayShown());
}

TEST_F(LiveVideoWindowTest, AltClickOnTheGridButtonOpensItsDialogAndKeepsTheCheck) {
    CLiveVideoWindow& window = Window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int runs = 0;
    window.SetGridDialogRunner([&](QDialog*) {
        ++runs;
        return IDCANCEL;
    });
    auto* grid = static_cast<QAbstractButton*>(GetDlgItem(&window, CLiveVideoWindow::kGridId));
    QTest::mouseClick(grid, Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(grid->isChecked());
    EXPECT_FALSE(window.GetView()->IsGridShown());
    // Alt+Ctrl toggles as a plain click does.
    QTest::mouseClick(grid, Qt::LeftButton, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(grid->isChecked());
    EXPECT_TRUE(window.GetView()->IsGridShown());
    QTest::mouseClick(grid, Qt::LeftButton);
    EXPECT_FALSE(grid->isChecked());
    EXPECT_FALSE(window.GetView()->IsGridShown());
}

} // namespace live_video_window_test
