// The overlay toggle and opacity slider: Alt alone only chooses the file, Ctrl+Alt and a plain
// click switch the drawing, a file of zero bytes is refused with its message and keeps the
// remembered extension, a PNG written by another tool loads and names the extension, and a
// slider position equal to the opacity repaints nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QSlider>
#include <QTest>

#include "core/MessageBox.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/kit/tests/FileDialogProbe.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/preview/Preview.h"
#include "ui/service/LiveVideoView.h"
#include "ui/service/LiveVideoWindow.h"
#include "ui/service/ScanRuvoWindowFactory.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

namespace overlay_controls_test {

namespace fs = std::filesystem;

// Counts the paints of a widget.
class CPaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }
    int m_paints = 0;
};

class OverlayControlsTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("vantrel-overlay-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        CPreviewWindow::SetOverlayExtension(QStringLiteral("jpg"));
        m_window = m_rig.MakeWindow();
        m_window->AttachView();
        m_window->resize(900, 700);
        m_window->show();
        QCoreApplication::processEvents();
        m_window->m_chooseOverlayFile = [this](const QString& filter, QString& extension) {
            m_filters.push_back(filter);
            extension = m_answerExtension;
            return m_answer;
        };
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    void TearDown() override {
        m_window.reset();
        std::error_code error;
        fs::remove_all(m_folder, error);
        CPreviewWindow::SetOverlayExtension(QStringLiteral("jpg"));
    }
    QAbstractButton* Toggle() const { return qobject_cast<QAbstractButton*>(m_window->GetControl(kOverlayButton)); }
    QSlider* Slider() const { return qobject_cast<QSlider*>(m_window->GetControl(kOpacitySlider)); }

    CWindowRig m_rig;
    std::unique_ptr<CPreviewWindow> m_window;
    fs::path m_folder;
    std::vector<QString> m_filters;
    QString m_answer;
    QString m_answerExtension;
};

TEST_F(OverlayControlsTest, AltAloneChoosesTheFileAndTheOtherClicksSwitchTheDrawing) {
    CPreview* preview = m_window->GetPreview();
    ASSERT_FALSE(preview->m_bOverlayMode);
    const struct {
        bool alt, ctrl;
        bool chooses, drawn;
    } cases[] = {{true, false, true, false}, {true, true, false, true}, {false, false, false, false},
                 {false, true, false, true}, {true, false, true, true}};
    for (const auto& c : cases) {
        const std::size_t asked = m_filters.size();
        m_window->OnOverlay(c.alt, c.ctrl);
        EXPECT_EQ(m_filters.size(), asked + (c.chooses ? 1u : 0u)) << c.alt << c.ctrl;
        EXPECT_EQ(preview->m_bOverlayMode, c.drawn) << c.alt << c.ctrl;
        EXPECT_EQ(Toggle()->isChecked(), c.drawn);
        EXPECT_EQ(Slider()->isHidden(), !c.drawn) << "the slider shows with the overlay";
        EXPECT_EQ(Slider()->isEnabled(), c.drawn);
    }
    ASSERT_FALSE(m_filters.empty());
    EXPECT_EQ(m_filters[0], QStringLiteral("Image files (*.jpg);;All Files (*)"));
    // The button's own click switches the drawing too.
    const bool before = preview->m_bOverlayMode;
    Toggle()->click();
    EXPECT_NE(preview->m_bOverlayMode, before);
    EXPECT_EQ(Toggle()->isChecked(), preview->m_bOverlayMode);
}

TEST_F(OverlayControlsTest, AFileOfZeroBytesIsRefusedAndKeepsTheExtension) {
    const fs::path empty = m_folder / "empty.png";
    std::ofstream(empty).close();
    m_answer = QString::fromStdString(empty.string());
    m_answerExtension = QStringLiteral("png");
    m_window->OnOverlay(true, false);
    const auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_text, (QString::fromStdString(empty.string()) + " is invalid!. (Zero bytes)").toStdU16String());
    EXPECT_EQ(shown[0].m_type, 0x50010u);
    EXPECT_EQ(CPreviewWindow::GetOverlayExtension(), QStringLiteral("jpg"));
    EXPECT_EQ(m_window->GetPreview()->GetOverlay(), nullptr);

    // Cancelled: nothing changes.
    m_answer.clear();
    m_window->OnOverlay(true, false);
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
    EXPECT_EQ(CPreviewWindow::GetOverlayExtension(), QStringLiteral("jpg"));
}

