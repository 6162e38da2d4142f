// The location combo of the image browser window: recent folders kept in "UserLinks.ini",
// numbered favourites and their keys, unreachable and unchanged choices, following a folder
// whose medium went away, and opening the folder in the desktop's file browser.
#include <gtest/gtest.h>

#include <QTest>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QStringList>

#include "BrowserTestSupport.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "camera/commands/CameraHW.h"
#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/Mutex.h"
#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "devices/BackModelName.h"
#include "imagefiles/RawImageFile.h"
#include "settings/PreferencesPC.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"
#include "ui/browser/BrowserHelpers.h"
#include "ui/browser/BrowserWindowFactory.h"
#include "ui/browser/IconWindow.h"
#include "ui/browser/Locations.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/kit/QtPlatform.h"

namespace fs = std::filesystem;

namespace locations_test {

struct CLocationRig {
    fs::path root;
    CPreferencesPC preferences;
    std::unique_ptr<CIconWindow> window;
    std::vector<std::string> dialogAnswers;
    std::vector<std::string> dialogStarts;
    int dialogRuns = 0;
    CScriptedKeys keys;

    CLocationRig() {
        root = fs::temp_directory_path() /
               ("vantrel-locations-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root / "prefs");
        CFileSpec prefs;
        prefs.SetPath((root / "prefs").string() + "/");
        SetPrefsFolderSpec(prefs);
        SetAppPreferences(&preferences);
        preferences.EnsureUserLinks();
        GetLocationPlaces().runFolderDialog = [this](QWidget*, int, const QString&, const std::string& start,
                                                     std::string& chosen) {
            ++dialogRuns;
            dialogStarts.push_back(start);
            if (dialogAnswers.empty())
                return false;
            chosen = dialogAnswers.front();
            dialogAnswers.erase(dialogAnswers.begin());
            return true;
        };
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    ~CLocationRig() {
        window.reset();
        GetLocationPlaces() = CLocationPlaces();
        SetAppPreferences(nullptr);
        SetPrefsFolderSpec(CFileSpec());
        std::error_code error;
        fs::remove_all(root, error);
    }
    std::string Folder(const std::string& name) {
        fs::create_directories(root / name);
        return (root / name).string() + "/";
    }
    void Open(const std::string& folder) {
        CBrowserToolWindowFactory factory(nullptr);
        CToolWindow* made =
            factory.CreateToolWindow(GetToolWindowSpec(EToolWindow::eIconViewer), nullptr, nullptr, nullptr);
        window.reset(dynamic_cast<CIconWindow*>(made));
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->CreateWindow());
        CFileSpec spec;
        spec.SetPath(folder);
        window->GetViewer()->SetFolder(spec, true);
        window->UpdateLocationCombo(true, false, false);
    }
    QComboBox& Combo() { return *reinterpret_cast<QComboBox*>(window->GetLocationCombo()); }
    std::string Shown() { return window->GetViewer()->GetFolder().GetFullPath(); }
    int Entry(const std::string& folder) { return window->FindLocationEntry(folder, -1); }
    void Choose(int index) {
        window->GetLocationCombo()->SetCurSel(index);
        window->OnLocationSelected();
    }
};

std::string Trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

TEST(Locations, SixChosenFoldersLeaveTheLastFiveInUserLinks) {
    CLocationRig rig;
    rig.Open(rig.Folder("start"));
    std::vector<std::string> folders;
    for (int i = 1; i <= 6; ++i)
        folders.push_back(rig.Folder("folder " + std::to_string(i)));
    for (const std::string& folder : folders) {
        rig.dialogAnswers = {folder};
        rig.window->InvokeChooseLocation();
        EXPECT_EQ(rig.Shown(), folder);
    }
    rig.preferences.SaveLocations(false);
    if (std::system("/usr/bin/python3 -c 'import configparser' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 with configparser is needed to read the file back";
    const std::string ini = (rig.root / "prefs" / "UserLinks.ini").string();
    const std::string out = (rig.root / "recent.txt").string();
    const std::string script = "/usr/bin/python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); "
                               "c.optionxform=str; c.read(sys.argv[1], encoding='utf-8'); "
                               "s=c['RecentImageLocation']; "
                               "open(sys.argv[2],'w').write('\\n'.join(k+'='+s[k] for k in s))\" '" +
                               ini + "' '" + out + "'";
    ASSERT_EQ(std::system(script.c_str()), 0);
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Trimmed(lines[i].substr(lines[i].find('=') + 1)), Trimmed(folders[i + 1]))
            << "Loc" << i << " holds folder " << i + 2;
    EXPECT_EQ(lines[0].substr(0, 5), "Loc0=");
}

TEST(Locations, FavouritesAreNumberedAndTheirKeysStopAtTheLastOne) {
    CLocationRig rig;
    const std::string a = rig.Folder("fav a"), b = rig.Folder("fav b");
    rig.preferences.AddFavoriteImageLocation(a, false);
    rig.preferences.AddFavoriteImageLocation(b, false);
    rig.Open(rig.Folder("start"));
    const int first = rig.Entry(a);
    ASSERT_GE(first, 0);
    EXPECT_EQ(rig.Combo().itemText(first).toStdString(), a + "\tCtrl+Alt+1");
    EXPECT_EQ(rig.Combo().itemText(rig.Entry(b)).toStdString(), b + "\tCtrl+Alt+2");
    EXPECT_EQ(rig.window->GetFavoriteCount(), 2);
    EXPECT_FALSE(rig.window->SelectFavoriteByNumber('3')) << "left to the framework";
    EXPECT_EQ(rig.Shown(), rig.Folder("start"));
    EXPECT_TRUE(rig.window->SelectFavoriteByNumber('2'));
    EXPECT_EQ(rig.Shown(), b);
    // The commands follow the shown folder: it is a favourite now.
    EXPECT_FALSE(rig.window->GetLocationCombo()->IsSelectableItem(2)) << "Add To Favorites";
    EXPECT_TRUE(rig.window->GetLocationCombo()->IsSelectableItem(3)) << "Remove Favorites";
}

TEST(Locations, CtrlAltDigitsReachOnlyTheListedFavourites) {
    CLocationRig rig;
    const std::string a = rig.Folder("fav a"), b = rig.Folder("fav b");
    rig.preferences.AddFavoriteImageLocation(a, false);
    rig.preferences.AddFavoriteImageLocation(b, false);
    const std::string start = rig.Folder("start");
    rig.Open(start);
    rig.window->show();
    QApplication::setActiveWindow(rig.window.get());
    rig.keys.m_held[eHeldKeyCtrl] = true;
    rig.keys.m_held[eHeldKeyAlt] = true;
    CKeyMessage three{0x0100, '3', 0, false};
    rig.window->HandleViewKey(three);
    EXPECT_EQ(rig.Shown(), start) << "no third favourite: left to the framework";
    CKeyMessage two{0x0100, '2', 0, false};
    EXPECT_FALSE(rig.window->HandleViewKey(two));
    EXPECT_EQ(rig.Shown(), b);
    // Typed on the window, the key comes with Alt as a system key and still picks it.
    QTest::keyClick(rig.window->GetViewer(), Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(rig.Shown(), a);
    // The application's key state leaves the tests after this one alone.
    QTest::keyRelease(rig.window->GetViewer(), Qt::Key_Alt, Qt::NoModifier);
    QTest::keyRelease(rig.window->GetViewer(), Qt::Key_Control, Qt::NoModifier);
    rig.keys.m_held[eHeldKeyAlt] = false;
    rig.keys.m_held[eHeldKeyShift] = true;
    rig.dialogAnswers = {a};
    CKeyMessage choose{0x0100, 'L', 0, true};
    EXPECT_FALSE(rig.window->HandleViewKey(choose));
    EXPECT_EQ(rig.Shown(), a) << "Ctrl+Shift+L runs the choose command";
    rig.keys.m_held[eHeldKeyCtrl] = false;
    rig.keys.m_held[eHeldKeyShift] = false;
}

TEST(Locations, AVanishedFolderIsUnreachableAndTheSameFolderIsReadAgainOnlyWithAlt) {
    CLocationRig rig;
    const std::string gone = rig.Folder("gone");
    rig.preferences.AddFavoriteImageLocation(gone, false);
    const std::string start = rig.Folder("start");
    rig.Open(start);
    const int before = rig.window->GetLocationCombo()->currentIndex();
    fs::remove_all(gone);
    rig.Choose(rig.Entry(gone));
    const auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_text, u"Folder is unreachable!");
    EXPECT_EQ(rig.window->GetLocationCombo()->currentIndex(), before);
    EXPECT_EQ(rig.Shown(), start);

    // The entry of the shown folder: nothing happens (the marked text stays) unless Alt is
    // held, which rebuilds the combo and reads the folder again.
    const int self = rig.Entry(start);
    rig.Combo().setItemText(0, QStringLiteral("marked"));
    rig.Choose(self);
    EXPECT_EQ(rig.Combo().itemText(0), QStringLiteral("marked"));
    rig.keys.m_held[eHeldKeyAlt] = true;
    rig.Choose(self);
    rig.keys.m_held[eHeldKeyAlt] = false;
    EXPECT_NE(rig.Combo().itemText(0), QStringLiteral("marked"));
    EXPECT_EQ(rig.Shown(), start);
}

TEST(Locations, AFolderWhoseMediumWentAwayGivesWayToTheFirstReachablePlace) {
    struct Case {
        bool recentsReachable;
        bool favouriteReachable;
        const char* expected; // "recent 2", "favourite", or "" (entry 0)
    } cases[] = {{true, true, "recent 2"}, {false, true, "favourite"}, {false, false, ""}};
    for (const Case& c : cases) {
        CLocationRig rig;
        const std::string r1 = rig.Folder("recent 1"), r2 = rig.Folder("recent 2"), r3 = rig.Folder("recent 3");
        const std::string fav = rig.Folder("favourite");
        for (const std::string& f : {r1, r2, r3})
            rig.preferences.AddRecentImageLocation(f, false);
        rig.preferences.AddFavoriteImageLocation(fav, false);
        const std::string lost = rig.Folder("lost");
        rig.Open(lost);
        if (!c.recentsReachable) {
            fs::remove_all(r1), fs::remove_all(r2), fs::remove_all(r3);
            // The window's default scratch folder joined the recents when it opened.
            fs::remove_all(WideToUtf8String(GetScratchpadFolder()));
        }
        if (!c.favouriteReachable)
            fs::remove_all(fav);
        fs::remove_all(lost);
        fs::remove_all(rig.root / "recent 1"); // the first recent folder is gone in every case
        // The idle round of the application reaches the check through the window's link.
        static_cast<IBrowserWindowLink&>(*rig.window).OnIdleUpdate();
        const std::vector<std::string> recents = rig.preferences.GetRecentImageLocations(false);
        EXPECT_EQ(std::count_if(recents.begin(), recents.end(),
                                [&](const std::string& f) { return Trimmed(f) == Trimmed(lost); }),
                  0)
            << "the lost folder leaves the recents";
        if (*c.expected) {
            EXPECT_EQ(rig.Shown(), rig.Folder(c.expected));
            EXPECT_EQ(rig.dialogRuns, 0);
        } else {
            // Entry 0 is the choose command: its folder dialog runs (cancelled here).
            EXPECT_EQ(rig.dialogRuns, 1);
        }
    }
}

TEST(Locations, TheFolderDialogOpensInTheShownFolder) {
    CLocationRig rig;
    const std::string shown = rig.Folder("shown");
    rig.Folder("elsewhere");
    rig.Open(shown);
    rig.window->InvokeChooseLocation();
    EXPECT_EQ(rig.dialogStarts, std::vector<std::string>{shown});

    // The program's own dialog, run for real: the folder it shows when it opens.
    GetLocationPlaces().runFolderDialog = nullptr;
    QString opened;
    QTimer::singleShot(0, [&] {
        if (CKSFileDialog* running = CKSFileDialog::GetRunningFolderDialog()) {
            opened = running->directory().absolutePath();
            running->reject();
        }
    });
    EXPECT_FALSE(rig.window->ChooseLocation());
    EXPECT_EQ(opened.toStdString(), Trimmed(shown));
    EXPECT_EQ(rig.Shown(), shown) << "a cancelled dialog changes nothing";

    // A start folder that went away leaves the dialog where its location was.
    const std::string gone = rig.Folder("gone");
    fs::remove_all(gone);
    std::unique_ptr<CKSFileDialog> dialog(MakeLocationFolderDialog(nullptr, 17, QStringLiteral("Choose"), gone));
    ASSERT_TRUE(dialog);
    EXPECT_NE(dialog->GetInitialFolder().toStdString(), gone);
}

TEST(Locations, TheFocusLeavingTheComboKeepsOnlyAReachableChoice) {
    CLocationRig rig;
    const std::string gone = rig.Folder("gone"), kept = rig.Folder("kept");
    rig.preferences.AddFavoriteImageLocation(gone, false);
    rig.preferences.AddFavoriteImageLocation(kept, false);
    const std::string start = rig.Folder("start");
    rig.Open(start);
    const int before = rig.window->GetLocationCombo()->currentIndex();
    fs::remove_all(gone);
    auto leave = [&](Qt::FocusReason reason) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(&rig.Combo(), &out);
    };
    // Moved onto the entry with the keys, not chosen: the popup opening keeps it, the focus
    // going elsewhere puts the last valid choice back.
    rig.window->GetLocationCombo()->SetCurSel(rig.Entry(gone));
    leave(Qt::PopupFocusReason);
    EXPECT_EQ(rig.Combo().currentIndex(), rig.Entry(gone));
    leave(Qt::TabFocusReason);
    EXPECT_EQ(rig.Combo().currentIndex(), before);
    // A folder that exists, and a command, stay as they are.
    rig.window->GetLocationCombo()->SetCurSel(rig.Entry(kept));
    leave(Qt::MouseFocusReason);
    EXPECT_EQ(rig.Combo().currentIndex(), rig.Entry(kept));
    rig.window->GetLocationCombo()->SetCurSel(0);
    leave(Qt::MouseFocusReason);
    EXPECT_EQ(rig.Combo().currentIndex(), 0);
    EXPECT_EQ(rig.Shown(), start);
    EXPECT_EQ(rig.dialogRuns, 0);
}

TEST(Locations, ExploringPassesTheFolderAsOneArgumentOfTheOpener) {
    CLocationRig rig;
    const std::string odd = rig.Folder("it's \"odd\" ; rm -rf x");
    rig.Open(odd);
    std::vector<QStringList> calls;
    std::vector<QString> programs;
    bool starts = true;
    GetLocationPlaces().startProcess = [&](const QString& program, const QStringList& arguments) {
        programs.push_back(program);
        calls.push_back(arguments);
        return starts;
    };
    rig.window->InvokeExploreLocation();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(programs[0], QStringLiteral("xdg-open"));
    EXPECT_EQ(calls[0], QStringList{QString::fromStdString(odd)});
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
    starts = false;
    rig.window->ExploreLocation();
    const auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_text, u"Error open browser location!.");

