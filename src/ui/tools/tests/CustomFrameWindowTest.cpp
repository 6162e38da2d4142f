// The custom frame window as a window: its sizes with the details shown and hidden, its
// main-menu item, the saved disclosure state, the picture and the saved frame preferences.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include "core/DebugSettings.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/tools/FramePic.h"

#include "CustomFrameTestSupport.h"

namespace custom_frame_window_test {

using custom_frame_test_support::CustomFrameFixture;
using Window = CustomFrameFixture;

std::string RunCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        if (pclose(pipe) != 0)
            output += "<failed>";
    }
    return output;
}

bool HasTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(Window, SizesFollowTheDetailsAndTheCreatedWidth) {
    const int width = m_window->width();
    EXPECT_FALSE(m_window->AreDetailsShown()); // they start hidden
    EXPECT_EQ(m_window->minimumHeight(), CFrameWindow::kMinHeightHidden);
    // Hidden, the window ends below the disclosure button, which brings the details back.
    const QWidget* disclosure = GetDlgItem(m_window.get(), CFrameWindow::kDisclosureButtonId);
    EXPECT_LT(disclosure->geometry().bottom(), m_window->height());
    EXPECT_EQ(m_window->minimumWidth(), width);
    EXPECT_EQ(m_window->maximumWidth(), width);
    m_window->ToggleDetails();
    EXPECT_TRUE(m_window->AreDetailsShown());
    EXPECT_EQ(m_window->minimumHeight(), CFrameWindow::kMinHeightShown);
    EXPECT_GE(m_window->height(), CFrameWindow::kMinHeightShown);
    EXPECT_TRUE(GetDlgItem(m_window.get(), CFrameWindow::kPictureId)->isVisibleTo(m_window.get()));
    m_window->resize(width + 100, 100);
    EXPECT_EQ(m_window->width(), width);
    EXPECT_EQ(m_window->height(), CFrameWindow::kMinHeightShown);
    m_window->ToggleDetails();
    EXPECT_FALSE(GetDlgItem(m_window.get(), CFrameWindow::kPictureId)->isVisibleTo(m_window.get()));
    m_window->resize(width, 10);
    EXPECT_EQ(m_window->height(), CFrameWindow::kMinHeightHidden);
}

// Maximised, the window lays its controls out again: the list takes the new height and the
// buttons below it move down with it.
TEST_F(Window, AMaximisedWindowGrowsItsListAndMovesTheButtonsDown) {
    m_window->show();
    m_window->ToggleDetails();
    QCoreApplication::processEvents();
    const int height = m_window->height();
    const int listHeight = m_window->GetList()->height();
    const int newY = GetDlgItem(m_window.get(), CFrameWindow::kNewButtonId)->y();
    m_window->showMaximized();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const int grown = m_window->height() - height;
    ASSERT_GT(grown, 0) << "the platform did not maximise the window";
    EXPECT_EQ(m_window->GetList()->height(), listHeight + grown);
    EXPECT_EQ(GetDlgItem(m_window.get(), CFrameWindow::kNewButtonId)->y(), newY + grown);
}

TEST_F(Window, TheMenuItemIsAddedOnceAndRemovedOnCloseOrWhenThePreviewHidesIt) {
    QMainWindow main;
    QMenu* windows = main.menuBar()->addMenu(QStringLiteral("Window"));
    AppendMenuItem(0, windows, 200, QStringLiteral("Tools"));
    AppendMenuItem(0, windows, CFrameWindow::kMenuAnchorCommand, QStringLiteral("Anchor"));
    SetAppMainWindow(&main);
    const std::pair<const char*, std::function<void()>> hides[] = {
        {"closed", [this] { m_window->close(); }},
        {"hidden by the preview window", [this] { static_cast<ICustomFrameWindowLink&>(*m_window).HideWithMenuItem(); }},
    };
    for (const auto& [what, hide] : hides) {
        m_window->Open();
        m_window->Open();
        const QList<QAction*> items = windows->actions();
        ASSERT_EQ(items.size(), 4) << what; // Tools, Anchor, a separator, the window
        EXPECT_TRUE(items[2]->isSeparator());
        EXPECT_EQ(items[3]->text(), m_window->windowTitle());
        EXPECT_EQ(GetActionCommand(items[3]), CFrameWindow::kMenuItemCommand);
        hide();
        EXPECT_FALSE(m_window->isVisible()) << what;
        EXPECT_EQ(windows->actions().size(), 2) << what; // the separator went with it
    }
    SetAppMainWindow(nullptr);
}

