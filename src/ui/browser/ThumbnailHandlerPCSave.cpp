// Saving the selected images of a list: the save dialog (with its lab export button when an
// export root is set up), the destination (a folder, one layered file or a new export job
// folder), the question about targets that exist already, and the neutral list's save loop.
// The last destination folder is kept in UserLinks.ini across runs.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/JpegConversion.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/IniFile.h"
#include "core/JpegQuality.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"
#include "settings/PreferencesPC.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/SmallServiceDialogs.h"
#include "ui/frame/ThumbnailSaveDialogs.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"

namespace {

constexpr const char* kBatchSaveSection = "BatchSaveThumbnails";
constexpr const char* kBatchSaveKey = "Dir";
constexpr int kSaveDialogSave = 1001;
constexpr int kSaveDialogExport = 2097;
constexpr int kSaveFileLocation = 14;
constexpr unsigned kLayeredFileFlags = 0x880806;
constexpr unsigned kFolderPickFlags = 0x880826;
constexpr std::size_t kMaxFolderBytes = 259;
constexpr std::size_t kMaxNameBytes = 255;

// The wait cursor for the life of the scope.
struct CSaveWaitCursor {
    CSaveWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~CSaveWaitCursor() { QApplication::restoreOverrideCursor(); }
    CSaveWaitCursor(const CSaveWaitCursor&) = delete;
    CSaveWaitCursor& operator=(const CSaveWaitCursor&) = delete;
};

bool SaveFolderExists(const std::string& path) {
    return PathExists(Utf8StringToWide(path), true);
}

// Strictly well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool SaveIsUtf8(const std::string& text) {
    return text.empty() || !Utf8ToWString(text).empty();
}

// The folder as it is remembered: without a trailing separator (the root stays "/").
std::u16string SaveWithoutSlash(std::u16string folder) {
    while (folder.size() > 1 && folder.back() == u'/')
        folder.pop_back();
    return folder;
}

std::string SaveWithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// The folder as the destination's Path (UTF-8, at most 259 bytes), with an empty Name.
CFileSpec SaveFolderSpec(const std::string& folder) {
    CFileSpec spec;
    spec.SetPath(CutUtf8(SaveWithSlash(folder), kMaxFolderBytes));
    return spec;
}

bool SaveSameNoCase(const std::u16string& a, const std::u16string& b) {
    return QString::fromStdU16String(a).compare(QString::fromStdU16String(b), Qt::CaseInsensitive) == 0;
}

int RunSaveDialog(CSaveThumbnails& dialog) {
    if (const auto& run = GetBrowserContext().runSaveDialog)
        return run(dialog);
    dialog.PrepareShow();
    return RunModalDialog(&dialog);
}

int RunCodesDialog(CVorlaneCodesDialog& dialog) {
    if (const auto& run = GetBrowserContext().runCodesDialog)
        return run(dialog);
    dialog.PrepareShow();
    return RunModalDialog(&dialog);
}

// The 1-based index of the dialog's chosen file type.
int SelectedFilterIndex(const QFileDialog& dialog) {
    const int index = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
    return index < 0 ? 1 : index + 1;
}

} // namespace

std::int16_t CThumbnailHandlerPC::RunSaveLoop() {
    return SaveImages();
}

void CThumbnailHandlerPC::LoadBatchSaveFolder() {
    if (GetAppLink() == nullptr || GetAppPreferences() == nullptr)
        return;
    if (m_pView) {
        const std::string viewFolder = m_pView->GetViewFolder().GetFullPath();
        if (!viewFolder.empty())
            m_BatchFolder = Utf8StringToWide(viewFolder);
    }
    const std::string path = GetUserLinksIniPath();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Read())
        return;
    const std::string current = WideToUtf8String(m_BatchFolder);
    const std::string stored = ini.GetString(kBatchSaveSection, kBatchSaveKey, current.c_str());
    // The stored value is outside data: only a folder named in proper UTF-8 that fits is taken.
    if (stored.empty() || stored.size() > kMaxFolderBytes || !SaveIsUtf8(stored) || !SaveFolderExists(stored))
        return;
    m_BatchFolder = Utf8StringToWide(stored);
}

void CThumbnailHandlerPC::StoreBatchSaveFolder() {
    if (GetAppLink() == nullptr || GetAppPreferences() == nullptr)
        return;
    const std::string path = GetUserLinksIniPath();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Read())
        return;
    ini.SetString(WideToUtf8String(m_BatchFolder).c_str(), kBatchSaveSection, kBatchSaveKey);
}

std::u16string CThumbnailHandlerPC::MakeTargetPath(const std::u16string& suffix, CRawImageFile* image) {
    if (image == nullptr)
        return {};
    // Only the file's own extension goes: a name like "X.ruv 001.ruv" keeps its ".ruv 001".
    const std::string name = image->GetFileSpec().GetName();
    const std::size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string folder = m_OutputFolder.GetFullPath();
    if (folder.empty() || folder.back() != '/')
        folder = m_OutputFolder.GetPath();
    return Utf8StringToWide(SaveWithSlash(folder) + base) + suffix;
}

