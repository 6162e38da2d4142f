// The neutralisation presets menu and the diagnostic windows' commands over recording fakes.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>

#include "raw/corrections/Neutralization.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/AppServices.h"
#include "ui/app/DebugWindowLinks.h"
#include "ui/kit/MenuHelpers.h"

namespace {

std::vector<std::pair<int, std::string>> Items(QMenu& menu) {
    std::vector<std::pair<int, std::string>> items;
    for (QAction* action : menu.actions())
        items.emplace_back(GetActionCommand(action), action->text().toStdString());
    return items;
}

class CRecordingDebugWindow : public IDebugWindowLink {
public:
    QWidget* GetWindow() override { return m_window; }
    bool IsConsoleRefreshOn() override { return m_refreshOn; }
    void RefreshText() override { ++m_refreshes; }
    QPointer<QWidget> m_window = new QWidget;
    bool m_refreshOn = true;
    int m_refreshes = 0;
};

class CRecordingValueDialog : public IDebugValueDialog {
public:
    explicit CRecordingValueDialog(int* runs) : m_runs(runs) {}
    int DoModal() override { return ++*m_runs, 1; }
    int* m_runs;
};

} // namespace

TEST(NeutralizationMenu, NamedPresetsGetTheNextFreeCommands) {
    QMenu menu;
    AppendMenuItem(0, &menu, 32882, QStringLiteral("Add neutralisation"));
    AppendMenuItem(0, &menu, 32883, QStringLiteral("Manage"));
    AppendMenuItem(0, &menu, 13525, QStringLiteral("stale"));
    CPreferencesPC preferences;
    while (preferences.GetNeutralizationCount() > 0)
        preferences.RemoveNeutralization(0);
    preferences.AddNeutralization(CNeutralization(0.5, 1.0, 2.0, "warm", false));
    preferences.AddNeutralization(CNeutralization(0.5, 1.0, 2.0, "", false));
    preferences.AddNeutralization(CNeutralization(0.5, 1.0, 2.0, "cool", false));
    EXPECT_EQ(RebuildNeutralizationMenuIn(&menu, &preferences), 13525);
    EXPECT_EQ(Items(menu), (std::vector<std::pair<int, std::string>>{
                               {32882, "Add neutralisation"}, {32883, "Manage"}, {13525, "warm"}, {13526, "cool"}}));
    EXPECT_EQ(RebuildNeutralizationMenuIn(nullptr, &preferences), -1);
}

TEST(DebugWindows, MadeOnceRefreshedByTheirOptionAndForgottenWhenGone) {
    CApp app;
    CRecordingDebugWindow window;
    int made = 0;
    app.SetDebugWindowFactory([&](IPreviewViewLink*) {
        ++made;
        return &window;
    });
    app.RefreshDebugWindow();
    EXPECT_EQ(window.m_refreshes, 0);
    app.ShowDebugWindow();
    app.ShowDebugWindow();
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(window.m_window->isVisible());
    app.RefreshDebugWindow();
    window.m_refreshOn = false;
    app.RefreshDebugWindow();
    EXPECT_EQ(window.m_refreshes, 1);
    window.m_refreshOn = true;
    delete window.m_window.data();
    app.RefreshDebugWindow();
    EXPECT_EQ(window.m_refreshes, 1);

    int runs = 0;
    app.OnDebugValues();
    app.SetDebugValueDialogFactory([&] { return std::make_unique<CRecordingValueDialog>(&runs); });
    app.OnDebugValues();
    EXPECT_EQ(runs, 1);
}
