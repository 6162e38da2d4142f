// The tool manager's selection and the mode buttons that show the active tool.
#include <gtest/gtest.h>

#include <algorithm>

#include <QTest>

#include "ui/frame/ModeButton.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "FrameTestSupport.h"

namespace {

struct CToolLog {
    std::vector<int> deactivations;
    std::vector<bool> activations;
};

class CRecordingTool : public CToolHandler {
public:
    CRecordingTool(CModeButton* button, CToolLog* log) : CToolHandler(nullptr, QCursor(), button), m_log(log) {}
    bool Deactivate(int next) override {
        m_log->deactivations.push_back(next);
        return false;
    }
    void SetActive(bool active) override { m_log->activations.push_back(active); }

private:
    CToolLog* m_log;
};

} // namespace

TEST(ToolManager, SelectingATool) {
    CModeButton button0;
    CModeButton button3;
    CToolLog log0, log3, log5;
    CToolManager manager;
    manager.SetTool(0, new CRecordingTool(&button0, &log0));
    manager.SetTool(3, new CRecordingTool(&button3, &log3));
    manager.SetTool(5, new CRecordingTool(nullptr, &log5));
    ASSERT_EQ(manager.GetCurrentIndex(), 0);

    // An empty slot changes nothing, not even the buttons.
    manager.SelectTool(4);
    EXPECT_EQ(manager.GetCurrentIndex(), 0);
    EXPECT_TRUE(log0.deactivations.empty() && log0.activations.empty() && log3.activations.empty());
    EXPECT_FALSE(button0.IsDown());

    manager.SelectTool(3);
    EXPECT_EQ(manager.GetCurrentIndex(), 3);
    EXPECT_EQ(manager.GetCurrentTool(), manager.GetTool(3));
    EXPECT_EQ(log0.deactivations, std::vector<int>{3});
    EXPECT_EQ(log0.activations, std::vector<bool>{false});
    EXPECT_EQ(log3.activations, std::vector<bool>{true});
    EXPECT_FALSE(button0.IsDown());
    EXPECT_TRUE(button3.IsDown());
    EXPECT_TRUE(log5.activations.empty() && log5.deactivations.empty());

    // The active tool again: no Deactivate, but every state is refreshed.
    manager.SelectTool(3);
    EXPECT_EQ(log0.deactivations.size(), 1u);
    EXPECT_TRUE(log3.deactivations.empty());
    EXPECT_EQ(log3.activations, (std::vector<bool>{true, true}));
    EXPECT_TRUE(log5.activations.empty());

    SetToolButtonState(manager.GetTool(3), false);
    EXPECT_FALSE(button3.IsDown());
    SetToolButtonState(manager.GetTool(5), true); // no button: nothing
}

// A tool window that goes takes the tools whose buttons it holds out of the manager, and only
// those: the next selection (a tool window made again) must not set a button that is gone.
TEST(ToolManager, AToolWindowThatGoesTakesTheToolsOfItsButtonsAlong) {
    CToolManager manager;
    CModeButton elsewhere;
    CToolLog log0, log3, log6, log7;
    manager.SetTool(0, new CRecordingTool(&elsewhere, &log0));
    manager.SetTool(7, new CRecordingTool(nullptr, &log7));
    auto* window = new CToolWindow(&manager, nullptr, 0);
    auto* panel = new QWidget(window);
    manager.SetTool(3, new CRecordingTool(new CModeButton(window), &log3));
    manager.SetTool(6, new CRecordingTool(new CModeButton(panel), &log6));
    delete window;
    EXPECT_EQ(manager.GetTool(3), nullptr);
    EXPECT_EQ(manager.GetTool(6), nullptr);
    ASSERT_NE(manager.GetTool(0), nullptr);
    ASSERT_NE(manager.GetTool(7), nullptr);
    manager.SelectTool(0);
    EXPECT_TRUE(elsewhere.IsDown());
}

TEST(ModeButton, LoadsTheStatePicturesByNameOnlyWhenTheStateChanges) {
    CSolidImages images;
    QWidget window;
    window.resize(100, 60);
    auto* button = new CModeButton(&window);
    button->setText(QStringLiteral("Crop"));
    button->setGeometry(10, 10, 30, 20);
    // A picture name of its own leaves the text to say what the button does.
    auto* other = new CModeButton(&window);
    other->SetPictureName(QStringLiteral("Pick"));
    other->setText(QStringLiteral("Pick a colour"));
    other->setGeometry(50, 10, 30, 20);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Before its first switch a button is painted with the pack's picture of its up state,
    // without keeping it.
    ASSERT_TRUE(WaitFor([&] {
        const auto& n = images.m_names;
        return std::find(n.begin(), n.end(), "CropU") != n.end() && std::find(n.begin(), n.end(), "PickU") != n.end();
    }));
    EXPECT_TRUE(button->GetNormalPicture().isNull());
    images.m_names.clear();

    button->SetMode(false); // a new button is up: nothing
    EXPECT_TRUE(images.m_names.empty());

    button->setFocus();
    ASSERT_TRUE(WaitFor([&] { return button->hasFocus(); }));
    button->SetMode(true);
    EXPECT_EQ(images.m_names, (std::vector<std::string>{"CropD", "CropU", "CropDF", "CropX"}));
    images.m_names.clear();
    button->SetMode(true);
    EXPECT_TRUE(images.m_names.empty());

    other->SetMode(true); // without the focus
    EXPECT_EQ(images.m_names, (std::vector<std::string>{"PickD", "PickU", "PickF", "PickX"}));
    images.m_names.clear();
    other->SetMode(false);
    EXPECT_EQ(images.m_names, (std::vector<std::string>{"PickU", "PickD", "PickF", "PickX"}));

    // Down and unfocused, the button shows its down picture.
    other->SetMode(true);
    button->setFocus();
    const QImage shown = other->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(15, 10)), CSolidImages::ColorOfName(QStringLiteral("PickD")));
}

TEST(ModeButton, AButtonWithoutTextChangesStateButLoadsNothing) {
    CSolidImages images;
    CModeButton button;
    button.SetMode(true);
    EXPECT_TRUE(button.IsDown());
    EXPECT_TRUE(images.m_names.empty());
    EXPECT_TRUE(button.GetNormalPicture().isNull());
}