int CThumbnailHandlerPC::ConfirmOverwrites(const std::u16string& suffix) {
    if (IsCardList() || HasCardDirectory())
        return GetWorkCount();
    if (GetWorkCount() > 0 && !IsKeyHeld(eHeldKeyShift)) {
        // The target of every image with the chosen suffix, in work-list order.
        std::vector<std::pair<CRawImageFile*, std::u16string>> targets;
        std::vector<std::u16string> existing;
        {
            Lock lock = LockLists();
            for (CRawImageFile* record : m_WorkList) {
                const std::u16string path = MakeTargetPath(suffix, record);
                targets.emplace_back(record, path);
                struct stat info {};
                bool listed = false;
                for (const std::u16string& seen : existing)
                    listed = listed || seen == path;
                if (!listed && !path.empty() && ::stat(WideToUtf8String(path).c_str(), &info) == 0)
                    existing.push_back(path);
            }
        }
        if (!existing.empty()) {
            QWidget* parent = m_pView ? m_pView->GetControlWindow() : nullptr;
            const auto& ask = GetBrowserContext().runDuplicatesDialog;
            if (ask && !ask(existing, parent))
                return 0;
            if (!ask)
                existing.clear();
            CSaveWaitCursor wait;
            Lock lock = LockLists();
            for (const std::u16string& kept : existing)
                for (const auto& [record, path] : targets)
                    if (SaveSameNoCase(path, kept))
                        std::erase(m_WorkList, record);
        }
    }
    if (GetFlow() != nullptr && GetWorkCount() > 0) {
        CSaveWaitCursor wait;
        Lock lock = LockLists();
        for (CRawImageFile* record : m_WorkList)
            CheckImageCrop(record);
    }
    return GetWorkCount();
}

bool CThumbnailHandlerPC::MakeVorlaneJobFolder(CFileSpec& spec) {
    if (!m_CreateExportJob)
        return true;
    CPreferencesPC* preferences = GetAppPreferences();
    if (preferences == nullptr || preferences->GetVorlaneFolder() == nullptr)
        return false;
    CBrowserContext& context = GetBrowserContext();
    CVorlaneCodesDialog codes(m_pDialogParent);
    const std::string customer = preferences->GetVorlaneCustomerID();
    codes.SetCustomerId(customer.empty() ? std::string(preferences->GetByline()) : customer);
    codes.SetCode(m_JobName);
    if (!context.codesDialogRect.isEmpty())
        codes.SetRect(context.codesDialogRect);
    const int answer = RunCodesDialog(codes);
    context.codesDialogRect = codes.GetRect();
    if (answer != 1)
        return false;
    preferences->SetVorlaneCustomerID(codes.GetCustomerId());
    m_JobName = codes.GetCode();
    m_RemoveAfterExport = codes.GetOption() != 0;
    m_OutputJPEG = false;

    const std::string root = SaveWithSlash(preferences->GetVorlaneFolder()->GetFullPath());
    std::int32_t id = preferences->GetVorlaneJobID();
    // Making the folder claims the number: whatever holds a name already, the next one is tried.
    for (;;) {
        ++id;
        preferences->SetVorlaneJobID(id);
        char name[32];
        std::snprintf(name, sizeof name, "Job%06d", static_cast<int>(id));
        const std::string folder = root + name + "/";
        if (::mkdir(folder.c_str(), 0777) == 0) {
            spec = SaveFolderSpec(folder);
            return true;
        }
        if (errno != EEXIST || id == INT32_MAX) {
            AppMessageBoxEx(LoadResourceText("A file read/write operation failed!.", 41789), m_pDialogParent,
                            nullptr, 0);
            return false;
        }
    }
}

