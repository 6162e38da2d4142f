#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

#include "core/MessageBox.h"
#include "ui/frame/CorrectionToolServices.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/service/ReloadTools.h"
#include "ui/service/ScanRuvoWindowFactory.h"
#include "ui/service/SetupChangeCommands.h"
#include "ui/service/tests/CorrectionTestSupport.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace {

// A tool window that records the sections switched on and off by its reload tools.
class CRecordingToolWindow : public CToolWindow {
public:
    explicit CRecordingToolWindow(IPreviewViewLink* view) : CToolWindow(nullptr, view, 3) {}
    void OnReloadToolsState(IReloadToolsPanel* panel, bool state) override { m_states.push_back({panel, state}); }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            m_keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return CToolWindow::event(event);
    }
    std::vector<int> m_keys;
    std::vector<std::pair<IReloadToolsPanel*, bool>> m_states;
};

struct ReloadLine {
    QString text;
    int command;
    int data;
    bool enabled;
};

std::vector<ReloadLine> MenuLines(CReloadTools& tools) {
    std::vector<ReloadLine> lines;
    for (QAction* action : tools.GetMenuButton()->GetMenu()->actions()) {
        if (action->isSeparator())
            lines.push_back({QStringLiteral("-"), 0, 0, true});
        else
            lines.push_back({action->text(), action->property("reloadCommandId").toInt(),
                             action->property("reloadItemData").toInt(), action->isEnabled()});
    }
    return lines;
}

// One image, a window with its view, a global setup store holding "Night" (the current
// setup) and a preset store of the gradation sliders holding a built-in "Soft" and the user
// presets "Bright" and "Dark".
class ReloadToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_setups = std::make_unique<CSetupHandlerPart>("Whole");
        m_setups->LoadList();
        m_host.m_setups = m_setups.get();
        m_host.m_correction.m_contrast = 40;
        m_host.m_correction.m_brightness = 4;
        ASSERT_EQ(m_setups->SaveCorrectionPartAs("Night", m_nightId, 0, &m_host.m_correction), 0);
        m_host.m_window.m_setupId = m_nightId;

        m_host.m_correction.m_contrast = 11;
        m_presets = std::make_unique<CSetupHandlerPart>("Gradation");
        m_presets->LoadList();
        ASSERT_EQ(m_presets->SaveCorrectionPartAs("Bright", m_brightId, 0, &m_host.m_correction), 0);
        m_host.m_correction.m_contrast = -22;
        ASSERT_EQ(m_presets->SaveCorrectionPartAs("Dark", m_darkId, 0, &m_host.m_correction), 0);
        // A built-in preset: the same file in the program's folder.
        CFileSpec standard;
        ASSERT_TRUE(m_presets->GetSetupFolder(0, standard, "Soft.xml", true));
        const std::filesystem::path softFile = standard.GetFullPath();
        std::filesystem::create_directories(softFile.parent_path());
        std::filesystem::copy_file(m_presets->GetEntryFileSpec(m_darkId).GetFullPath(), softFile);
        m_softId = m_presets->AddEntry(standard, "Soft", 0, -1);

        m_host.m_correction.m_contrast = 0;
        m_host.m_correction.m_brightness = 0;
        CReloadCorrBehavior::SetStoreFactory([this](int) { return std::move(m_presets); });
        m_window.resize(300, 200);
    }
    void TearDown() override {
        CReloadCorrBehavior::SetStoreFactory({});
        CReloadCorrBehavior::SetNamePrompt({});
    }

    std::unique_ptr<CReloadTools> Attach(int kind = 0) {
        auto tools = std::make_unique<CReloadTools>();
        EXPECT_TRUE(tools->Attach(&m_window, true, QPoint(10, 20), kind));
        m_window.RegisterReloadTools(tools.get());
        return tools;
    }
    int LineOf(CReloadTools& tools, const QString& text) {
        const auto lines = MenuLines(tools);
        for (int i = 0; i < static_cast<int>(lines.size()); ++i)
            if (lines[i].text == text)
                return i;
        return -1;
    }

    CScratchSetupFolders m_folders;
    CRecordingCorrectionHost m_host;
    CServiceTestKeys m_keys;
    CServiceTestBoxes m_boxes;
    std::unique_ptr<CSetupHandlerPart> m_setups;
    std::unique_ptr<CSetupHandlerPart> m_presets;
    std::int32_t m_nightId = -1, m_brightId = -1, m_darkId = -1, m_softId = -1;
    CRecordingToolWindow m_window{&m_host.m_view};
};

