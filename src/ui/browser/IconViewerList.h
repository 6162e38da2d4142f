// IIconViewerList: what the thumbnail grid reads of the image list it shows (the filtered
// list of a thumbnail handler, one cell per entry, in list order). The viewer owns no list;
// the thumbnail handler's desktop side implements this for its filtered list.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class CFileSpec;
class CImageDescription;

class IIconViewerList {
public:
    virtual ~IIconViewerList() = default;

    virtual int GetImageCount() = 0;
    virtual bool IsSelected(int index) = 0;
    virtual void SetSelected(int index, bool selected) = 0;
    virtual int CountSelected() = 0;
    // The entry's file spec; false for an index outside the list.
    virtual bool GetFileSpec(int index, CFileSpec& spec) = 0;
    // Kind 1: images that carry a count; the count shown for them.
    virtual int GetImageKind(int index) = 0;
    virtual int GetImageCountValue(int index) = 0;
    // 0, 1 or 2.
    virtual int GetApprovalLevel(int index) = 0;
    // Where a bank image came from (2: the camera back's own preview format).
    virtual int GetOrigin(int index) { return (void)index, 0; }
    // The entry's thumbnail as packed RGB rows into `buffer` (3,000,000 bytes); width and
    // height are the wanted size on entry and the delivered one on return. 0 delivered, -1
    // the image has no thumbnail, -2 the cache cannot serve it yet (asked with `fromCache`).
    virtual int GetThumbnailPixels(int index, std::int32_t* width, std::int32_t* height, std::uint8_t* buffer,
                                   bool fromCache) = 0;
    // Has the thumbnail of the entry made; a later paint shows it.
    virtual void RequestThumbnail(int index) = 0;
    // The entry's current setting's description and the image's pixel size, when the list has
    // a capture flow and the crop passes its check; false otherwise.
    virtual bool GetCropSetting(int index, CImageDescription& description, int& imageWidth, int& imageHeight) {
        return (void)index, (void)description, (void)imageWidth, (void)imageHeight, false;
    }
    // The bank mark: the capture flow's own list holds the entry's image (by back and shot id).
    virtual bool IsInCaptureList(int index) { return (void)index, false; }

    // The list's kind: a bank list, with a camera, with a capture flow; its own folder.
    virtual bool IsBankList() = 0;
    virtual bool HasCamera() = 0;
    virtual bool HasCaptureFlow() = 0;
    virtual std::string GetOwnFolderPath() = 0;

    // --- The handler's settings the viewer writes ---
    // Sort key (by date, else by name), direction and approval level first; not re-sorted.
    virtual void SetSortOrder(bool byDate, bool descending, bool approvalFirst) {
        (void)byDate, (void)descending, (void)approvalFirst;
    }
    // The bank's show-all flag, then the filter applied again with sorting.
    virtual void SetShowAll(bool showAll) { (void)showAll; }
    // The folder the handler lists.
    virtual void SetFolder(const CFileSpec& folder) { (void)folder; }
    // The listed file extensions (lower case, no dot); replaces the set before.
    virtual void SetFileTypes(const std::set<std::string>& extensions) { (void)extensions; }
};
