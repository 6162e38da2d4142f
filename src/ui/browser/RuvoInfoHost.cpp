#include "ui/browser/RuvoInfoHost.h"

#include <QWidget>

#include "camera/capture/CaptureFlow.h"
#include "pipeline/ImageData.h"
#include "settings/ImageSetting.h"
#include "settings/SetupHandler.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindow.h"

namespace {
constexpr std::uint32_t kPreviewSwitchingSettingFlag = 0x10000000;
} // namespace

std::uint32_t CThumbnailHandlerInfoHost::GetFileSize(const CFileSpec& spec) {
    return m_pList ? m_pList->GetImageFileSize(spec) : 0;
}

void CThumbnailHandlerInfoHost::RenameViewWindow(const CFileSpec& oldSpec, const CFileSpec& newSpec) {
    if (m_pList)
        m_pList->RenameInfoWindow(oldSpec, newSpec);
}

CFileSpec CThumbnailHandlerInfoHost::GetFlowCurrentFile() {
    CCaptureFlow* flow = m_pList ? m_pList->GetFlow() : nullptr;
    return flow ? flow->GetCurrentFile() : CFileSpec();
}

int CThumbnailHandlerInfoHost::GetFlowSettingIndex() {
    CCaptureFlow* flow = m_pList ? m_pList->GetFlow() : nullptr;
    return flow ? flow->GetCurrentSettingIndex() : -1;
}

void CThumbnailHandlerInfoHost::SetFlowSettingIndex(int index) {
    if (CCaptureFlow* flow = m_pList ? m_pList->GetFlow() : nullptr)
        flow->SetCurrentSettingIndex(index);
}

void CThumbnailHandlerInfoHost::SetFlowCurrentFile(const CFileSpec& spec) {
    if (CCaptureFlow* flow = m_pList ? m_pList->GetFlow() : nullptr)
        flow->SetCurrentFile(spec);
}

bool CThumbnailHandlerInfoHost::OpenFileWithSetting(const CFileSpec& spec, int setting) {
    IPreviewWindowLink* preview = CThumbnailHandlerPC::GetPreviewLink();
    if (!preview)
        return false;
    // The preview already shows this file: it switches the setting only.
    if (GetFlowCurrentFile() == spec)
        preview->SetStateWord(preview->GetStateWord() | kPreviewSwitchingSettingFlag);
    return preview->OpenFileWithSetting(spec, setting);
}

void CThumbnailHandlerInfoHost::SendToPreview(unsigned message, QWidget* window) {
    if (IPreviewWindowLink* preview = CThumbnailHandlerPC::GetPreviewLink())
        preview->SendMessage(message, reinterpret_cast<std::uintptr_t>(window), 0);
}

void CThumbnailHandlerInfoHost::PostToPreview(unsigned message, QWidget* window) {
    if (IPreviewWindowLink* preview = CThumbnailHandlerPC::GetPreviewLink())
        preview->PostMessage(message, reinterpret_cast<std::uintptr_t>(window), 0);
}

bool CThumbnailHandlerInfoHost::OfferKeyToPreview(CKeyMessage& message) {
    IPreviewWindowLink* preview = CThumbnailHandlerPC::GetPreviewLink();
    return preview && preview->PreTranslateMessage(message);
}

IPreviewViewLink* CThumbnailHandlerInfoHost::GetPreviewView() {
    IIconViewerLink* viewer = m_pList ? m_pList->GetView() : nullptr;
    for (QWidget* widget = viewer ? viewer->GetViewerWidget() : nullptr; widget; widget = widget->parentWidget()) {
        if (auto* window = dynamic_cast<CToolWindow*>(widget))
            return window->GetView();
    }
    return nullptr;
}

void CThumbnailHandlerInfoHost::ImageChanged(const CFileSpec& spec) {
    if (m_pList)
        m_pList->OnImageFileChanged(spec, false, false);
}

bool CThumbnailHandlerInfoHost::IsCurrentImage(const CFileSpec& spec) {
    return m_pList && m_pList->GetCurrentImageSpec() == spec;
}

std::unique_ptr<CImageSetting> CThumbnailHandlerInfoHost::MakeCurrentImageSetting() {
    CCaptureFlow* flow = m_pList ? m_pList->GetFlow() : nullptr;
    CImageData* data = flow ? flow->GetFlowImageData() : nullptr;
    if (!data)
        return nullptr;
    return CSetupHandler::MakeImageSetting(data->GetCorrection(), data->GetDescription());
}

CImageData* CThumbnailHandlerInfoHost::GetRenderContext() {
    CCaptureFlow* flow = m_pList ? m_pList->GetFlow() : nullptr;
    return flow ? flow->GetFlowImageData() : nullptr;
}

void InstallRuvoInfoWindows() {
    SetRuvoInfoWindowFactory([](CRawImageFile* image, CThumbnailHandlerPC* list) -> IRuvoInfoWindow* {
        auto host = std::make_unique<CThumbnailHandlerInfoHost>(list);
        CRuvoInfoWindow* window = OpenRuvoInfoWindow(image, host.get());
        if (window)
            window->AdoptHost(std::move(host));
        return window;
    });
}
