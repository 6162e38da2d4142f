// CAppCaptureFolderList: the capture folder's list as the capture flow asks it while it takes
// shots and develops them (ICaptureImageList), answered by the thumbnail list the image
// browser shows: free space of the folder's volume, refreshes and the selection of entries.
#pragma once

#include <cstdint>
#include <vector>

#include "camera/capture/CaptureImageList.h"

class CCaptureFlow;
class CThumbnailHandler;

class CAppCaptureFolderList : public ICaptureImageList {
public:
    // Neither is owned; the list may be null (then only the flow's capture folder is known).
    CAppCaptureFolderList(CCaptureFlow& flow, CThumbnailHandler* list) : m_flow(flow), m_list(list) {}
    void SetList(CThumbnailHandler* list) { m_list = list; }
    CThumbnailHandler* GetList() const { return m_list; }

    // Free space of the capture folder's volume; 0 when the folder cannot be asked.
    std::int64_t GetFreeSpaceKB() override;
    void SetFileProgress(const CFileSpec& file, int value) override;
    void UpdateView() override;
    std::vector<CFileSpec> EnumerateFiles() override;
    void RefreshFile(const CFileSpec& file) override;
    void SelectFile(const CFileSpec* file) override;
    void RemoveFile(const CFileSpec& file) override;

private:
    CCaptureFlow& m_flow;
    CThumbnailHandler* m_list;
};