TEST_F(ReloadToolsTest, MenuListsCommandsCurrentSetupAndPresets) {
    auto tools = Attach();
    const auto lines = MenuLines(*tools);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0].text, "Create Preset...");
    EXPECT_EQ(lines[0].command, 32882);
    EXPECT_EQ(lines[1].text, "Delete...");
    EXPECT_EQ(lines[1].command, 33020);
    EXPECT_EQ(lines[2].text, "-");
    EXPECT_EQ(lines[3].text, "Night");
    EXPECT_EQ(lines[3].command, 33022);
    EXPECT_EQ(lines[3].data, m_nightId);
    EXPECT_EQ(lines[4].text, "-");
    // Presets from position 5 with ids from 33023, each carrying its entry id.
    int next = 33023;
    for (std::size_t i = 5; i < lines.size(); ++i) {
        if (lines[i].text == "-")
            continue;
        EXPECT_EQ(lines[i].command, next++);
    }
    const int soft = LineOf(*tools, "Soft"), dark = LineOf(*tools, "Dark");
    ASSERT_GE(soft, 5);
    ASSERT_GE(dark, 5);
    EXPECT_EQ(lines[dark].data, m_darkId);
    EXPECT_EQ(tools->GetBehavior().GetSelection(), 3);

    // "Delete..." only for a user preset.
    struct Case {
        int position;
        bool deletable;
    } cases[] = {{3, false}, {soft, false}, {dark, true}};
    for (const Case& c : cases) {
        tools->GetBehavior().SetSelection(c.position);
        tools->GetBehavior().CheckSelection(true);
        EXPECT_EQ(MenuLines(*tools)[1].enabled, c.deletable) << c.position;
    }

    // The window's refresh after a change of the current setup rebuilds the menu and checks
    // the current setup's line.
    m_host.m_window.m_setupId = -1;
    m_window.UpdateControls();
    EXPECT_EQ(tools->GetBehavior().GetSelection(), 3);
    EXPECT_NE(MenuLines(*tools)[3].command, 33022) << "no current setup, no line";
    m_host.m_window.m_setupId = m_nightId;
    m_window.UpdateControls();
    EXPECT_TRUE(tools->GetMenuButton()->GetMenu()->actions()[3]->isChecked());
    EXPECT_EQ(tools->GetMenuButton()->GetMenu()->defaultAction(), tools->GetMenuButton()->GetMenu()->actions()[3]);
}

TEST_F(ReloadToolsTest, ReloadFromAPresetIsOneUndoableStep) {
    auto tools = Attach();
    const int dark = LineOf(*tools, "Dark");
    tools->GetBehavior().OnMenuCommand(MenuLines(*tools)[dark].command);
    EXPECT_EQ(m_host.m_correction.m_contrast, -22) << "the preset's part is read at once";
    EXPECT_EQ(tools->GetBehavior().GetSelection(), dark);
    EXPECT_TRUE(tools->GetMenuButton()->GetMenu()->actions()[dark]->isChecked());
    ASSERT_EQ(m_host.m_view.m_states.size(), 1u) << "the checkpoint goes in at once";
    QCoreApplication::processEvents();
    ASSERT_EQ(m_host.m_view.m_states.size(), 2u) << "the posted change is run and recorded";
    auto* change = dynamic_cast<CRedoSetupCommand*>(m_host.m_view.m_states[0].get());
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->HasAfterState());
    EXPECT_TRUE(m_host.m_window.m_loaded.empty()) << "the setup id stayed";

    // One undo re-establishes the checkpoint: the section's keys are back.
    CUndoCommand& checkpoint = *m_host.m_view.m_states[1];
    int setupId = -1;
    checkpoint.RestoreState(&m_host.m_correction, &m_host.m_description, setupId);
    checkpoint.Undo();
    EXPECT_EQ(m_host.m_correction.m_contrast, 0);
    EXPECT_EQ(setupId, m_nightId);
}

