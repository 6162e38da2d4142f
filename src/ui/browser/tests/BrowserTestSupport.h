// Test doubles of the thumbnail grid: an image list of solid-colour thumbnails and a picture
// source whose numbered bitmaps are solid test colours.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "settings/ImageDescription.h"
#include "ui/browser/IconViewerList.h"
#include "ui/kit/ResourceImages.h"

struct CFakeEntry {
    CFakeEntry(std::string fileName = {}) : name(std::move(fileName)) {}
    std::string name;
    bool selected = false;
    int kind = 0;
    int count = 0;
    int level = 0;
    int origin = 0;
    // Thumbnail: width x height of one colour; result -1 (none) or -2 (not cached) instead.
    int width = 150;
    int height = 100;
    std::uint8_t rgb[3] = {200, 200, 200};
    int result = 0;
    bool hasCrop = false;
    CImageDescription description;
    int imageWidth = 600;
    int imageHeight = 400;
    CDateTime modified;
    bool inCaptureList = false;
};

class CFakeIconList : public IIconViewerList {
public:
    int GetImageCount() override { return static_cast<int>(entries.size()); }
    bool IsSelected(int i) override { return Valid(i) && entries[i].selected; }
    void SetSelected(int i, bool on) override {
        if (Valid(i))
            entries[i].selected = on;
    }
    int CountSelected() override {
        int n = 0;
        for (const auto& e : entries)
            n += e.selected ? 1 : 0;
        return n;
    }
    bool GetFileSpec(int i, CFileSpec& spec) override {
        if (!Valid(i))
            return false;
        spec.SetPath(folder);
        spec.SetName(entries[i].name);
        return true;
    }
    int GetImageKind(int i) override { return Valid(i) ? entries[i].kind : 0; }
    int GetImageCountValue(int i) override { return Valid(i) ? entries[i].count : 0; }
    int GetApprovalLevel(int i) override { return Valid(i) ? entries[i].level : 0; }
    int GetOrigin(int i) override { return Valid(i) ? entries[i].origin : 0; }
    int GetThumbnailPixels(int i, std::int32_t* w, std::int32_t* h, std::uint8_t* buffer, bool fromCache) override {
        lastFromCache = fromCache;
        ++pixelCalls;
        if (onPixels)
            onPixels();
        if (!Valid(i))
            return -1;
        const CFakeEntry& e = entries[i];
        if (e.result != 0)
            return e.result;
        *w = e.width;
        *h = e.height;
        for (int p = 0; p < e.width * e.height; ++p)
            std::memcpy(buffer + p * 3, e.rgb, 3);
        return 0;
    }
    bool RequestThumbnail(int i) override { return requested.push_back(i), true; }
    bool GetCropSetting(int i, CImageDescription& d, int& w, int& h) override {
        if (!Valid(i) || !entries[i].hasCrop)
            return false;
        d = entries[i].description;
        w = entries[i].imageWidth;
        h = entries[i].imageHeight;
        return true;
    }
    bool IsBankList() override { return bank; }
    bool HasCamera() override { return camera; }
    void SetListCamera(CCamera* given) override { camera = given != nullptr; }
    bool HasCaptureFlow() override { return captureFlow; }
    std::string GetOwnFolderPath() override { return backImport ? std::string() : folder; }

    void SetSortOrder(bool byDate, bool descending, bool approvalFirst) override {
        sortByDate = byDate;
        sortDescending = descending;
        sortApprovalFirst = approvalFirst;
    }
    void SetFileTypes(const std::set<std::string>& extensions) override { fileTypes = extensions; }
    void SetFolder(const CFileSpec& spec) override { shownFolder = spec.GetPath(); }
    void SetShowAll(bool on) override { showAll = on; }

