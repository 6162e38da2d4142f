#include "ui/frame/WindowServices.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PathText.h"

bool SetImageAreaOf(CImageDescription* description, float fullWidth, float fullHeight, float left, float top,
                    float right, float bottom) {
    if (!description)
        return false;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    if (right < 0)
        right = fullWidth;
    if (bottom < 0)
        bottom = fullHeight;
    const bool changed = FloatDiffers(description->m_cropLeft, left) || FloatDiffers(description->m_cropTop, top) ||
                         FloatDiffers(description->m_cropRight, right) ||
                         FloatDiffers(description->m_cropBottom, bottom);
    description->m_cropLeft = left;
    description->m_cropTop = top;
    description->m_cropRight = right;
    description->m_cropBottom = bottom;
    return changed;
}

bool SetImageArea(CImageDescription* description, IAppLink* app, float left, float top, float right, float bottom) {
    CImageDataPC* data = app ? app->GetImageData() : nullptr;
    if (!data || !description)
        return false;
    float fullWidth = 0.0f;
    float fullHeight = 0.0f;
    data->GetSourceExtent(fullWidth, fullHeight);
    return SetImageAreaOf(description, fullWidth, fullHeight, left, top, right, bottom);
}

bool RenameWatchedFolder(const std::u16string& oldPath, const std::u16string& newPath) {
    if (oldPath.empty() || newPath.empty() || EqualsAsciiNoCase(oldPath, newPath))
        return false;
    const std::string from = WideToUtf8String(oldPath);
    const std::string to = WideToUtf8String(newPath);
    std::error_code error;
    if (!std::filesystem::exists(from, error) || std::filesystem::exists(to, error))
        return false;
    std::vector<IIconViewerLink*> stopped;
    if (IAppLink* app = GetAppLink()) {
        for (bool card : {false, true}) {
            if (IIconViewerLink* view = app->GetBrowserView(card)) {
                view->StopWatching();
                stopped.push_back(view);
            }
        }
    }
    struct stat info {};
    if (::stat(from.c_str(), &info) == 0)
        ::chmod(from.c_str(), info.st_mode | S_IWUSR);
    // Never replaces a folder that appeared in the meantime.
    const bool renamed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed)
        TraceLog(eTraceApp, "RenameWatchedFolder: %s not renamed (errno %d)", from.c_str(), errno);
    for (IIconViewerLink* view : stopped)
        view->StartWatching();
    return renamed;
}

QWidget* GetCurrentMainWindow() {
    IAppLink* app = GetAppLink();
    return app ? app->GetMainFrame() : nullptr;
}
