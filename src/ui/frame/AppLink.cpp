#include "ui/frame/AppLink.h"

#include <atomic>
#include <cctype>
#include <mutex>

#include <QWidget>

#include "core/ResourceText.h"
#include "core/ServiceLevel.h"
#include "ui/frame/PreviewLinks.h"

namespace {

std::atomic<IAppLink*> gAppLink{nullptr};
std::atomic<std::uint32_t> gAppExitReason{0};
std::atomic<bool> gAppClosing{false};
std::atomic<int> gStartUpNesting{0};
std::mutex gCommandLineLock;
std::u16string CommandLineFilePath;

} // namespace

IAppLink* GetAppLink() {
    return gAppLink.load();
}

void SetAppLink(IAppLink* link) {
    gAppLink.store(link);
}

bool IsAppUIIdle() {
    IAppLink* app = GetAppLink();
    return app != nullptr && app->IsUserInterfaceIdle();
}

bool IsAppServiceMode() {
    return GetAppLink() == nullptr || GetServiceLevel() != kServiceLevelUser;
}

void SetAppExitReason(std::uint32_t reason) {
    gAppExitReason.store(reason);
}

std::uint32_t GetAppExitReason() {
    return gAppExitReason.load();
}

bool IsAppClosing() {
    return gAppClosing.load();
}

void SetAppClosing(bool closing) {
    gAppClosing.store(closing);
}

int GetStartUpNesting() {
    return gStartUpNesting.load();
}

void AddStartUpNesting(int delta) {
    gStartUpNesting.fetch_add(delta);
}

std::u16string GetProductName() {
    return LoadResourceText("Vantrel", 41525);
}

std::string ClipboardMimeType(const std::u16string& name) {
    std::string type = "application/x-";
    for (char16_t c : name) {
        const char narrow = c < 0x80 ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '-';
        type.push_back(std::isalnum(static_cast<unsigned char>(narrow)) || narrow == '.' || narrow == '+' ? narrow
                                                                                                        : '-');
    }
    return type;
}

std::string GetAppClipboardMimeType() {
    const IAppLink* app = GetAppLink();
    return app && !app->GetClipboardFormat().empty() ? app->GetClipboardFormat()
                                                     : ClipboardMimeType(u"QV_CLIPBOARD_FORMAT");
}

std::u16string GetCommandLinePath() {
    std::lock_guard lock(gCommandLineLock);
    return CommandLineFilePath;
}

void SetCommandLinePath(const std::u16string& path) {
    std::lock_guard lock(gCommandLineLock);
    CommandLineFilePath = path;
}

void OpenCommandLineFile() {
    // Opened as a dropped file by the preview window's view; the path is forgotten in every
    // case, and before the open: a message box of the open runs the event loop, where the
    // preview window's open message would otherwise open the same file a second time.
    IAppLink* app = GetAppLink();
    IPreviewViewLink* view = app ? app->GetPreviewView() : nullptr;
    const std::u16string path = GetCommandLinePath();
    SetCommandLinePath(std::u16string());
    if (view && view->GetPreviewWindow() && !path.empty()) {
        // A raw scan file named on the command line becomes the current image.
        const bool previous = view->SetDropRawAsOverlay(false);
        const bool opened = view->OpenDroppedFile(path);
        view->SetDropRawAsOverlay(previous);
        if (opened)
            if (auto* widget = qobject_cast<QWidget*>(view->GetLinkObject()))
                widget->update();
    }
}