    void ResetLists() override { ++resets; }
    void BeginRead(const CFileSpec& spec) override {
        ++reads;
        readFolder = spec.GetPath();
        if (onRead)
            onRead();
    }
    bool StartReadDirectory(const CFileSpec&) override {
        ++tasks;
        return captureFlow;
    }
    void LoadBankImages() override { ++bankLoads; }
    bool HasFollowUp() override { return followUp; }
    bool FindImage(const CFileSpec& spec, CDateTime* modified, bool* selected) override {
        for (const auto& e : entries)
            if (e.name == spec.GetName()) {
                *modified = e.modified;
                *selected = e.selected;
                return true;
            }
        return false;
    }
    int AddImage(const CFileSpec& spec, const CDateTime&, const CDateTime& lastWrite) override {
        ++adds;
        if (onAdd)
            onAdd(spec); // before the record takes the file's date
        for (auto& e : entries)
            if (e.name == spec.GetName()) {
                e.modified = lastWrite;
                e.selected = false; // a fresh record
                return 0;
            }
        CFakeEntry entry{spec.GetName()};
        entry.modified = lastWrite;
        entries.push_back(entry);
        return 0;
    }
    void LoadImageMetadata(const CFileSpec& spec, bool selected) override {
        for (auto& e : entries)
            if (e.name == spec.GetName())
                e.selected = selected;
    }

    int GetApprovalFilterMask() override { return approvalMask; }
    void SetApprovalFilterMask(int mask) override { approvalMask = mask; }
    int BuildWorkList(int kind) override {
        workListKind = kind;
        return CountSelected();
    }
    void OpenWorkListImages() override { ++openedWorkLists; }
    bool SortImages() override {
        ++sorts;
        return false;
    }

    int ProcessPendingItems() override { return pendingWork; }

    // Operations on the selection.
    bool IsInCaptureList(int i) override { return Valid(i) && entries[i].inCaptureList; }
    void SetFileSpec(int i, const CFileSpec& spec) override {
        if (Valid(i))
            entries[i].name = spec.GetName();
    }
    void SetApprovalLevel(int i, int level) override {
        if (Valid(i))
            entries[i].level = level;
    }
    int SetApprovalOfWorkList(int level) override {
        int handled = 0;
        for (CFakeEntry& e : entries)
            if (e.selected)
                e.level = level < 0 ? (e.level + 1) % 3 : level, ++handled;
        return handled;
    }
    int DeleteSelectedOnBack() override {
        ++backDeletes;
        return CountSelected();
    }
    bool DeleteAllOnBack() override {
        ++backDeleteAlls;
        return camera;
    }
    void RestartBank() override { ++bankRestarts; }
    int OpenSelectedImages(int mode, QWidget* owner) override {
        openOwner = owner;
        openMode = mode;
        return CountSelected();
    }
    void LoadSelectedFromBank(QWidget* owner) override { bankLoadOwners.push_back(owner); }
    void ReapplyFilter() override { ++filterRuns; }
    int ModifySelected() override {
        if (onModify)
            onModify();
        return 0;
    }
    CCaptureFlow* GetCaptureFlow() override { return flow; }
    void ApplyMarkToCurrentFile(int i) override { markedCurrent.push_back(i); }
    bool Valid(int i) const { return i >= 0 && i < static_cast<int>(entries.size()); }
    void AddNamed(int n) {
        for (int i = 0; i < n; ++i)
            entries.push_back(CFakeEntry{"Scan " + std::to_string(i + 1) + ".ruv"});
    }

    std::vector<CFakeEntry> entries;
    std::vector<int> requested;
    std::string folder = "/pictures/";
    bool bank = false;
    bool captureFlow = false;
    bool lastFromCache = false;
    int pixelCalls = 0;
    std::function<void()> onPixels; // runs on every thumbnail asked for (a throw, say)
    bool sortByDate = false, sortDescending = false, sortApprovalFirst = false, showAll = false;
    std::set<std::string> fileTypes;
    int approvalMask = 0, workListKind = -1, openedWorkLists = 0, sorts = 0;
    int resets = 0, reads = 0, tasks = 0, bankLoads = 0, adds = 0, filterRuns = 0;
    bool followUp = false;
    int pendingWork = 0;
    std::string readFolder;
    std::function<void()> onRead;
    std::string shownFolder;
    bool camera = false;
    bool backImport = false;
    int backDeletes = 0, backDeleteAlls = 0, bankRestarts = 0, openMode = -1;
    QWidget* openOwner = nullptr;
    std::vector<QWidget*> bankLoadOwners;
    std::function<void()> onModify;
    std::function<void(const CFileSpec&)> onAdd;
    CCaptureFlow* flow = nullptr;
    std::vector<int> markedCurrent;
};