TEST_F(Window, TheDisclosureStateIsSavedForConfigparserAndReadBackOnce) {
    const std::string ini = GetUserLinksIniPath();
    ASSERT_FALSE(ini.empty());
    std::filesystem::remove(ini);
    m_host.m_prefsLoaded = true;
    m_window->ToggleDetails();
    ASSERT_TRUE(m_window->AreDetailsShown());
    m_window.reset(); // destroying the window writes the state
    if (HasTool("python3")) {
        const std::string value = RunCommand(
            "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.read(sys.argv[1]); "
            "print(c['CustomFrameWindow']['kCustomFrameDisclosureKey'])\" '" + ini + "'");
        EXPECT_EQ(value, "1\n");
    }

    // A new window of a new program run shows the details again; a damaged value hides them.
    for (const auto& [text, shown] : {std::pair{"1", true}, std::pair{"2", false}, std::pair{"yes", false}}) {
        {
            std::ofstream out(ini, std::ios::trunc);
            out << "[CustomFrameWindow]\nkCustomFrameDisclosureKey=" << text << "\n";
        }
        CFrameWindow::ResetDisclosureApplied();
        custom_frame_test_support::CTestFrameWindow window(nullptr, nullptr, &m_host);
        window.Create(CFrameWindow::kTemplateId, nullptr);
        window.SetScanner(&m_scanner);
        EXPECT_EQ(window.AreDetailsShown(), shown) << text;
        m_host.m_prefsLoaded = false; // nothing written back for the next round
        window.SetScanner(&m_scanner);
        m_host.m_prefsLoaded = true;
    }
    std::filesystem::remove(ini);
    m_host.m_prefsLoaded = false;
}

