// What the service dialog tests share: a scripted key state, a message box presenter with
// scripted answers that keeps what it was asked, a browser view and thumbnail list that
// record what the deletion dialog does to them, a preview window that keeps the messages
// posted to it, a Trash sandbox under a temporary XDG_DATA_HOME with the test's own mount
// list, a string table of the pack texts, and the driver of modal dialogs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/TrashFolder.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/AppWindows.h"

class CServiceTestKeys : public IKeyStateSource {
public:
    CServiceTestKeys() { SetKeyStateSource(this); }
    ~CServiceTestKeys() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key >= 0 && key < 4 && m_held[key]; }
    bool m_held[4] = {false, false, false, false};
};

class CServiceTestBoxes : public CHeadlessMessageBoxPresenter {
public:
    CServiceTestBoxes() { SetMessageBoxPresenter(this); }
    ~CServiceTestBoxes() override { SetMessageBoxPresenter(nullptr); }
    int ShowBox(const CMessageBoxRequest& request) override {
        m_asked.push_back(request);
        return m_answer;
    }
    std::vector<CMessageBoxRequest> m_asked;
    int m_answer = IDOK;
};

// A thumbnail list whose work list of the selection is the given paths.
class CServiceTestList : public IThumbnailListLink {
public:
    int GetImageCount() override { return static_cast<int>(m_workList.size()); }
    int CountSelected() override { return static_cast<int>(m_workList.size()); }
    bool ClassifySelection() override { return true; }
    std::vector<int> GetSelectedIndexes() override { return {}; }
    int GetApprovalLevel(int) override { return 0; }
    void SetApprovalLevel(int, int) override {}
    CModifySelectedParams& GetModifyParams() override { std::abort(); }
    QWidget* GetCurrentViewer() override { return nullptr; }
    void SetCurrentViewer(QWidget*) override {}
    void ModifySelected() override {}
    void ApplyNeutralization(const CNeutralization&) override {}
    bool FindImage(const std::string&, bool*) override { return false; }
    void OpenInfoWindow(const std::string&) override {}
    void UnprocessSelection() override {}
    std::vector<std::string> BuildWorkList(int kind) override {
        m_kinds.push_back(kind);
        return m_workList;
    }
    std::vector<std::string> m_workList;
    std::vector<int> m_kinds;
};

// A view listing files by index with a selection flag each.
class CServiceTestViewer : public IIconViewerLink {
public:
    QWidget* GetViewerWidget() override { return nullptr; }
    IThumbnailListLink* GetThumbnailList() override { return &m_list; }
    bool IsAnyIconVisible() const override { return false; }
    int GetLayoutRows() override { return 0; }
    int GetLayoutColumns() override { return 0; }
    void SelectAllThumbnails() override {}
    void DeleteSelectedImages() override {}
    bool IsBusy() override { return false; }
    int FindFileIndex(const std::string& path) override {
        for (int i = 0; i < static_cast<int>(m_files.size()); ++i)
            if (QString::fromStdString(m_files[i]).compare(QString::fromStdString(path), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    bool SetIconSelected(int index, bool selected) override {
        const bool former = m_selected.at(index);
        m_selected.at(index) = selected;
        return former;
    }
    void UpdateFileIcon(const std::string& path) override { m_redrawn.push_back(path); }

    CServiceTestList m_list;
    std::vector<std::string> m_files;
    std::vector<bool> m_selected;
    std::vector<std::string> m_redrawn;
};

class CServiceTestPreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned message, std::uintptr_t, std::intptr_t) override { m_posted.push_back(message); }
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return -1; }
    std::vector<unsigned> m_posted;
};

// The home trash under a fresh XDG_DATA_HOME, files to trash in work/, and no mount points
// but the test's own.
class CServiceTrashSandbox {
public:
    CServiceTrashSandbox() {
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "service-trash-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_base = pattern;
        m_work = m_base / "work";
        std::filesystem::create_directories(m_work);
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            m_oldDataHome = old;
        ::setenv("XDG_DATA_HOME", (m_base / "data").c_str(), 1);
        m_home = m_base / "data" / "Trash";
        SetTrashMountLister([] { return std::vector<std::string>(); });
    }
    ~CServiceTrashSandbox() {
        SetTrashMountLister(nullptr);
        ::setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
        std::filesystem::remove_all(m_base);
    }
    std::filesystem::path Make(const std::string& name, const std::string& content) const {
        std::ofstream(m_work / name, std::ios::binary) << content;
        return m_work / name;
    }
    std::filesystem::path m_base;
    std::filesystem::path m_work;
    std::filesystem::path m_home;
    std::string m_oldDataHome;
};

// The pack texts the dialogs take from the language resource library, for one test.
class CServiceTestStrings {
public:
    CServiceTestStrings() {
        auto table = std::make_shared<CResourceStringTable>();
        table->Set(44131, u"Delete Images Permanently");
        table->Set(44132, u"Move Images to Recycle Bin");
        table->Set(44134, u"Recycle");
        table->Set(44135, u"Delete");
        for (int i = 0; i < 6; ++i)
            table->Set(47071 + i, u"Step " + std::u16string(1, static_cast<char16_t>(u'1' + i)));
        SetResourceStringTable(table);
    }
    ~CServiceTestStrings() { SetResourceStringTable(nullptr); }
};

// A shown main window with its menu bar, as the application's main window, that records each
// run of a window's command on itself (a key that should have stayed with the window).
class CServiceTestMainWindow {
public:
    explicit CServiceTestMainWindow(int command) {
        m_frame.setMenuBar(m_frame.LoadAlternateMenu());
        m_frame.GetCommandMap().AddCommand(command, [this](int id) { m_ranOnFrame.push_back(id); });
        SetAppMainWindow(&m_frame);
        m_frame.show();
    }
    ~CServiceTestMainWindow() { SetAppMainWindow(nullptr); }

    CMainFrame m_frame;
    std::vector<int> m_ranOnFrame;
};

// Acts on the modal dialog of type D once it is up; a later call to Done() tells whether one
// came. Any other modal widget is closed so that a wrong turn cannot hang the test.
template <class D>
class CServiceModalDriver {
public:
    explicit CServiceModalDriver(std::function<void(D*)> act) : m_act(std::move(act)) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (D* dialog = dynamic_cast<D*>(modal)) {
                m_came = true;
                m_act(dialog);
            } else if (modal) {
                m_came = true;
                modal->close();
            }
        });
        m_timer.start();
    }
    // Lets a timer that found no dialog run, and answers whether a dialog came.
    bool Done() {
        QApplication::processEvents();
        return m_came;
    }

private:
    std::function<void(D*)> m_act;
    QTimer m_timer;
    bool m_came = false;
};