TEST_F(ReloadToolsTest, ShortClickReloadsTheSelectedEntry) {
    auto tools = Attach();
    m_host.m_correction.m_contrast = 77;
    m_host.m_correction.m_brightness = 9;
    QTest::mouseClick(tools->GetMenuButton(), Qt::LeftButton);
    EXPECT_EQ(m_host.m_correction.m_contrast, 40) << "part 0 of the current setup";
    EXPECT_EQ(m_host.m_correction.m_brightness, 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_host.m_view.m_states.size(), 2u);

    // "Create Preset..." or "Delete..." selected: a click does nothing.
    for (int position : {0, 1}) {
        m_host.m_view.m_states.clear();
        tools->GetBehavior().SetSelection(position);
        QTest::mouseClick(tools->GetMenuButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_host.m_view.m_states.empty()) << position;
    }
}

TEST_F(ReloadToolsTest, LongPressOpensTheMenuAndReloadsNothing) {
    auto tools = Attach();
    m_host.m_correction.m_contrast = 77;
    CMenuButtonST* button = tools->GetMenuButton();
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(button->GetTimerId(), 9998);
    QTest::qWait(650);
    EXPECT_TRUE(button->IsLongPress());
    EXPECT_TRUE(button->GetMenu()->isVisible());
    QTest::mouseRelease(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_host.m_correction.m_contrast, 77);
    EXPECT_TRUE(m_host.m_view.m_states.empty());
    button->GetMenu()->hide();
}

TEST_F(ReloadToolsTest, AltAppliesTheFirstPresetLine) {
    auto tools = Attach();
    const ReloadLine first = MenuLines(*tools)[5];
    m_keys.m_held[eHeldKeyAlt] = true;
    for (int command : {32882, 33020, 33022, 33024}) {
        m_host.m_correction.m_contrast = 77;
        tools->GetBehavior().OnMenuCommand(command);
        EXPECT_EQ(tools->GetBehavior().GetSelection(), 5) << command;
        EXPECT_NE(m_host.m_correction.m_contrast, 77) << command << " applied " << first.text.toStdString();
    }
    EXPECT_TRUE(m_boxes.m_asked.empty()) << "with Alt nothing is created or deleted";
}

TEST_F(ReloadToolsTest, WithoutCurrentSetupPositionThreeReloadsNothing) {
    m_host.m_window.m_setupId = -1;
    auto tools = Attach();
    EXPECT_NE(MenuLines(*tools)[3].command, 33022);
    m_host.m_correction.m_contrast = 77;
    tools->GetBehavior().SetSelection(3);
    tools->GetBehavior().ReloadCurrentSetup();
    tools->GetBehavior().HandleMessage(kReloadClickCode, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_host.m_correction.m_contrast, 77);
    EXPECT_TRUE(m_host.m_view.m_states.empty());
}

TEST_F(ReloadToolsTest, UnreadablePresetChangesNothing) {
    std::ofstream(m_presets->GetEntryFileSpec(m_brightId).GetFullPath(), std::ios::trunc) << "<plist><dict><key>";
    auto tools = Attach();
    const auto before = MenuLines(*tools);
    m_host.m_correction.m_contrast = 77;
    tools->GetBehavior().OnMenuCommand(before[LineOf(*tools, "Bright")].command);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_host.m_correction.m_contrast, 77);
    EXPECT_EQ(MenuLines(*tools).size(), before.size());
    ASSERT_EQ(m_host.m_view.m_states.size(), 1u) << "only the checkpoint; the change was dropped";
}