    // The real start: an opener on the path writes the arguments it got, one a line.
    GetLocationPlaces().startProcess = nullptr;
    const fs::path bin = rig.root / "bin";
    fs::create_directories(bin);
    const fs::path record = rig.root / "opened.txt";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << ".part'\n"
               << "mv '" << record.string() << ".part' '" << record.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    rig.window->ExploreLocation();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::setenv("PATH", oldPath.c_str(), 1);
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{odd}));
    EXPECT_FALSE(fs::exists(rig.root / "x")) << "nothing of the name ran";
}

// The preview window as the bank entry asks it: its current device kind and camera.
class CBankEntryPreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return deviceType; }
    CCamera* GetCurrentCameraObject() override { return camera; }
    int deviceType = 1;
    CCamera* camera = nullptr;
};

class CBankEntryView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &preview; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    CBankEntryPreview preview;
};

TEST(Locations, TheBankEntryNamesTheConnectedBackWithAnImageDirectory) {
    CLocationRig rig;
    CBankEntryView view;
    CBrowserToolWindowFactory factory(nullptr);
    std::unique_ptr<CIconWindow> bankWindow(dynamic_cast<CIconWindow*>(
        factory.CreateToolWindow(GetToolWindowSpec(EToolWindow::eCardBrowser), nullptr, &view, nullptr)));
    ASSERT_TRUE(bankWindow);
    EXPECT_EQ(bankWindow->GetBankEntryText().toStdString(), "Calvex Image Bank") << "no camera";

    struct Case {
        int family;
        int deviceType;
        bool named;
    } cases[] = {{7, 1, true}, {7, 0, false}, {3, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("family " + std::to_string(c.family) + " device " + std::to_string(c.deviceType));
        CManualClock clock{0};
        auto back = std::make_shared<CSimulatedCameraBack>(&clock);
        auto bus = std::make_shared<CSimulatedBus>();
        if (c.family == 7) {
            back->LoadFamily(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 134);
            back->SetPageField(0x2B, 4, 20, 2);
            back->Buffer(80).assign(1024, 0);
        } else {
            back->LoadFamily(c.family);
        }
        bus->Attach(CDeviceID(0, 1), back);
        CRecordingTransport transport(bus);
        transport.SetDeviceID(CDeviceID(0, 1));
        CClockedTestCamera camera(clock);
        camera.GetHW()->SetClock(&clock);
        camera.GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        camera.Connect(&transport, false);
        view.preview.camera = &camera;
        view.preview.deviceType = c.deviceType;
        const std::string expected =
            c.named ? GetBackModelName(camera.GetHW()->GetModelCode(), 0) : std::string("Calvex Image Bank");
        EXPECT_EQ(bankWindow->GetBankEntryText().toStdString(), expected);
        if (c.named) {
            EXPECT_NE(expected, "Calvex Image Bank");
        }
        view.preview.camera = nullptr;
    }
    bankWindow.reset();
}

TEST(BrowserHelpers, TheZOrderGuardDisablesTheOtherWindowsAndBringsBackTheFrontOne) {
    CBrowserContextGuard context;
    QWidget main, bank, browser, other;
    for (QWidget* w : {&main, &bank, &browser, &other})
        w->show();
    GetBrowserContext().findBrowserWindow = [&](bool isBank) { return isBank ? &bank : &browser; };
    CPreverveZOrder::SetMainWindowSource([&] { return &main; });
    browser.activateWindow();
    QApplication::setActiveWindow(&browser);
    ASSERT_EQ(QApplication::activeWindow(), &browser);
    {
        CPreverveZOrder guard;
        EXPECT_EQ(guard.GetWindow(), &browser);
        EXPECT_FALSE(main.isEnabled());
        EXPECT_FALSE(bank.isEnabled());
        EXPECT_TRUE(browser.isEnabled()) << "the guarded window stays enabled";
        QApplication::setActiveWindow(&other);
    }
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(bank.isEnabled());
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &browser) << "the window in front comes back";
    CPreverveZOrder::SetMainWindowSource(nullptr);
    GetBrowserContext().findBrowserWindow = nullptr;
}

