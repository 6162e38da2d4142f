// The Modify Selected Images action of the desktop list: the dialog over the list's modify
// parameters, then the neutral list's modification job with a progress window while the
// viewer is marked busy and its folder watch is paused, and one box for any failure.
#include <exception>
#include <filesystem>
#include <ios>
#include <memory>
#include <new>
#include <string>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ModifySelectedParams.h"
#include "core/MessageBox.h"
#include "core/StringListArray.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"
#include "platform/FrameworkException.h"
#include "settings/PreferencesPC.h"
#include "settings/Progress.h"
#include "ui/frame/BrowserContext.h"
#include "ui/browser/ModifySelectedDialog.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"

namespace {

constexpr unsigned kModifyRefreshMessage = 30306;
constexpr unsigned kModifyCurrentChangedMessage = 30311;

// The box of a failed modification: the exception's own text when it carries one, else the
// text of its kind (a failed stream or file-system call is a file failure, as everywhere in
// the program). Any other exception is reported only when `reportOthers` is set.
void ReportModifyFailure(std::exception_ptr failure, bool reportOthers) {
    std::u16string text;
    try {
        std::rethrow_exception(failure);
    } catch (const CMemoryException& e) {
        text = e.GetDescription().empty()
                   ? LoadResourceText("Out of memory !. You should properly quit Vantrel asap.", 41787)
                   : Utf8StringToWide(e.GetDescription());
    } catch (const std::bad_alloc&) {
        text = LoadResourceText("Out of memory !. You should properly quit Vantrel asap.", 41787);
    } catch (const CFileException& e) {
        text = e.GetDescription().empty() ? LoadResourceText("A file read/write operation failed!.", 41789)
                                          : Utf8StringToWide(e.GetDescription());
    } catch (const CFrameworkException& e) {
        text = e.GetDescription().empty()
                   ? LoadResourceText("Out of memory !. You should properly quit Vantrel asap.", 41787)
                   : Utf8StringToWide(e.GetDescription());
    } catch (const std::ios_base::failure&) {
        text = LoadResourceText("A file read/write operation failed!.", 41789);
    } catch (const std::filesystem::filesystem_error&) {
        text = LoadResourceText("A file read/write operation failed!.", 41789);
    } catch (...) {
        if (!reportOthers)
            return;
        text = LoadResourceText("The modification failed for some reason.", 41728);
    }
    AppMessageBox(text, 0, 0, -1);
}

} // namespace

std::int16_t CThumbnailHandlerPC::RunBaseModifyJob(CProgress* progress) {
    return CThumbnailHandler::ModifyImages(progress);
}

std::int16_t CThumbnailHandlerPC::RunModifyJob(CProgress* progress) {
    // The job's own file changes must not come back as changes seen on disk (notices still on
    // their way are ignored while the viewer knows the list writes); the watch runs again
    // however the job ends.
    struct CWatchPause {
        IIconViewerLink* view;
        explicit CWatchPause(IIconViewerLink* v) : view(v) {
            if (view) {
                view->StopWatching();
                view->SetBatchSaving(true);
            }
        }
        ~CWatchPause() {
            if (view) {
                view->SetBatchSaving(false);
                view->StartWatching();
            }
        }
    } pause(m_pView);
    return RunBaseModifyJob(progress);
}

