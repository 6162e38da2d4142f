// ICaptureImageList: what the capture flow asks of the capture folder's image list while it
// takes shots and develops their full images: the folder's free space, the progress shown on
// a file's entry, the view's refresh, the folder's files, and the entry selection.
#pragma once

#include <cstdint>
#include <vector>

#include "core/FileSpec.h"

class ICaptureImageList {
public:
    // The progress value that marks a file's development as finished.
    static constexpr int kProgressFinished = -1;

    virtual ~ICaptureImageList() = default;
    // Free space of the capture folder's volume in KiB.
    virtual std::int64_t GetFreeSpaceKB() = 0;
    // Shows a development progress (0 to 10, or kProgressFinished) on a file's entry.
    virtual void SetFileProgress(const CFileSpec& file, int value) = 0;
    virtual void UpdateView() = 0;
    // The files of the capture folder, as last listed.
    virtual std::vector<CFileSpec> EnumerateFiles() = 0;
    virtual void RefreshFile(const CFileSpec& file) = 0;
    // Selects a file's entry (null: none).
    virtual void SelectFile(const CFileSpec* file) = 0;
    virtual void RemoveFile(const CFileSpec& file) = 0;
};