TEST(BrowserHelpers, DeletingAndPrintingKeepTheOtherWindowsDisabledWhileTheirDialogsRun) {
    CLocationRig rig;
    rig.Open(rig.Folder("shown"));
    CBrowserContextGuard context;
    QWidget main, bank;
    CPreverveZOrder::SetMainWindowSource([&] { return &main; });
    GetBrowserContext().findBrowserWindow = [&](bool isBank) -> QWidget* {
        return isBank ? &bank : rig.window.get();
    };
    std::vector<std::string> seen;
    auto note = [&](const char* dialog) {
        seen.push_back(std::string(dialog) + (main.isEnabled() ? " main" : "") + (bank.isEnabled() ? " bank" : "") +
                       (rig.window->isEnabled() ? " self" : ""));
    };
    GetBrowserContext().runRecycleDialog = [&](CIconViewer*, QWidget*, bool, int&) {
        note("delete");
        return false;
    };
    GetBrowserContext().runPrintDialog = [&](QPrinter&, QWidget*) {
        note("print");
        return false;
    };
    rig.window->OnCommand(1004);
    rig.window->OnCommand(32811);
    // Modifying the selection (it needs the capture flow) runs its dialog inside the guard too.
    CCaptureFlow flow;
    auto* list = dynamic_cast<CThumbnailHandlerPC*>(rig.window->GetViewer()->GetThumbnailHandler());
    ASSERT_NE(list, nullptr);
    list->SetFlow(&flow);
    GetBrowserContext().runModifyDialog = [&](CModifySelectedParams*, CThumbnailHandler*, QWidget*) {
        note("modify");
        return false;
    };
    rig.window->OnCommand(1731);
    // The context menu's modify command (32965) works on the selected images; the button
    // keeps the job selection the dialog last had, and the flag is down again afterwards.
    std::vector<std::string> choices;
    GetBrowserContext().runModifyDialog = [&](CModifySelectedParams* params, CThumbnailHandler*, QWidget*) {
        choices.push_back(std::to_string(params->m_imageChoice) +
                          (rig.window->GetViewer()->IsCommand32965Set() ? " flag" : ""));
        return false;
    };
    list->GetModifyParams().m_imageChoice = CThumbnailHandler::eWorkApproval;
    CWindowMessageEvent contextModify(CIconWindow::kRButtonDownMessage,
                                      reinterpret_cast<std::uintptr_t>(rig.window->GetViewer()), 32965);
    QCoreApplication::sendEvent(rig.window.get(), &contextModify);
    EXPECT_FALSE(rig.window->GetViewer()->IsCommand32965Set());
    list->GetModifyParams().m_imageChoice = CThumbnailHandler::eWorkApproval;
    rig.window->OnCommand(1731);
    EXPECT_EQ(choices, (std::vector<std::string>{"2 flag", "1"}));
    list->SetFlow(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"delete self", "print self", "modify self"}));
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(bank.isEnabled());
    CPreverveZOrder::SetMainWindowSource(nullptr);
}

