// The information windows of the desktop image list: at most one per file, keyed by its full
// path, re-keyed on renames and closed with the file.
#include "imagefiles/RawImageFile.h"
#include "ui/browser/RuvoInfoWindowLink.h"
#include "ui/browser/ThumbnailHandlerPC.h"

namespace {
// Made on first use: the library installs its factory while its globals are being made, in
// an order between files that nothing fixes.
RuvoInfoWindowFactory& InfoWindowFactory() {
    static RuvoInfoWindowFactory factory;
    return factory;
}
} // namespace

void SetRuvoInfoWindowFactory(RuvoInfoWindowFactory factory) {
    InfoWindowFactory() = std::move(factory);
}

IRuvoInfoWindow* CreateRuvoInfoWindow(CRawImageFile* image, CThumbnailHandlerPC* list) {
    const RuvoInfoWindowFactory& factory = InfoWindowFactory();
    return factory ? factory(image, list) : nullptr;
}

IRuvoInfoWindow* CThumbnailHandlerPC::RegisteredWindow(const CFileSpec& spec) const {
    const auto found = m_InfoWindows.find(spec);
    return found == m_InfoWindows.end() ? nullptr : found->second;
}

CRawImageFile* CThumbnailHandlerPC::ListedRecord(const CFileSpec& spec) {
    return CThumbnailHandler::FindImage(spec, true);
}

bool CThumbnailHandlerPC::OpenInfoWindow(CFileSpec spec) {
    if (!m_pView)
        return false;
    CRawImageFile* record = ListedRecord(spec);
    if (!record)
        return false;
    if (IRuvoInfoWindow* window = RegisteredWindow(spec)) {
        window->SetImage(record);
        window->RefreshContents();
        window->ShowAndActivate();
        return true;
    }
    IRuvoInfoWindow* window = CreateRuvoInfoWindow(record, this);
    if (!window)
        return false;
    m_InfoWindows[spec] = window;
    window->ShowAndActivate();
    return true;
}

bool CThumbnailHandlerPC::CloseInfoWindow(CFileSpec spec) {
    IRuvoInfoWindow* window = RegisteredWindow(spec);
    if (!window)
        return false;
    window->Hide();
    window->RemoveFromWindowMenu();
    window->DestroyWindow();
    delete window;
    ForgetInfoWindow(spec);
    return true;
}

void CThumbnailHandlerPC::ForgetInfoWindow(CFileSpec spec) {
    m_InfoWindows.erase(spec);
}

void CThumbnailHandlerPC::UpdateInfoWindow(CFileSpec spec) {
    IRuvoInfoWindow* window = RegisteredWindow(spec);
    if (!window || !m_pView)
        return;
    window->SetImage(ListedRecord(spec));
    window->RefreshContents();
}

void CThumbnailHandlerPC::RefreshInfoWindow(CFileSpec spec) {
    IRuvoInfoWindow* window = RegisteredWindow(spec);
    if (!window || !m_pView)
        return;
    UpdateInfoWindow(spec);
    if (window->HasThumbnailPart() && window->GetImage() != nullptr)
        window->LoadThumbnail();
    window->RedrawNow();
}

void CThumbnailHandlerPC::RenameInfoWindow(CFileSpec oldSpec, CFileSpec newSpec) {
    const auto found = m_InfoWindows.find(oldSpec);
    if (found == m_InfoWindows.end())
        return;
    IRuvoInfoWindow* window = found->second;
    m_InfoWindows.erase(found);
    m_InfoWindows[newSpec] = window;
}

void CThumbnailHandlerPC::CloseAllInfoWindows() {
    auto entry = m_InfoWindows.begin();
    while (entry != m_InfoWindows.end()) {
        if (CloseInfoWindow(entry->first))
            entry = m_InfoWindows.begin();
        else
            ++entry;
    }
}

IRuvoInfoWindow* CThumbnailHandlerPC::FindInfoWindow(const CFileSpec& spec) const {
    return RegisteredWindow(spec);
}

IRuvoInfoWindow* CThumbnailHandlerPC::FindVisibleViewWindow() const {
    for (const auto& [spec, window] : m_InfoWindows)
        if (window && window->IsVisible())
            return window;
    return nullptr;
}

IRuvoInfoWindow* CThumbnailHandlerPC::FindInfoWindowById(int commandNumber) const {
    for (const auto& [spec, window] : m_InfoWindows)
        if (window && window->GetMenuCommandRef() == commandNumber)
            return window;
    return nullptr;
}

void CThumbnailHandlerPC::EnableInfoWindows(bool enable) {
    for (const auto& [spec, window] : m_InfoWindows)
        if (window && window->IsEnabled() != enable)
            window->Enable(enable);
}

void CThumbnailHandlerPC::RefreshInfoWindowPages(unsigned flags, CFileSpec spec) {
    UpdateInfoWindow(spec);
    IRuvoInfoWindow* window = RegisteredWindow(spec);
    if (!window)
        return;
    if ((flags & 1u) != 0) {
        const int count = window->GetSettingCount();
        if (count > 0)
            window->SelectSetting(static_cast<std::int16_t>(count - 1));
    }
    if ((flags & 2u) != 0 && window->HasThumbnailPart() && window->GetImage() != nullptr) {
        if (window->LoadThumbnail())
            window->RedrawThumbnail();
    }
}

void CThumbnailHandlerPC::RefreshSelectedInfoWindow() {
    CFileSpec spec;
    bool found = false;
    {
        Lock lock = LockLists();
        for (CRawImageFile* record : m_Images) {
            if (record && record->IsSelected()) {
                spec = record->GetFileSpec();
                found = true;
                break;
            }
        }
    }
    if (found)
        RefreshInfoWindowPages(3, spec);
}
