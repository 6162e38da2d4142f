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

#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "pipeline/ImageDescription.h"
#include "ui/browser/IconViewerList.h"
#include "ui/kit/ResourceImages.h"

struct CFakeEntry {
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
    void RequestThumbnail(int i) override { requested.push_back(i); }
    bool GetCropSetting(int i, CImageDescription& d, int& w, int& h) override {
        if (!Valid(i) || !entries[i].hasCrop)
            return false;
        d = entries[i].description;
        w = entries[i].imageWidth;
        h = entries[i].imageHeight;
        return true;
    }
    bool IsBankList() override { return bank; }
    bool HasCamera() override { return false; }
    bool HasCaptureFlow() override { return captureFlow; }
    std::string GetOwnFolderPath() override { return folder; }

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
    bool sortByDate = false, sortDescending = false, sortApprovalFirst = false, showAll = false;
    std::set<std::string> fileTypes;
    int approvalMask = 0, workListKind = -1, openedWorkLists = 0, sorts = 0;
    int resets = 0, reads = 0, tasks = 0, bankLoads = 0, adds = 0;
    bool followUp = false;
    std::string readFolder;
    std::function<void()> onRead;
    std::string shownFolder;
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