TEST(BrowserHelpers, TheApprovalButtonsGiveTheSelectedImagesTheirLevel) {
    CLocationRig rig;
    const std::string folder = rig.Folder("levels");
    rig.Open(folder);
    auto* list = dynamic_cast<CThumbnailHandlerPC*>(rig.window->GetViewer()->GetThumbnailHandler());
    ASSERT_NE(list, nullptr);
    std::vector<CRawImageFile*> records;
    for (const char* name : {"a.ruv", "b.ruv", "c.ruv"}) {
        CFileSpec spec;
        spec.SetPath(folder);
        spec.SetName(name);
        records.push_back(new CRawImageFile(spec));
        list->AddImage(records.back());
    }
    list->ApplyFilter(false);
    list->CThumbnailHandler::SetSelected(0, true);
    list->CThumbnailHandler::SetSelected(2, true);
    // Button 2182 + n: level n for the selected images only.
    const std::int16_t unselected = records[1]->GetApprovalLevel();
    for (int level : {1, 2, 0, 1}) {
        rig.window->OnCommand(2182 + level);
        EXPECT_EQ(records[0]->GetApprovalLevel(), level);
        EXPECT_EQ(records[1]->GetApprovalLevel(), unselected) << "an image that is not selected";
        EXPECT_EQ(records[2]->GetApprovalLevel(), level);
    }
}

