// The window and colour links of the main frame over the running application: its tool and
// browser windows, and its colour manager.
#include <QWidget>

#include "color/ICMColorManager.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/FrameColorLink.h"
#include "ui/frame/FrameWindowsLink.h"

namespace {

class CAppWindowsLink : public IFrameWindowsLink {
public:
    // The window list's entries are the image information windows of both browser windows'
    // lists.
    QWidget* GetToolWindowOfCommand(int command) override {
        IAppLink* app = GetAppLink();
        if (!app)
            return nullptr;
        for (bool card : {false, true})
            if (auto* browser = dynamic_cast<IBrowserWindowLink*>(app->GetBrowserWindow(card)))
                if (QWidget* window = browser->FindImageWindowOfCommand(command))
                    return window;
        return nullptr;
    }
    bool IsAnyToolWindowVisible() override {
        IAppLink* app = GetAppLink();
        return app && app->IsAnyToolWindowVisible();
    }
    bool IsToolOrBrowserWindow(QWidget* window) override {
        IAppLink* app = GetAppLink();
        if (!app || !window)
            return false;
        return app->IsToolWindow(window, true) || window == app->GetBrowserWindow(false) ||
               window == app->GetBrowserWindow(true);
    }
    // The first visible image information window of either browser window's list.
    QWidget* FindVisibleBrowserView() override {
        IAppLink* app = GetAppLink();
        if (!app)
            return nullptr;
        for (bool card : {false, true})
            if (auto* browser = dynamic_cast<IBrowserWindowLink*>(app->GetBrowserWindow(card)))
                if (QWidget* window = browser->FindVisibleImageWindow())
                    return window;
        return nullptr;
    }
    bool HasClosableBrowserView() override {
        IAppLink* app = GetAppLink();
        if (!app)
            return false;
        for (bool card : {false, true}) {
            QWidget* window = app->GetBrowserWindow(card);
            IIconViewerLink* view = app->GetBrowserView(card);
            if (window && window->isVisible() && view && view->MayClose())
                return true;
        }
        return FindVisibleBrowserView() != nullptr;
    }
};

class CAppColorLink : public IFrameColorLink {
public:
    bool HasColorManager() override { return Manager() != nullptr; }
    void ResetProfileCache(bool mode) override {
        if (CICMColorManager* manager = Manager())
            manager->ResetProfileCache(mode);
    }
    bool HasMonitorChanged() override {
        CICMColorManager* manager = Manager();
        return manager && manager->HasMonitorChanged();
    }
    // The display profile the manager opens is checked when it builds its transforms.
    bool IsDisplayProfileValid() override { return Manager() != nullptr; }
    int CheckOutputProfiles() override {
        CICMColorManager* manager = Manager();
        return manager ? manager->RebuildDisplayTransforms() : -1;
    }
    void SetProfilesChanged() override {
        if (CICMColorManager* manager = Manager()) {
            manager->SetProfilesChangedFlag(true, 0);
            manager->SetDeviceChangedFlag(true, 0);
        }
    }
    bool HasDeviceProfileChanged() override {
        CICMColorManager* manager = Manager();
        return manager && manager->RefreshDeviceInputProfile();
    }
    bool HasMonitorProfileChanged() override {
        CICMColorManager* manager = Manager();
        return manager && manager->TestAndClearProfilesChanged();
    }

private:
    static CICMColorManager* Manager() {
        IAppLink* app = GetAppLink();
        return app ? app->GetColorManager() : nullptr;
    }
};

} // namespace

IFrameWindowsLink& GetAppWindowsLink() {
    static CAppWindowsLink link;
    return link;
}

IFrameColorLink& GetAppColorLink() {
    static CAppColorLink link;
    return link;
}
