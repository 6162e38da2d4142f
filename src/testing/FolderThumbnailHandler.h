// CFolderThumbnailHandler: an image list without a view for tests. It answers the view's
// operations on the file system (the folder, free space, file dates, lengths, renames and
// deletes) and counts the view calls that only redraw.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "camera/capture/ThumbnailHandler.h"
#include "core/DateTime.h"
#include "core/FileSpec.h"

class CFolderThumbnailHandler : public CThumbnailHandler {
public:
    // The folder is named by its path (the name empty), as the folder reader lists it.
    explicit CFolderThumbnailHandler(const std::filesystem::path& folder) {
        CFileSpec spec;
        spec.SetPath(folder.string() + "/");
        SetFolder(spec);
    }

    CFileSpec In(const std::string& name) const {
        CFileSpec spec = GetFolder();
        spec.SetName(name);
        return spec;
    }

    void RefreshImage(CFileSpec spec) override { UpdateImageWindow(spec); }
    void Hook2() override {}
    bool HighlightImage(CFileSpec spec) override {
        m_highlighted = spec;
        return true;
    }
    CFileSpec* GetFolderSpec(CFileSpec* out) override {
        *out = GetFolder();
        return out;
    }
    void Hook6(CFileSpec) override {}
    void UpdateLayout() override { ++m_calls["UpdateLayout"]; }
    void DeleteImageFile(CFileSpec spec) override {
        std::error_code error;
        std::filesystem::remove(spec.GetFullPath(), error);
    }
    std::uint64_t GetFreeSpaceKB() override {
        std::error_code error;
        const auto space = std::filesystem::space(GetFolder().GetFullPath(), error);
        return error ? 0 : space.available / 1024;
    }
    std::int32_t Hook10() override { return 0; }
    CDateTime* MakeDateTime(CDateTime* out, std::int64_t seconds) override {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm local{};
        localtime_r(&t, &local);
        *out = CDateTime(static_cast<std::int16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
                         static_cast<std::uint8_t>(local.tm_mday), static_cast<std::uint8_t>(local.tm_hour),
                         static_cast<std::uint8_t>(local.tm_min), static_cast<std::uint8_t>(local.tm_sec));
        return out;
    }
    void GetFileDates(CFileSpec spec, CDateTime* created, CDateTime* modified) override {
        std::error_code error;
        const auto written = std::filesystem::last_write_time(spec.GetFullPath(), error);
        if (error)
            return;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::file_clock::to_sys(written).time_since_epoch())
                                 .count();
        if (modified != nullptr)
            MakeDateTime(modified, seconds);
        if (created != nullptr)
            MakeDateTime(created, seconds);
    }
    bool ShowImageWindow(CFileSpec spec) override {
        m_shown.push_back(spec.GetName());
        return true;
    }
    bool CloseImageWindow(CFileSpec) override { return true; }
    void ForgetImageWindow(CFileSpec) override {}
    void UpdateImageWindow(CFileSpec) override { ++m_calls["UpdateImageWindow"]; }
    std::uint32_t GetFileLength(CFileSpec spec) override {
        std::error_code error;
        const auto size = std::filesystem::file_size(spec.GetFullPath(), error);
        return error ? 0 : static_cast<std::uint32_t>(std::min<std::uintmax_t>(size, 0xFFFFFFFFu));
    }
    void RedrawImageWindow(CFileSpec) override {}
    void RedrawImage(CFileSpec) override { ++m_calls["RedrawImage"]; }
    void RenameImageWindow(CFileSpec, CFileSpec) override {}
    void CloseAllImageWindows() override {}
    void UpdateView() override { ++m_calls["UpdateView"]; }
    void SaveImagesCommand() override {}
    CProgress* CreateProgress() override { return nullptr; }
    void RefreshView() override { ++m_calls["RefreshView"]; }
    std::int16_t RenameFile(CFileSpec spec, const std::string& newName) override {
        CFileSpec renamed = spec;
        renamed.SetName(newName);
        std::error_code error;
        std::filesystem::rename(spec.GetFullPath(), renamed.GetFullPath(), error);
        return error ? -1 : 0;
    }

    std::map<std::string, int> m_calls;
    std::vector<std::string> m_shown;
    CFileSpec m_highlighted;
};