TEST(BrowserHelpers, TheBanksLoadFromAFolderAsksInsideTheGuardAndGivesTheListTheFolder) {
    CLocationRig rig;
    const std::string chosen = rig.Folder("chosen");
    CBrowserToolWindowFactory factory(nullptr);
    std::unique_ptr<CIconWindow> bankWindow(dynamic_cast<CIconWindow*>(
        factory.CreateToolWindow(GetToolWindowSpec(EToolWindow::eCardBrowser), nullptr, nullptr, nullptr)));
    ASSERT_TRUE(bankWindow);
    ASSERT_TRUE(bankWindow->CreateWindow());
    CBrowserContextGuard context;
    QWidget main, browser;
    CPreverveZOrder::SetMainWindowSource([&] { return &main; });
    GetBrowserContext().findBrowserWindow = [&](bool isBank) -> QWidget* {
        return isBank ? bankWindow.get() : &browser;
    };
    std::vector<std::string> seen;
    GetLocationPlaces().runFolderDialog = [&](QWidget*, int mode, const QString& title, const std::string&,
                                              std::string& answer) {
        seen.push_back(std::to_string(mode) + " " + title.toStdString() + (main.isEnabled() ? " main" : "") +
                       (browser.isEnabled() ? " browser" : "") + (bankWindow->isEnabled() ? " self" : ""));
        answer = chosen;
        return true;
    };
    bankWindow->OnCommand(1008);
    EXPECT_EQ(seen, (std::vector<std::string>{"31 Choose Location self"}));
    auto* list = dynamic_cast<CThumbnailHandlerPC*>(bankWindow->GetViewer()->GetThumbnailHandler());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetFolder().GetFullPath(), chosen);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(browser.isEnabled());
    CPreverveZOrder::SetMainWindowSource(nullptr);
    bankWindow.reset();
}

