// The desktop image list's answers to the folder watch: files that appear, are renamed or
// vanish in the folder it lists.
#include "imagefiles/RawImageFile.h"
#include "ui/browser/RuvoInfoWindowLink.h"
#include "ui/browser/ThumbnailHandlerPC.h"

int CThumbnailHandlerPC::AddImage(const CFileSpec& spec, const CDateTime& created, const CDateTime& lastWrite) {
    auto record = std::make_unique<CRawImageFile>(spec);
    {
        CRawImageFile::CTempOpen open(record.get(), true);
        if (!record->IsRaw())
            return -1;
        if (record->GetCreationTime().GetYear() == 0)
            record->SetCreationTime(created);
        record->SetModificationTime(lastWrite);
    }
    // A listed file gets the new record in place of its old one (never a second entry). The
    // file is still there: its open information window stays and shows the new record.
    IRuvoInfoWindow* window = nullptr;
    if (CThumbnailHandler::FindImage(spec, true) != nullptr) {
        window = m_bInfoWindowsFollow && m_pView ? RegisteredWindow(spec) : nullptr;
        if (window)
            window->SetImage(nullptr);
        CThumbnailHandler::RemoveImage(spec);
    }
    // A new record counts as found until the next read clears the marks, and the thumbnail
    // requests start over so that it gets its thumbnail.
    record->SetPresent(true);
    CRawImageFile* added = record.release();
    CThumbnailHandler::AddImage(added);
    m_ThumbnailsRequested = false;
    if (window) {
        window->SetImage(added);
        window->RefreshContents();
    }
    return 0;
}

void CThumbnailHandlerPC::LoadImageMetadata(const CFileSpec& spec, bool selected) {
    auto lock = LockLists();
    CRawImageFile* record = CThumbnailHandler::FindImage(spec, true);
    if (!record)
        return;
    record->LoadMetadata();
    record->SetSelected(selected);
}

bool CThumbnailHandlerPC::FindImage(const CFileSpec& spec, CDateTime* modified, bool* selected) {
    auto lock = LockLists();
    CRawImageFile* record = CThumbnailHandler::FindImage(spec, true);
    if (!record)
        return false;
    if (modified)
        *modified = record->GetModificationTime();
    if (selected)
        *selected = record->IsSelected();
    return true;
}

bool CThumbnailHandlerPC::RenameListedImage(const CFileSpec& oldSpec, const CFileSpec& newSpec) {
    {
        auto lock = LockLists();
        CRawImageFile* record = CThumbnailHandler::FindImage(oldSpec, true);
        if (!record)
            return false;
        record->SetFileSpec(newSpec);
    }
    RenameInfoWindow(oldSpec, newSpec);
    return true;
}

void CThumbnailHandlerPC::RequestImageThumbnail(const CFileSpec& spec) {
    const int index = FindImageIndex(spec);
    if (index < 0)
        return;
    m_ThumbnailsRequested = false;
    RequestThumbnail(index);
}