TEST_F(OverlayControlsTest, APngWrittenByAnotherToolLoadsAndNamesTheExtension) {
    // Written by ImageMagick, else by Pillow; skipped without either.
    const fs::path png = m_folder / "over.png";
    const std::string quoted = "'" + png.string() + "'";
    if (std::system(("convert -size 40x30 xc:'#3366cc' " + quoted + " >/dev/null 2>&1").c_str()) != 0 &&
        std::system(("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                     "Image.new('RGB', (40, 30), (51, 102, 204)).save(sys.argv[1])\" " + quoted + " 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "neither ImageMagick convert nor Pillow can write a PNG here";
    ASSERT_TRUE(fs::file_size(png) > 0);
    m_answer = QString::fromStdString(png.string());
    m_answerExtension.clear();
    m_window->OnOverlay(true, false);
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
    ASSERT_NE(m_window->GetPreview()->GetOverlay(), nullptr);
    EXPECT_TRUE(m_window->GetPreview()->m_bOverlayMode);
    EXPECT_TRUE(Toggle()->isChecked());
    EXPECT_EQ(CPreviewWindow::GetOverlayExtension(), QStringLiteral("png"));
    m_window->OnOverlay(true, false);
    EXPECT_EQ(m_filters.back(), QStringLiteral("Image files (*.png);;All Files (*)"));
    // The live video window's overlay dialog offers the same type: one remembered type for both.
    EXPECT_EQ(GetOverlayImageExtension(), QStringLiteral("png"));
    SetOverlayImageExtension(QStringLiteral("tif"));
    m_window->OnOverlay(true, false);
    EXPECT_EQ(m_filters.back(), QStringLiteral("Image files (*.tif);;All Files (*)"));
}

TEST_F(OverlayControlsTest, APictureDroppedOnThePreviewShowsTheToggleCheckedAndTheSlider) {
    const fs::path picture = m_folder / "dropped.png";
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(51, 102, 204));
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    ASSERT_FALSE(Toggle()->isChecked());
    ASSERT_TRUE(Slider()->isHidden());
    ASSERT_TRUE(m_window->GetPreview()->OpenDroppedFile(picture.u16string()));
    EXPECT_TRUE(m_window->GetPreview()->m_bOverlayMode);
    EXPECT_TRUE(Toggle()->isChecked());
    EXPECT_FALSE(Slider()->isHidden());
    EXPECT_TRUE(Slider()->isEnabled());
}

TEST_F(OverlayControlsTest, APictureDroppedOnThePreviewIsLaidOverTheLiveVideoViewToo) {
    const fs::path picture = m_folder / "dropped-live.png";
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 10));
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    m_rig.m_app.SetToolWindowFactory(std::make_unique<CServiceToolWindowFactory>(nullptr, nullptr));
    m_rig.m_app.CreateLiveVideoWindow(m_rig.m_app.EnsureToolManager(), m_window->GetPreview());
    auto* live = dynamic_cast<CLiveVideoWindow*>(m_rig.m_app.GetToolWindow(EToolWindow::eLiveVideo));
    ASSERT_NE(live, nullptr);
    // Before a camera gave it its view the window takes nothing; the preview still loads.
    ASSERT_EQ(live->GetView(), nullptr);
    ASSERT_TRUE(m_window->GetPreview()->OpenDroppedFile(picture.u16string()));
    live->AttachCamera(nullptr, nullptr);
    ASSERT_NE(live->GetView(), nullptr);
    ASSERT_EQ(live->GetView()->GetOverlay(), nullptr);
    ASSERT_TRUE(m_window->GetPreview()->OpenDroppedFile(picture.u16string()));
    ASSERT_NE(live->GetView()->GetOverlay(), nullptr);
    EXPECT_TRUE(live->GetView()->GetOverlay()->IsValid());
    EXPECT_EQ(live->GetView()->GetOverlay()->m_image.pixelColor(5, 5), QColor(200, 40, 10));
    EXPECT_TRUE(live->IsOverlayShown());
}