void CThumbnailHandlerPC::ModifyImagesCommand() {
    CCaptureFlow* flow = GetFlow();
    if (flow == nullptr || m_pView == nullptr)
        return;
    const bool camera = ClassifySelection(1, nullptr, nullptr);
    float gains[3] = {0, 0, 0};
    if (!flow->GetCurrentFileNeutral(gains))
        gains[0] = 0;
    // Settings can be added with a neutral at hand or when a named camera setup exists.
    CPreferencesPC* preferences = GetAppPreferences();
    const CStringListArray* namedSetups = preferences ? preferences->GetSetupMenu(true) : nullptr;
    const bool settingsPossible = gains[0] != 0 || (namedSetups && namedSetups->GetCount() > 0);

    CModifySelectedParams& params = GetModifyParams();
    if (preferences) {
        bool userDefined = false;
        preferences->GetCurrentSetup(params.m_settingName, userDefined);
    }
    params.m_furtherFlags[5] = settingsPossible ? 1 : 0;
    params.m_furtherFlags[6] = 1;
    params.m_furtherFlags[7] = 1;
    if (!settingsPossible || !camera)
        params.m_neutralise = 0;
    if (!camera)
        params.m_afterAction = 0;
    if (m_pView->IsCommand32965Set())
        params.m_imageChoice = eWorkSelected;

    CBrowserContext& context = GetBrowserContext();
    QWidget* viewerWindow = m_pView->GetControlWindow();
    QWidget* parent = context.pModifyDialogParent ? context.pModifyDialogParent : viewerWindow;
    const bool follow = m_bInfoWindowsFollow;
    std::unique_ptr<CProgress> progress;
    try {
        const bool ok = context.runModifyDialog ? context.runModifyDialog(&params, this, parent)
                                                : ShowModifySelectedDialog(&params, this, parent);
        if (ok) {
            m_bInfoWindowsFollow = false;
            m_pView->SetBusy(true);
            QPointer<QWidget> foreground = QApplication::activeWindow();
            progress.reset(CreateProgress());
            if (progress && GetImageCount() > 0)
                RunModifyJob(progress.get());
            progress.reset();
            if (foreground)
                foreground->raise();

            if (params.m_afterAction == 1 || params.m_afterAction == 2) {
                if (IPreviewWindowLink* preview = GetPreviewLink())
                    preview->PostMessage(kModifyRefreshMessage, 0, 0);
                m_pView->FullRefresh();
            }
            if (params.m_addSetting) {
                const int count = GetImageCount();
                for (int i = 0; i < count; ++i)
                    if (IsSelected(i))
                        m_pView->InvalidateIcon(i, false);
                RefreshSelectedInfoWindow();
                IPreviewWindowLink* preview = GetPreviewLink();
                const int current = GetCurrentImageIndex();
                if (preview && current >= 0 && IsSelected(current))
                    preview->PostMessage(kModifyCurrentChangedMessage, 0, 0);
            }
        }
    } catch (...) {
        ReportModifyFailure(std::current_exception(), true);
    }
    progress.reset();
    m_bInfoWindowsFollow = follow;
    m_pView->SetBusy(false);
    UpdateView();
}

void CThumbnailHandlerPC::ModifyImages(const CModifySelectedParams& params, CRawImageFile* image) {
    if (m_pView == nullptr)
        return;
    std::unique_ptr<CProgress> progress(CreateProgress());
    if (!progress)
        return;
    const CModifySelectedParams own = GetModifyParams();
    std::vector<CRawImageFile*> savedWork;
    bool workSaved = false;
    try {
        GetModifyParams() = params;
        if (image != nullptr) {
            Lock lock = LockLists();
            savedWork = m_WorkList;
            workSaved = true;
            m_WorkList.assign(1, image);
        }
        const bool work = GetWorkCount() > 0;
        if (work) {
            m_pView->SetBusy(true);
            RunModifyJob(progress.get());
        }
        progress.reset();
        if (work) {
            // Renamed images move in a list ordered by name.
            if (params.m_rename && m_SortKey == kSortByName)
                m_pView->ResortImages();
            if (params.m_afterAction == 1 || params.m_afterAction == 2) {
                if (IPreviewWindowLink* preview = GetPreviewLink())
                    preview->PostMessage(kModifyRefreshMessage, 0, 0);
                m_pView->FullRefresh();
            }
            if (params.m_addSetting) {
                if (params.m_invalidateCells != 0) {
                    const int count = GetImageCount();
                    for (int i = 0; i < count; ++i)
                        if (IsSelected(i))
                            m_pView->InvalidateIcon(i, false);
                }
                RefreshSelectedInfoWindow();
            }
        }
    } catch (...) {
        ReportModifyFailure(std::current_exception(), false);
    }
    progress.reset();
    if (workSaved) {
        // Only records still listed go back: the job may have removed and freed some.
        Lock lock = LockLists();
        m_WorkList.clear();
        for (CRawImageFile* record : savedWork)
            for (CRawImageFile* listed : m_AllImages)
                if (listed == record) {
                    m_WorkList.push_back(record);
                    break;
                }
    }
    UpdateView();
    m_pView->SetBusy(false);
    GetModifyParams() = own;
}