void CThumbnailHandlerPC::SaveSelected() {
    CPreferencesPC* preferences = GetAppPreferences();
    const bool exportVariant = preferences != nullptr && preferences->GetVorlaneFolder() != nullptr;
    std::unique_ptr<CSaveThumbnails> dialog;
    try {
        dialog.reset(exportVariant ? new CSaveToVorlaneThumbnails(m_pDialogParent)
                                   : new CSaveThumbnails(m_pDialogParent));
    } catch (const std::bad_alloc&) {
        return;
    }
    // Several counts the selection: the work list is usually empty after the last save.
    const bool several = CountSelected() >= 2;
    const bool scanFile = ClassifySelection(0, nullptr, nullptr);
    int kind = m_OutputKind;
    if (kind == eOutputDNG && scanFile)
        kind = eOutputImage;
    if (kind == eOutputLayered && !several)
        kind = eOutputImage;
    dialog->m_nFormat = kind;
    dialog->m_nFileChoice = m_UseOwnSettings ? 1 : 0;
    dialog->m_bItem3Allowed = !scanFile;
    dialog->m_bItem2Allowed = several;
    CBrowserContext& context = GetBrowserContext();
    if (!context.saveDialogRect.isEmpty())
        dialog->m_Rect = context.saveDialogRect;
    const int answer = RunSaveDialog(*dialog);
    if (!dialog->m_Rect.isEmpty())
        context.saveDialogRect = dialog->m_Rect;
    if (answer != kSaveDialogSave && !(exportVariant && answer == kSaveDialogExport))
        return;
    m_CreateExportJob = exportVariant && answer == kSaveDialogExport;
    m_OutputKind = dialog->m_nFormat;
    m_UseOwnSettings = dialog->m_nFileChoice != 0;

    std::u16string suffix = u".tif";
    CFileSpec destination;
    if (m_CreateExportJob) {
        if (!MakeVorlaneJobFolder(destination))
            return;
    } else if (m_OutputKind == eOutputLayered) {
        std::unique_ptr<CKSFileDialog> files(CreateFileDialog(
            QString::fromStdU16String(LoadResourceText("Untitled.psd", 41546)), false, QStringLiteral(".psd"),
            kLayeredFileFlags, QStringLiteral("Photoshop Layers Files (*.psd)|*.psd|All Files (*.*)|*.*||"),
            m_pDialogParent, kSaveFileLocation, QString::fromStdU16String(LoadResourceText("Save image as:", 44181))));
        if (!files || files->DoModal() != 1)
            return;
        const QFileInfo chosen(files->GetPathName());
        const std::string folder = SaveWithSlash(chosen.absolutePath().toStdString());
        destination.SetPath(CutUtf8(folder, kMaxFolderBytes));
        destination.SetName(CutUtf8(chosen.fileName().toStdString(), kMaxNameBytes));
        m_BatchFolder = SaveWithoutSlash(Utf8StringToWide(destination.GetPath()));
        suffix = u".psd";
    } else {
        int jpegIndex = 2;
        QString filter = QStringLiteral("TIFF Files (*.tif)|*.tif|JPEG Files (*.jpg)|*.jpg||");
        if (m_OutputJPEG) {
            jpegIndex = 1;
            filter = QStringLiteral("JPEG Files (*.jpg)|*.jpg|TIFF Files (*.tif)|*.tif||");
        }
        if (m_OutputKind == eOutputDNG) {
            suffix = u".dng";
            filter = QStringLiteral("DNG files (*.dng)|*.dng||");
        }
        std::unique_ptr<CKSFileDialog> files(CreateFileDialog(
            GetFolderModeMarker(), false, QString::fromStdU16String(suffix), kFolderPickFlags, filter, m_pDialogParent,
            kSaveFileLocation,
            QString::fromStdU16String(LoadResourceText("Choose Destination for Saved Images", 44180))));
        if (!files)
            return;
        if (m_OutputKind == eOutputDNG)
            files->setOption(QFileDialog::HideNameFilterDetails, true);
        if (files->DoModal() != 1)
            return;
        std::u16string folder = files->GetFolderPath().toStdU16String();
        const std::u16string asChosen = folder;
        ConfirmUtf8Conversion(LoadResourceText("The string contains unknown character(s).", 41945), folder, false);
        if (!SaveSameNoCase(folder, asChosen)) {
            const std::u16string text = LoadResourceText("Illegal file path", 41949) + u" \"" + asChosen + u"\"!.\n";
            const std::u16string caption = u"Warning";
            AppMessageBoxEx(text, m_pDialogParent, caption.c_str(), 0x10);
            return;
        }
        if (folder.empty())
            folder = QFileInfo(files->GetPathName()).absolutePath().toStdU16String();
        // A folder pick keeps the dialog's own placeholder name; a typed name is the last part
        // of a path that is no folder.
        const QFileInfo picked(files->GetPathName());
        const QString fileName = (picked.isDir() ? files->GetFileNameText() : picked.fileName()).toLower();
        const bool jpegEntry = SelectedFilterIndex(*files) == jpegIndex && m_OutputKind != eOutputDNG;
        m_OutputJPEG = jpegEntry;
        if (!fileName.isEmpty() || jpegEntry) {
            m_OutputJPEG = m_OutputKind != eOutputDNG && (jpegEntry || fileName.contains(QStringLiteral(".jpg")));
            if (m_OutputKind == eOutputImage || m_OutputKind == eOutputPreviewTIFF)
                suffix = m_OutputJPEG ? u".jpg" : (m_OutputKind == eOutputPreviewTIFF ? u"_prv.tif" : u".tif");
            if (m_OutputJPEG && GetPreviewLink() != nullptr) {
                const std::int16_t quality = AskJpegQuality(m_OutputOption, m_pDialogParent);
                if (quality < 0) {
                    m_BatchFolder = SaveWithoutSlash(folder);
                    return;
                }
                m_OutputOption = quality;
            }
        }
        destination = SaveFolderSpec(WideToUtf8String(folder));
        m_BatchFolder = SaveWithoutSlash(folder);
    }

    CSaveWaitCursor wait;
    m_SaveSuffix = suffix;
    m_OutputFolder = destination;
    if (ConfirmOverwrites(suffix) > 0)
        RunSaveLoop();
}