TEST(BrowserHelpers, TheFrameRoundTheGridFollowsTheGridsFocus) {
    CLocationRig rig;
    rig.Open(rig.Folder("shown"));
    CIconWindowTargetBorder* border = rig.window->GetTargetBorder();
    ASSERT_TRUE(border);
    CIconViewer* viewer = rig.window->GetViewer();
    EXPECT_EQ(border->GetViewer(), viewer);
    EXPECT_EQ(border->objectName(), QStringLiteral("1719"));
    EXPECT_EQ(border->GetBorderWidth(), 1);
    EXPECT_FALSE(border->isVisibleTo(rig.window.get())) << "hidden at start";
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(viewer, &in);
    EXPECT_TRUE(border->isVisibleTo(rig.window.get()));
    EXPECT_FALSE(border->IsErasing());
    EXPECT_EQ(border->geometry(), viewer->geometry().adjusted(-1, -1, 1, 1));
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(viewer, &out);
    EXPECT_TRUE(border->IsErasing()) << "the frame is erased when the focus leaves";
    // While it is being erased, every painting of the grid has the frame painted again (in
    // the button colour), so that the cells do not leave it half drawn.
    rig.window->show();
    QCoreApplication::processEvents();
    struct CPaints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override { return count += event->type() == QEvent::Paint, false; }
    } paints;
    border->installEventFilter(&paints);
    auto paintGrid = [&] {
        paints.count = 0;
        QImage image(viewer->viewport()->size(), QImage::Format_RGB32);
        QPainter painter(&image);
        viewer->OnDraw(painter, CRect(0, 0, image.width(), image.height()));
        painter.end();
        QCoreApplication::processEvents();
        return paints.count;
    };
    QApplication::sendEvent(viewer, &out);
    ASSERT_TRUE(border->IsErasing());
    EXPECT_GE(paintGrid(), 1);
    // The grid's own paint under an erasing frame ends: the frame painted over it in that
    // pass asks for no further paint of the grid (each asked for the next, for ever).
    struct CGridPaints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override { return count += event->type() == QEvent::Paint, false; }
    } gridPaints;
    viewer->viewport()->installEventFilter(&gridPaints);
    viewer->viewport()->update();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_GE(gridPaints.count, 1) << "the grid was not painted";
    gridPaints.count = 0;
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(gridPaints.count, 0) << "the grid is painted again and again under its erasing frame";
    viewer->viewport()->removeEventFilter(&gridPaints);
    QApplication::sendEvent(viewer, &in);
    ASSERT_FALSE(border->IsErasing());
    QCoreApplication::processEvents();
    EXPECT_EQ(paintGrid(), 0) << "a frame on show is left alone";
    border->removeEventFilter(&paints);
}

TEST(BrowserHelpers, TheDragItemListsEachPathOnce) {
    CImageDragDropItem item;
    item.AddFileName(QStringLiteral("/a/x.ruv"));
    item.AddFileName(QStringLiteral("/a/X.ruv"));
    item.AddFileName(QStringLiteral("/a/x.ruv"));
    EXPECT_EQ(item.GetFileNames(), (QStringList{QStringLiteral("/a/x.ruv"), QStringLiteral("/a/X.ruv")}));
    EXPECT_EQ(GetDragItemSearchPath(), QStringLiteral("/a/x.ruv")) << "the path last searched for";
    item.RemoveFileName(QStringLiteral("/a/x.ruv"));
    EXPECT_EQ(item.GetFileNames(), (QStringList{QStringLiteral("/a/X.ruv")}));
    item.ClearFileNames();
    EXPECT_TRUE(item.GetFileNames().empty());
}

} // namespace locations_test