// Bitmaps by number: solid colours, 8 x 6 pixels (badges 20 x 10).
class CSolidBitmaps : public IResourceImageSource {
public:
    static QRgb ColourOf(int id) { return QColor::fromHsv((id * 37) % 360, 255, 255 - (id % 5) * 20).rgb(); }
    QPixmap LoadBitmap(const QString& name) override {
        const int id = name.toInt();
        QPixmap pixmap(id >= 592 && id <= 595 ? QSize(20, 10) : QSize(8, 6));
        pixmap.fill(ColourOf(id));
        return pixmap;
    }
    QPixmap LoadIcon(int id) override { return LoadBitmap(QString::number(id)); }
};

// What the viewer tests of the selection, keys, drags and printing share: a parent window
// (a tool window over a recording preview window) that keeps the messages the viewer sends
// it and carries the buttons 1004 and 1005, a grid of a given width, and the process-wide
// browser state reset around each test.
#include "ui/browser/IconViewer.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/tests/FrameTestSupport.h"
#include "ui/kit/DialogHelpers.h"

#include <QPushButton>

class CRecordingParent : public CToolWindow {
public:
    explicit CRecordingParent(IPreviewViewLink* view) : CToolWindow(nullptr, view, 7) {
        for (int id : {1004, 1005}) {
            auto* button = new QPushButton(QString::number(id), this);
            SetDlgItemId(button, id);
            button->setGeometry(0, 0, 1, 1);
            button->hide();
        }
    }
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                             bool& handled) override {
        messages.push_back({message, wParam, lParam});
        handled = true;
        return 0;
    }
    std::vector<CRecordedMessage> messages;
};

struct CBrowserContextGuard {
    CBrowserContextGuard() { Clear(); }
    ~CBrowserContextGuard() { Clear(); }
    static void Clear() {
        ResetBrowserContext();
        GetBrowserContext() = CBrowserContext();
    }
};

struct CViewerRig {
    CBrowserContextGuard guard;
    CFakePreviewView view;
    CRecordingParent parent{&view};
    CFakeIconList list;
    CIconViewer* viewer;
    CScriptedKeys keys;
    CViewerRig(int width, int height, int entries, double zoom = 0.25) {
        parent.resize(width, height);
        viewer = new CIconViewer(&parent);
        viewer->SetZoom(zoom);
        list.AddNamed(entries);
        viewer->SetThumbnailHandler(&list);
        viewer->SettleLayout();
    }
    // The client point at the middle of an icon's cell.
    QPoint Centre(int index) const {
        const CRect cell = viewer->GetCellRect(index);
        return QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2 - viewer->GetScrollY());
    }
    std::vector<int> Selected() {
        std::vector<int> out;
        for (int i = 0; i < list.GetImageCount(); ++i)
            if (list.IsSelected(i))
                out.push_back(i);
        return out;
    }
    void Select(std::initializer_list<int> indexes) {
        for (auto& e : list.entries)
            e.selected = false;
        for (int i : indexes)
            list.entries[static_cast<std::size_t>(i)].selected = true;
    }
    void Hold(bool ctrl, bool shift, bool alt = false) {
        keys.m_held[eHeldKeyCtrl] = ctrl;
        keys.m_held[eHeldKeyShift] = shift;
        keys.m_held[eHeldKeyAlt] = alt;
    }
};
