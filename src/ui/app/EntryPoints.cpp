#include "ui/app/EntryPoints.h"

#include <atomic>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "devices/LocalServerManager.h"
#include "platform/HostLock.h"
#include "ui/app/App.h"
#include "ui/app/PostMortemDebugDialog.h"

namespace {

std::atomic<void*> gHostReservation{nullptr};
// A plain pointer: the application object, itself a static, may release it at unload after
// the other statics of the library are gone.
CHostLock* gHostMutex = nullptr;

} // namespace

void EntrySetVMBaseAddress(void* base) {
    gHostReservation.store(base);
}

void* GetHostReservationBase() {
    return gHostReservation.load();
}

void EntrySetCmdLineArg(const char16_t* path) {
    SetCommandLinePath(std::u16string());
    if (!path || !*path)
        return;
    std::u16string text = ExpandShortPath(path);
    std::filesystem::path given(WideToUtf8String(text));
    if (given.is_relative()) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(given, error);
        if (!error)
            text = Utf8StringToWide(absolute.lexically_normal().string());
    }
    SetCommandLinePath(text);
}

bool EntryOLEInitialise(CApp& app) {
    if (!app.IsOleWanted())
        return true;
    app.SetClipboardFormat(ClipboardMimeType(LoadResourceText("QV_CLIPBOARD_FORMAT", 41754)));
    return true;
}

int EntryRunVantrelDLL(CApp& app, const char16_t* mutexName) {
    if (mutexName && *mutexName && !gHostMutex) {
        auto lock = std::make_unique<CHostLock>();
        if (lock->OpenExisting(WideToUtf8String(mutexName)))
            gHostMutex = lock.release();
    }
    if (!app.HasPostMortemRunner())
        app.SetPostMortemRunner(
            [](const std::u16string& product, const std::u16string& folder, CApp::SPostMortemAnswer& answer) {
                return RunCrashReportForApp(product, folder, answer.userText, answer.description, answer.firstOption,
                                            answer.secondOption);
            });
    try {
        return app.Run();
    } catch (...) {
        // The local server is not restarted after this, and a running one is stopped.
        StopLocalServerAtExit();
        AppMessageBoxEx(u"An unrecoverable error has occurred.\nVantrel will be terminated immediately.", nullptr,
                        u"Vantrel: Fatal Error", kFatalErrorBoxType);
        throw;
    }
}

void EntryOLEUnInitialise(CApp&) {
    // No OLE here: nothing to undo.
}

bool IsHostMutexHeld() {
    return gHostMutex && gHostMutex->IsOpen();
}

void ReleaseHostMutex() {
    delete gHostMutex;
    gHostMutex = nullptr;
}