TEST_F(Window, TheHolderIsDrawnAtTheNextStandardLength) {
    CFramePic picture;
    picture.Bind(m_manager.get(), nullptr);
    for (const auto& [height, shown] : {std::pair{20.0f, 25.0}, std::pair{15.0f, 19.0}}) {
        const int id = m_manager->SetCustomFrame(-1, 13, 0.0f, 3.6f, height, "Holder");
        m_window->GetList()->RefillList(false);
        m_window->SetCurrentFrame(id);
        m_window->RefreshFields(false); // the id of the last round comes back
        m_window->m_splitCount = 2;
        Press(CFrameWindow::kSplitButtonId);
        const int part = m_manager->FindFrameByName("Holder 2");
        ASSERT_NE(part, -1);
        picture.SetFrame(part, true);
        EXPECT_EQ(picture.GetHolderFrame(), id);
        QImage image(90, 200, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        picture.Draw(painter, image.rect());
        EXPECT_DOUBLE_EQ(picture.GetShownLength(), shown) << height;
        // The marker stays inside the view with all three lines.
        EXPECT_TRUE(image.rect().contains(picture.GetMarkerRect())) << height;
        // The holder's grey shows at its left edge (clipped to the view), the marker's outer
        // line is black and its middle line white, and an aperture is light grey inside it.
        const QRect holder = picture.GetHolderRect();
        EXPECT_EQ(image.pixel(std::max(holder.left(), 0), holder.top() + 2), qRgb(0x7D, 0x7D, 0x7D)) << height;
        const QRect marker = picture.GetMarkerRect();
        EXPECT_EQ(image.pixel(marker.left(), marker.center().y()), qRgb(0, 0, 0)) << height;
        EXPECT_EQ(image.pixel(marker.left() + 1, marker.center().y()), qRgb(0xFF, 0xFF, 0xFF)) << height;
        EXPECT_EQ(image.pixel(marker.left() + 2, marker.center().y()), qRgb(0, 0, 0)) << height;
        EXPECT_EQ(image.pixel(marker.center()), qRgb(0xF3, 0xF3, 0xF3)) << height;
        // Clean up for the next round: the frame and its parts go.
        m_manager->DeleteCustomHolder(id);
        for (const char* name : {"Holder", "Holder 1", "Holder 2"})
            m_manager->DeleteFrame(m_manager->FindFrameByName(name));
    }
    // Frame -1, or no frame manager: nothing at all is drawn.
    for (const bool bound : {true, false}) {
        CFramePic nothing;
        if (bound)
            nothing.Bind(m_manager.get(), nullptr);
        nothing.SetFrame(bound ? -1 : 1, true);
        QImage empty(90, 200, QImage::Format_RGB32);
        empty.fill(Qt::red);
        QPainter painter(&empty);
        nothing.Draw(painter, empty.rect());
        painter.end();
        EXPECT_TRUE(nothing.GetMarkerRect().isEmpty()) << bound;
        QImage red(90, 200, QImage::Format_RGB32);
        red.fill(Qt::red);
        EXPECT_EQ(empty, red) << bound;
    }
}

TEST_F(Window, AMarkerBeyondTheViewIsMovedInside) {
    CFramePic picture;
    picture.Bind(m_manager.get(), nullptr);
    const int id = m_manager->SetCustomFrame(-1, 13, 20.0f, 3.6f, 8.0f, "Low");
    picture.SetFrame(id, true);
    QImage image(90, 120, QImage::Format_RGB32);
    QPainter painter(&image);
    picture.Draw(painter, image.rect());
    const QRect marker = picture.GetMarkerRect();
    EXPECT_TRUE(image.rect().contains(marker));
    EXPECT_EQ(marker.bottom(), image.rect().bottom());
}

TEST_F(Window, FramePreferencesSavedAfterPublishingAreWellFormedXml) {
    MakeCustomFrame("Published & <saved>");
    m_window->PublishFrameChanges();
    EXPECT_TRUE(m_manager->IsChanged());
    ASSERT_TRUE(m_manager->Save());
    const std::string path = m_folder + "/FramesPref.xml";
    ASSERT_TRUE(std::filesystem::exists(path));
    if (!HasTool("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ(RunCommand("xmllint --noout '" + path + "' 2>&1"), "");
}

TEST_F(Window, ApplyingFramesBindsTheHostsScannerAndOpens) {
    m_host.m_descriptionFrame = 2;
    m_window->ApplyFramesToScanner();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->GetCurrentFrame(), 2);
    std::vector<int> selection;
    m_window->GetList()->GetSelection(selection);
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(m_window->GetList()->GetLineFrame(selection[0]).frameId, 2);
    m_window->RefreshForFrame(1);
    EXPECT_EQ(m_window->GetCurrentFrame(), 1);
    // The frame the preview window chose replaces the list's selection.
    m_window->GetList()->selectAll();
    static_cast<ICustomFrameWindowLink&>(*m_window).ShowChosenFrame(2);
    selection.clear();
    m_window->GetList()->GetSelection(selection);
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(m_window->GetList()->GetLineFrame(selection[0]).frameId, 2);
    EXPECT_EQ(m_window->GetCurrentFrame(), 2);
}

// The preview window's device changed to a scanner of another model: through the window's
// link, the model name follows and the edit typed for the old model's frame is dropped, not
// stored; the host's scanner is taken, so a source the host replaced is never used.
TEST_F(Window, ARefreshForAnotherScannerModelShowsItAndDropsThePendingEdit) {
    const int id = MakeCustomFrame("Mine", 4.0f);
    Field(CFrameWindow::kHeightEditId)->setText(QStringLiteral("30"));
    custom_frame_test_support::CFakeScanner other;
    other.m_model = 5;
    m_host.m_scanner = &other;
    static_cast<ICustomFrameWindowLink&>(*m_window).RefreshForFrame(id);
    EXPECT_EQ(GetWindowTextOf(GetDlgItem(m_window.get(), CFrameWindow::kModelTextId)), QStringLiteral("Model 5"));
    EXPECT_EQ(m_window->GetScanner(), &other);
    EXPECT_EQ(m_window->GetCurrentFrame(), id);
    EXPECT_EQ(StoredHeightUm(id), 40000);
    EXPECT_EQ(Field(CFrameWindow::kHeightEditId)->text(), QStringLiteral("40"));
    // With the same model the refresh keeps the frame and its edits go on as typed.
    Field(CFrameWindow::kHeightEditId)->setText(QStringLiteral("30"));
    static_cast<ICustomFrameWindowLink&>(*m_window).RefreshForFrame(1);
    EXPECT_EQ(m_window->GetCurrentFrame(), 1);
    EXPECT_EQ(StoredHeightUm(id), 30000) << "leaving the frame stores its edit";
    m_host.m_scanner = &m_scanner;
    m_window->SetScanner(&m_scanner);
}

} // namespace custom_frame_window_test
