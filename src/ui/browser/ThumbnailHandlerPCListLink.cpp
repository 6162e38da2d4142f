// The desktop list as the application sees it (IThumbnailListLink): the counts and the
// selection, the approval levels, the modify parameters and the Modify Selected action. The
// current viewer the application sets becomes the parent of the modify dialog.
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "imagefiles/RawImageFile.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/BrowserLinks.h"

class CThumbnailHandlerPCListLink : public IThumbnailListLink {
public:
    explicit CThumbnailHandlerPCListLink(CThumbnailHandlerPC* handler) : m_handler(handler) {}

    int GetImageCount() override { return m_handler->GetImageCount(); }
    int CountSelected() override { return m_handler->CountSelected(); }
    bool ClassifySelection() override { return m_handler->ClassifySelection(1, nullptr, nullptr); }
    std::vector<int> GetSelectedIndexes() override {
        std::vector<int> indexes;
        const int count = m_handler->GetImageCount();
        for (int i = 0; i < count; ++i)
            if (m_handler->IsSelected(i))
                indexes.push_back(i);
        return indexes;
    }
    int GetApprovalLevel(int index) override { return m_handler->GetApprovalLevel(index); }
    void SetApprovalLevel(int index, int level) override { m_handler->SetApprovalLevel(index, level); }
    CModifySelectedParams& GetModifyParams() override { return m_handler->GetModifyParams(); }
    QWidget* GetCurrentViewer() override { return GetBrowserContext().pModifyDialogParent; }
    void SetCurrentViewer(QWidget* viewer) override { GetBrowserContext().pModifyDialogParent = viewer; }
    void ModifySelected() override { m_handler->ModifySelected(); }
    void ApplyNeutralization(const CNeutralization& preset) override { m_handler->NeutralizeImages(&preset); }
    bool FindImage(const std::string& path, bool* smallRaw) override {
        const CFileSpec spec = SpecOfPath(path);
        if (m_handler->FindImage(spec, true) == nullptr)
            return false;
        if (smallRaw != nullptr)
            *smallRaw = m_handler->IsSmallRawCapture(spec);
        return true;
    }
    void OpenInfoWindow(const std::string& path) override { m_handler->OpenInfoWindow(SpecOfPath(path)); }
    void UnprocessSelection() override { m_handler->UnprocessImages(); }
    std::vector<std::string> BuildWorkList(int kind) override {
        m_handler->BuildWorkList(kind, -1, nullptr);
        std::vector<std::string> paths;
        for (CRawImageFile* record : m_handler->GetWorkItems())
            paths.push_back(record != nullptr ? record->GetFileSpec().GetFullPath() : std::string());
        return paths;
    }
    void RecheckFiles() override { m_handler->RefreshViewFolder(); }
    CRawImageFile* GetEntry(int index) override {
        if (index < 0 || index > 0x7FFF)
            return nullptr;
        return m_handler->GetImage(static_cast<std::int16_t>(index), false);
    }

private:
    static CFileSpec SpecOfPath(const std::string& path) {
        const std::size_t cut = path.rfind('/');
        CFileSpec spec;
        spec.SetPath(cut == std::string::npos ? std::string() : path.substr(0, cut + 1));
        spec.SetName(cut == std::string::npos ? path : path.substr(cut + 1));
        return spec;
    }

    CThumbnailHandlerPC* m_handler;
};

IThumbnailListLink* CThumbnailHandlerPC::GetThumbnailListLink() {
    if (!m_pListLink)
        m_pListLink = std::make_unique<CThumbnailHandlerPCListLink>(this);
    return m_pListLink.get();
}
