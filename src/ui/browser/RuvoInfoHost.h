// The information windows' link to the program: CThumbnailHandlerInfoHost answers a window's
// questions from the image list that opened it, the list's capture flow and the preview
// window. InstallRuvoInfoWindows makes the image lists open these windows.
#pragma once

#include "ui/browser/RuvoInfoWindow.h"

class CThumbnailHandlerPC;

class CThumbnailHandlerInfoHost : public IRuvoInfoHost {
public:
    explicit CThumbnailHandlerInfoHost(CThumbnailHandlerPC* list) : m_pList(list) {}

    std::uint32_t GetFileSize(const CFileSpec& spec) override;
    void RenameViewWindow(const CFileSpec& oldSpec, const CFileSpec& newSpec) override;
    CFileSpec GetFlowCurrentFile() override;
    int GetFlowSettingIndex() override;
    void SetFlowSettingIndex(int index) override;
    void SetFlowCurrentFile(const CFileSpec& spec) override;
    bool OpenFileWithSetting(const CFileSpec& spec, int setting) override;
    void SendToPreview(unsigned message, QWidget* window) override;
    void PostToPreview(unsigned message, QWidget* window) override;
    void ImageChanged(const CFileSpec& spec) override;
    bool IsCurrentImage(const CFileSpec& spec) override;
    std::unique_ptr<CImageSetting> MakeCurrentImageSetting() override;
    CImageData* GetRenderContext() override;
    bool OfferKeyToPreview(CKeyMessage& message) override;
    // The view of the tool window that holds the list's viewer (the image browser's).
    IPreviewViewLink* GetPreviewView() override;

private:
    CThumbnailHandlerPC* m_pList;
};

// Installs the factory through which the image lists make information windows.
void InstallRuvoInfoWindows();