TEST_F(ReloadToolsTest, CreatingAndDeletingPresets) {
    auto tools = Attach();
    QString askedTitle;
    QString answer = QStringLiteral("bad:name");
    CReloadCorrBehavior::SetNamePrompt([&](const QString&, const QString& title, const QString& initial, QWidget*) {
        askedTitle = title;
        EXPECT_EQ(initial, "Untitled");
        return answer;
    });
    const std::size_t lineCount = MenuLines(*tools).size();
    tools->GetBehavior().OnMenuCommand(32882);
    EXPECT_EQ(askedTitle, "Gradation Preset");
    ASSERT_EQ(m_boxes.m_asked.size(), 1u) << "an invalid name is refused with its message";
    EXPECT_EQ(MenuLines(*tools).size(), lineCount);

    answer = QStringLiteral("Mine");
    m_host.m_correction.m_contrast = 33;
    tools->GetBehavior().OnMenuCommand(32883);
    const int mine = LineOf(*tools, "Mine");
    ASSERT_GE(mine, 5);
    EXPECT_EQ(tools->GetBehavior().GetSelection(), mine);
    EXPECT_TRUE(tools->GetMenuButton()->GetMenu()->actions()[mine]->isChecked());
    EXPECT_TRUE(MenuLines(*tools)[1].enabled);
    EXPECT_TRUE(m_host.m_view.m_states.empty()) << "a new preset is not applied";

    // Cancel keeps it; OK deletes it and reloads the section from the current setup.
    m_boxes.m_answer = IDCANCEL;
    tools->GetBehavior().OnMenuCommand(33020);
    EXPECT_EQ(LineOf(*tools, "Mine"), mine);
    m_boxes.m_answer = IDOK;
    tools->GetBehavior().OnMenuCommand(33020);
    EXPECT_EQ(m_boxes.m_asked.back().m_text, u"Do you really want to delete the selected preset?");
    EXPECT_EQ(m_boxes.m_asked.back().m_caption, u"Gradation Preset");
    EXPECT_EQ(LineOf(*tools, "Mine"), -1);
    EXPECT_EQ(tools->GetBehavior().GetSelection(), 3);
    EXPECT_EQ(m_host.m_correction.m_contrast, 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_host.m_view.m_states.size(), 2u);
}

TEST_F(ReloadToolsTest, ChoosingAMenuLineDeletesItSafely) {
    auto tools = Attach();
    const int dark = LineOf(*tools, "Dark");
    tools->GetBehavior().SetSelection(dark);
    tools->GetBehavior().CheckSelection(true);
    // "Delete..." chosen from the open menu: the command rebuilds the menu after the line's
    // own signal has returned.
    tools->GetMenuButton()->GetMenu()->actions()[1]->trigger();
    EXPECT_NE(LineOf(*tools, "Dark"), -1) << "posted, not run inside the trigger";
    QCoreApplication::processEvents();
    EXPECT_EQ(LineOf(*tools, "Dark"), -1);
    EXPECT_EQ(tools->GetBehavior().GetSelection(), 3);
}