TEST_F(OverlayControlsTest, TheSlidersReleaseSetsTheOpacityAndItsOwnValueRepaintsNothing) {
    CPreview* preview = m_window->GetPreview();
    m_window->OnOverlay(false, false);
    ASSERT_FALSE(Slider()->isHidden());
    EXPECT_EQ(Slider()->value(), preview->m_nOverlayOpacity);
    CPaintCounter paints;
    preview->viewport()->installEventFilter(&paints);
    QCoreApplication::processEvents();
    paints.m_paints = 0;
    m_window->OnOverlaySlider();
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.m_paints, 0);
    // A value alone changes nothing: the slider's release hands it over.
    const std::int16_t before = preview->m_nOverlayOpacity;
    Slider()->setValue(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(preview->m_nOverlayOpacity, before);
    EXPECT_EQ(paints.m_paints, 0);
    QTest::keyClick(Slider(), Qt::Key_Left);
    QCoreApplication::processEvents();
    EXPECT_EQ(preview->m_nOverlayOpacity, 199);
    EXPECT_GT(paints.m_paints, 0);
    paints.m_paints = 0;
    const QRect groove = Slider()->rect();
    QTest::mouseClick(Slider(), Qt::LeftButton, Qt::NoModifier, QPoint(groove.width() - 2, groove.height() / 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(preview->m_nOverlayOpacity, Slider()->value());
    EXPECT_GT(preview->m_nOverlayOpacity, 199);
    EXPECT_GT(paints.m_paints, 0);
    preview->viewport()->removeEventFilter(&paints);
}

// Without a test's stand-in Alt alone opens the program's file dialog, titled, on the
// remembered-folder slot of choosing an overlay image (the live video window's too): the
// folder of the file chosen is where the next choice opens.
TEST_F(OverlayControlsTest, AltAloneOpensTheFileDialogOnTheOverlaysRememberedFolder) {
    m_window->m_chooseOverlayFile = nullptr;
    const fs::path image = m_folder / "overlay.png";
    QImage picture(8, 8, QImage::Format_RGB888);
    picture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(picture.save(QString::fromStdString(image.string())));
    SFileDialogSeen first;
    AnswerNextFileDialog(&first, image.string());
    m_window->OnOverlay(true, false);
    EXPECT_EQ(first.location, 16);
    EXPECT_EQ(first.flags, 0x880800u);
    EXPECT_EQ(first.title, QStringLiteral("Choose an overlay image"));
    EXPECT_EQ(CPreviewWindow::GetOverlayExtension(), QStringLiteral("png"));
    SFileDialogSeen second;
    AnswerNextFileDialog(&second, {});
    m_window->OnOverlay(true, false);
    EXPECT_EQ(second.location, 16);
    EXPECT_EQ(second.opened.toStdString(), m_folder.string());
    ForgetFileDialogLocation(16);
}

// In the maximised layout the slider's wish goes into its record (the column stacks only
// buttons and combos).
TEST_F(OverlayControlsTest, InTheMaximisedLayoutTheSliderFollowsThroughItsRecord) {
    qobject_cast<QAbstractButton*>(m_window->GetControl(kLockPanelButton))->setChecked(true);
    m_window->OnLockPanel();
    qobject_cast<QAbstractButton*>(m_window->GetControl(kPanelButton))->click();
    ASSERT_TRUE(m_window->IsMaximisedLayout());
    ASSERT_NE(m_window->FindLayoutRecord(Slider()), nullptr);
    m_window->OnOverlay(false, false);
    EXPECT_TRUE(m_window->FindLayoutRecord(Slider())->visible);
    EXPECT_TRUE(m_window->FindLayoutRecord(Slider())->enabled);
    EXPECT_TRUE(m_window->GetPreview()->m_bOverlayMode);
    m_window->OnOverlay(false, false);
    EXPECT_FALSE(m_window->FindLayoutRecord(Slider())->visible);
    EXPECT_FALSE(m_window->FindLayoutRecord(Slider())->enabled);
    // Back in the normal layout the slider follows the toggle itself.
    qobject_cast<QAbstractButton*>(m_window->GetControl(kPanelButton))->click();
    m_window->OnOverlay(false, false);
    EXPECT_FALSE(Slider()->isHidden());
}

} // namespace overlay_controls_test