TEST_F(ReloadToolsTest, StripsInOneWindowAndTheirButtons) {
    EXPECT_EQ(GetReloadToolsSize(), QSize(35, 23));
    auto first = Attach(0);
    auto second = Attach(1);
    EXPECT_EQ(first->objectName(), "495");
    EXPECT_EQ(second->objectName(), "496");
    EXPECT_EQ(first->pos(), QPoint(10, 20));
    EXPECT_TRUE(first->GetActionButton()->isChecked());
    EXPECT_EQ(GetPresetTitle(6), u"");
    EXPECT_EQ(GetPresetTitle(3), u"Color Correction Preset");

    // The action button posts the new state to the tool window.
    QTest::mouseClick(first->GetActionButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_window.m_states.size(), 1u);
    EXPECT_EQ(m_window.m_states[0].first, static_cast<IReloadToolsPanel*>(first.get()));
    EXPECT_FALSE(m_window.m_states[0].second);
    // The first sync always notifies, later ones only on a change.
    second->SetActionState(true);
    second->SetActionState(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window.m_states.size(), 2u);
    // A strip gone before its message came is not reached.
    second->SetActionState(false);
    second.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window.m_states.size(), 2u);
}

// A correction window whose section becomes unavailable disables its strip through the
// services it was made by: the strip, both buttons and the action button's checked state go.
TEST_F(ReloadToolsTest, AnUnavailableSectionDisablesItsStripAndClearsTheAction) {
    ICorrectionToolServices* before = GetCorrectionToolServices();
    InstallCorrectionToolServices();
    std::unique_ptr<ICorrectionReloadTools> made =
        GetCorrectionToolServices()->CreateReloadTools(&m_window, true, QPoint(10, 20), 6);
    SetCorrectionToolServices(before);
    ASSERT_TRUE(made);
    auto* tools = static_cast<CReloadTools*>(made->GetWidget());
    ASSERT_TRUE(tools->GetActionButton()->isChecked());

    made->Enable(false);
    EXPECT_FALSE(tools->isEnabled());
    EXPECT_FALSE(tools->GetMenuButton()->isEnabled());
    EXPECT_FALSE(tools->GetActionButton()->isEnabled());
    EXPECT_FALSE(tools->GetActionButton()->isChecked());

    made->Enable(true);
    EXPECT_TRUE(tools->isEnabled());
    EXPECT_TRUE(tools->GetActionButton()->isEnabled());
    // The state comes back with the next refresh from the record, not with the enable.
    EXPECT_FALSE(tools->GetActionButton()->isChecked());
    made->SetState(true);
    EXPECT_TRUE(tools->GetActionButton()->isChecked());
}

TEST_F(ReloadToolsTest, KeysOnTheStripGoOnToTheToolWindow) {
    auto tools = Attach(0);
    auto press = [](QWidget* target, int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    };
    press(tools->GetMenuButton(), Qt::Key_F5);
    press(tools->GetActionButton(), Qt::Key_Plus);
    // Tab keeps its usual handling (the focus moves) and is not handed on.
    press(tools->GetActionButton(), Qt::Key_Tab);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(tools->PreTranslateMessage(&enter));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window.m_keys, (std::vector<int>{Qt::Key_F5, Qt::Key_Plus}));
    // While the notification flag is off the key is taken without going on.
    SetToolWindowNotify(false);
    QKeyEvent f6(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
    EXPECT_TRUE(tools->PreTranslateMessage(&f6));
    SetToolWindowNotify(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window.m_keys.size(), 2u);
    // A strip outside a tool window takes nothing.
    QWidget plain;
    CReloadTools loose;
    ASSERT_TRUE(loose.Attach(&plain, true, QPoint(0, 0), 1));
    EXPECT_FALSE(loose.PreTranslateMessage(&f6));
}

TEST(ReloadButtons, EitherButtonGoingFirstClearsItsPartner) {
    for (bool menuFirst : {true, false}) {
        auto* menu = new CMenuButtonST(nullptr);
        auto* action = new CReloadActionButtonST(nullptr);
        menu->SetBuddy(action);
        action->SetBuddy(menu);
        if (menuFirst) {
            delete menu;
            EXPECT_EQ(action->GetBuddy(), nullptr);
            delete action;
        } else {
            delete action;
            EXPECT_EQ(menu->GetBuddy(), nullptr);
            delete menu;
        }
    }
}

} // namespace
