// The location combo of the browser windows: the four location commands, the camera back's
// image bank entry, the recent and the favourite folders, switching folders, and following a
// folder whose medium went away.

#include <QApplication>
#include <QLineEdit>
#include <QDir>
#include <QProcess>
#include <QStringList>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "core/AppState.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "devices/BackModelName.h"
#include "devices/Device.h"
#include "settings/PreferencesPC.h"
#include "ui/browser/BrowserHelpers.h"
#include "ui/browser/IconWindow.h"
#include "ui/browser/Locations.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/FolderWritable.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr int kLocationFolderBitmap = 488;
constexpr int kLocationFavoriteBitmap = 487;

QString LocText(const char* english, unsigned id) {
    const std::u16string text = LoadResourceText(english, id);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The key names, built once per process.
struct CLocationKeyNames {
    QString favoritesHeader, disabled, ctrl, alt, shift, plus, tab, chooseSuffix, exploreSuffix;
};
const CLocationKeyNames& LocationKeyNames() {
    static const CLocationKeyNames names = [] {
        CLocationKeyNames n;
        n.favoritesHeader = LocText("Favorites", 41852);
        n.disabled = QStringLiteral("<D!>");
        n.ctrl = LocText("Ctrl", 44143);
        n.alt = LocText("Alt", 44144);
        n.shift = LocText("Shift", 44145);
        n.plus = LocText("+", 44146);
        n.tab = QStringLiteral("\t");
        n.chooseSuffix = n.tab + n.ctrl + n.plus + n.shift + n.plus + QStringLiteral("L");
        n.exploreSuffix = n.tab + n.ctrl + n.plus + n.shift + n.plus + QStringLiteral("O");
        return n;
    }();
    return names;
}

QString ChooseCommandText() {
    return LocText("Choose Location...", 41849) + LocationKeyNames().chooseSuffix;
}
QString ExploreCommandText() {
    return LocText("Explore Location...", 46055) + LocationKeyNames().exploreSuffix;
}
QString AddFavoriteText() {
    return LocText("Add To Favorites", 41850);
}
QString RemoveFavoriteText() {
    return LocText("Remove Favorites", 41851);
}
QString RecentHeaderText() {
    return LocationKeyNames().disabled + LocText("Recent", 41853);
}
QString FavoritesHeaderText() {
    return LocationKeyNames().disabled + LocationKeyNames().favoritesHeader;
}

bool LocFolderExists(const std::string& path) {
    return PathExists(Utf8StringToWide(path), true);
}

std::string LocWithSeparator(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

int LocFindExact(QComboBox* combo, const QString& text) {
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return i;
    return -1;
}

// CB_FINDSTRING: the first entry after `after` whose text starts with the text, letter case
// ignored.
int LocFindPrefix(QComboBox* combo, int after, const QString& text) {
    for (int i = after + 1; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive))
            return i;
    return -1;
}

bool LocShowChooseWarning(const std::string& chosen, QWidget* parent, bool hasParent) {
    std::u16string text = Utf8StringToWide(chosen);
    const std::u16string original = text;
    ConfirmUtf8Conversion(LoadResourceText("The string contains unknown character(s).", 41945), text, false);
    if (QString::fromStdU16String(text).compare(QString::fromStdU16String(original), Qt::CaseInsensitive) == 0)
        return true;
    const std::u16string message =
        LoadResourceText("Illegal file path", 41949) + u" \"" + original + u"\"." + u"\n";
    AppMessageBoxEx(message, hasParent ? ToWindowHandle(parent) : nullptr, u"Warning", MB_ICONERROR);
    return false;
}

bool LocRunFolderDialog(QWidget* parent, int mode, const QString& title, const std::string& start,
                        std::string& chosen) {
    CLocationPlaces& places = GetLocationPlaces();
    if (places.runFolderDialog)
        return places.runFolderDialog(parent, mode, title, start, chosen);
    std::unique_ptr<CKSFileDialog> dialog(MakeLocationFolderDialog(parent, mode, title, start));
    if (!dialog)
        return false;
    if (RunModalDialog(dialog.get()) != 1)
        return false;
    chosen = LocWithSeparator(dialog->GetFolderPath().toStdString());
    return true;
}

} // namespace

CKSFileDialog* MakeLocationFolderDialog(QWidget* parent, int mode, const QString& title, const std::string& start) {
    CKSFileDialog* dialog = CreateFolderDialog(mode, parent, title, QString(), QString(), QString());
    // The shown folder wins over the folder the dialog's location remembers.
    if (dialog && !start.empty() && LocFolderExists(start))
        dialog->SetInitialFolder(QString::fromStdString(start));
    return dialog;
}

CLocationPlaces& GetLocationPlaces() {
    static CLocationPlaces places;
    return places;
}

CLocationComboBox* CIconWindow::GetLocationCombo() const {
    return static_cast<CLocationComboBox*>(m_pLocationCombo);
}

QString CIconWindow::GetBankEntryText() const {
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (preview && preview->GetCurrentDeviceType() == kDeviceTypeCamera)
        if (CCamera* camera = preview->GetCurrentCameraObject())
            if (CCameraHW* hw = camera->GetHW(); hw && hw->GetBackType() != kBackCalvex && hw->GetImageDirectory())
                return QString::fromStdString(GetBackModelName(hw->GetModelCode(), 0));
    return LocText("Calvex Image Bank", 46072);
}

std::string CIconWindow::GetLocationPath(int index) const {
    if (!m_pLocationCombo || index < 0 || index >= m_pLocationCombo->count())
        return {};
    return m_pLocationCombo->itemData(index).toString().toStdString();
}

int CIconWindow::FindLocationEntry(const std::string& path, int start) const {
    if (!m_pLocationCombo)
        return -1;
    for (int i = start < 0 ? 0 : start; i < m_pLocationCombo->count(); ++i) {
        const std::string entry = GetLocationPath(i);
        if (!entry.empty() && entry == path)
            return i;
    }
    return -1;
}

void CIconWindow::ClearLocationCombo() {
    if (CLocationComboBox* combo = GetLocationCombo())
        combo->ResetContent();
}

void CIconWindow::UpdateLocationCombo(bool rebuild, bool chooseDefault, bool preferFolder) {
    CLocationComboBox* combo = GetLocationCombo();
    if (!combo || !m_pIconViewer)
        return;
    const bool bank = m_bBankWindow;
    int bankEntry = -1;
    // 1.
    if (bank && !chooseDefault && combo->count() > 0) {
        const int sel = combo->currentIndex();
        const QString text = sel >= 0 ? combo->itemText(sel) : combo->currentText();
        if (text.compare(GetBankEntryText(), Qt::CaseInsensitive) == 0) {
            bankEntry = sel;
            chooseDefault = true;
        }
    }
    // 2., 3.
    if (rebuild)
        ClearLocationCombo();
    std::string current = m_pIconViewer->GetFolder().GetFullPath();
    // 4.
    if (!bank && current.empty() && chooseDefault) {
        const std::string scratch = LocWithSeparator(WideToUtf8String(GetScratchpadFolder()));
        if (!scratch.empty() && !LocFolderExists(scratch))
            QDir().mkpath(QString::fromStdString(scratch));
        if (LocFolderExists(scratch)) {
            current = scratch;
            CFileSpec spec;
            spec.SetPath(scratch);
            m_pIconViewer->SetFolderSpec(spec);
        }
    }
    // 5.
    CPreferencesPC* preferences = GetAppPreferences();
    if (preferences && rebuild) {
        combo->AddItem(ChooseCommandText(), kLocationFolderBitmap);
        combo->AddItem(ExploreCommandText(), kLocationFolderBitmap);
        combo->AddItem(AddFavoriteText(), kLocationFavoriteBitmap);
        combo->AddItem(RemoveFavoriteText(), kLocationFavoriteBitmap);
        IIconViewerList* list = m_pIconViewer->GetThumbnailHandler();
        if (bank && list && list->HasCamera()) {
            combo->AddItem(QStringLiteral("<!-!>"));
            bankEntry = combo->AddItem(GetBankEntryText());
            if (chooseDefault)
                m_pIconViewer->SetBankEntryShown(true);
        }
        if (!current.empty())
            preferences->AddRecentImageLocation(current, bank);
        combo->AddItem(QStringLiteral("<!-!>"));
        combo->AddItem(RecentHeaderText());
        for (const std::string& folder : preferences->GetRecentImageLocations(bank)) {
            const int at = combo->AddItem(QString::fromStdString(folder), kLocationFolderBitmap);
            combo->setItemData(at, QString::fromStdString(folder));
        }
        combo->AddItem(QStringLiteral("<!-!>"));
        combo->AddItem(FavoritesHeaderText());
        m_nFavoriteCount = 0;
        const CLocationKeyNames& keys = LocationKeyNames();
        for (const std::string& folder : preferences->GetFavoriteImageLocations(bank)) {
            ++m_nFavoriteCount;
            const QString text = QString::fromStdString(folder) + keys.tab + keys.ctrl + keys.plus + keys.alt +
                                 keys.plus + QString::number(m_nFavoriteCount);
            const int at = combo->AddItem(text, kLocationFavoriteBitmap);
            combo->setItemData(at, QString::fromStdString(folder));
        }
    }
    // 6.
    int found = current.empty() ? 0 : FindLocationEntry(current, -1);
    // 7.
    if (combo->count() > 0) {
        if (bank && chooseDefault) {
            if (bankEntry >= 0 && !preferFolder) {
                found = bankEntry;
                current.clear();
            } else if (found == 0 || found == -1) {
                const std::vector<std::string> recents =
                    preferences ? preferences->GetRecentImageLocations(true) : std::vector<std::string>();
                const std::vector<std::string> favorites =
                    preferences ? preferences->GetFavoriteImageLocations(true) : std::vector<std::string>();
                found = recents.empty() ? -1 : FindLocationEntry(recents.front(), -1);
                if (found < 0 && !favorites.empty())
                    found = FindLocationEntry(favorites.front(), -1);
            }
        }
        if (found < 0)
            found = 0;
        combo->SetCurSel(found);
        m_nLastLocationSel = combo->currentIndex();
    }
    // 8.
    if (combo->count() > 3) {
        const bool favorite = preferences && !current.empty() && preferences->IsFavoriteImageLocation(current, bank);
        combo->SetItemEnabled(1, !current.empty());
        combo->SetItemEnabled(2, !current.empty() && !favorite);
        combo->SetItemEnabled(3, !current.empty() && favorite);
    }
}

void CIconWindow::SwitchFolder(const std::string& path) {
    CFileSpec spec;
    SetFileSpecFromPath(Utf8StringToWide(LocWithSeparator(path)), spec);
    if (auto* list = dynamic_cast<CThumbnailHandlerPC*>(m_pIconViewer->GetThumbnailHandler())) {
        if (!IsAppQuitting())
            list->DeleteTasks();
        list->ClearPendingFiles();
    }
    m_pIconViewer->SetFolder(spec, true);
}

void CIconWindow::OnLocationSelected() {
    CLocationComboBox* combo = GetLocationCombo();
    CPreferencesPC* preferences = GetAppPreferences();
    // 1.
    if (!combo || !preferences || !m_pIconViewer)
        return;
    const int sel = combo->currentIndex();
    if (!combo->IsSelectableIndex(sel))
        return;
    const bool alt = IsKeyHeld(eHeldKeyAlt);
    const bool bank = m_bBankWindow;
    // 2.
    const std::string path = GetLocationPath(sel);
    if (!path.empty() && !LocFolderExists(path)) {
        combo->SetCurSel(m_nLastLocationSel);
        AppMessageBox(LoadResourceText("Folder is unreachable!", 45054));
        return;
    }
    // 3.
    m_pIconViewer->SetBankEntryShown(false);
    const QString chosen = path.empty() ? combo->itemText(sel) : QString::fromStdString(path);
    const std::string current = m_pIconViewer->GetFolder().GetFullPath();
    std::string newFolder;
    bool rebuild = false;
    enum { eAtStart, eBelowRecent, eBelowFavorites } origin = eAtStart;
    // 4.
    if (chosen == ChooseCommandText()) {
        rebuild = ChooseLocation();
        newFolder = m_pIconViewer->GetFolder().GetFullPath();
    } else if (chosen == ExploreCommandText()) {
        ExploreLocation();
        newFolder = current;
    } else if (chosen == AddFavoriteText()) {
        rebuild = preferences->AddFavoriteImageLocation(current, bank);
        newFolder = current;
    } else if (chosen == RemoveFavoriteText()) {
        rebuild = preferences->RemoveFavoriteImageLocation(current, bank);
        newFolder = current;
    } else if (chosen == GetBankEntryText() && path.empty()) {
        rebuild = ShowCameraBank();
        m_nLastLocationSel = sel;
    } else if (!path.empty()) {
        newFolder = path;
        const bool changed = newFolder != current;
        if (!changed && !alt) {
            rebuild = false;
        } else {
            const int favoritesHeader = LocFindExact(combo, FavoritesHeaderText());
            const int recentHeader = LocFindExact(combo, RecentHeaderText());
            if (favoritesHeader >= 0 && sel > favoritesHeader) {
                origin = eBelowFavorites;
                if (changed)
                    rebuild = preferences->AddRecentImageLocation(newFolder, bank);
                SwitchFolder(newFolder);
                if (changed && !bank)
                    if (IAppLink* app = GetAppLink())
                        app->PruneRecentFileList();
                m_pIconViewer->viewport()->update();
            } else if (recentHeader >= 0 && sel > recentHeader) {
                origin = eBelowRecent;
                SwitchFolder(newFolder);
                m_pIconViewer->viewport()->update();
                if (changed && !bank)
                    if (IAppLink* app = GetAppLink())
                        app->PruneRecentFileList();
                rebuild = true;
            }
            if (alt)
                rebuild = true;
        }
    }
    // 5.
    if (rebuild)
        UpdateLocationCombo(true, false, false);
    // 6.
    if (newFolder.empty())
        return;
    if (!IsFolderWritable(newFolder)) {
        AppMessageBoxEx(LoadResourceText("WARNING! The choosen directory is not writable.", 46074),
                        ToWindowHandle(this), u"Warning", MB_ICONERROR);
        if (rebuild)
            SetWindowIcon(kNotWritableIcon);
    } else if (rebuild) {
        SetWindowIcon(kWritableIcon);
    }
    if (combo->count() > 0) {
        int start = 0;
        if (origin == eBelowFavorites)
            start = LocFindExact(combo, FavoritesHeaderText());
        else if (origin == eBelowRecent)
            start = LocFindExact(combo, RecentHeaderText());
        const int entry = FindLocationEntry(newFolder, start);
        if (entry >= 0 && entry != combo->currentIndex())
            combo->SetCurSel(entry);
        m_nLastLocationSel = combo->currentIndex();
    }
}

void CIconWindow::OnLocationKillFocus() {
    CLocationComboBox* combo = GetLocationCombo();
    if (!combo || IsAppQuitting())
        return;
    const int sel = combo->currentIndex();
    QString text = sel >= 0 ? combo->itemText(sel) : combo->currentText();
    if (text == GetBankEntryText() || text == AddFavoriteText() || text == RemoveFavoriteText() ||
        text == ChooseCommandText() || text == ExploreCommandText())
        return;
    if (const std::string path = GetLocationPath(sel); !path.empty())
        text = QString::fromStdString(path);
    if (LocFolderExists(text.toStdString()))
        return;
    combo->SetCurSel(m_nLastLocationSel);
}

void CIconWindow::CheckFolderReachable() {
    CLocationComboBox* combo = GetLocationCombo();
    CPreferencesPC* preferences = GetAppPreferences();
    if (!combo || !preferences || !m_pIconViewer)
        return;
    // 1.
    const std::string lost = m_pIconViewer->GetFolder().GetFullPath();
    if (lost.empty() || LocFolderExists(lost) || combo->count() <= 5)
        return;
    // 2.
    const bool bank = m_bBankWindow;
    const std::vector<std::string> recents = preferences->GetRecentImageLocations(bank);
    const std::vector<std::string> favorites = preferences->GetFavoriteImageLocations(bank);
    int chosen = -1;
    const int recentHeader = LocFindExact(combo, RecentHeaderText());
    if (!recents.empty() && recentHeader >= 0) {
        preferences->RemoveRecentImageLocation(lost, bank);
        for (const std::string& folder : recents) {
            if (folder.empty() || !LocFolderExists(folder))
                continue;
            chosen = LocFindPrefix(combo, recentHeader, QString::fromStdString(folder));
            if (chosen >= 0)
                break;
        }
    }
    // 3.
    if (chosen < 0) {
        const int favoritesHeader = LocFindExact(combo, FavoritesHeaderText());
        if (favoritesHeader >= 0)
            for (const std::string& folder : favorites) {
                if (!LocFolderExists(folder))
                    continue;
                chosen = LocFindPrefix(combo, favoritesHeader, QString::fromStdString(folder));
                if (chosen >= 0)
                    break;
            }
        if (chosen < 0)
            chosen = 0;
    }
    // 4.
    combo->SetCurSel(chosen);
    m_nLastLocationSel = combo->currentIndex();
    OnLocationSelected();
}

bool CIconWindow::SelectFavoriteByNumber(int key) {
    CLocationComboBox* combo = GetLocationCombo();
    if (!combo)
        return false;
    const int n = key >= '0' && key <= '9' ? key - '0' : key;
    const int header = LocFindExact(combo, FavoritesHeaderText());
    if (header < 0 || n < 1)
        return false;
    const int index = header + n;
    if (index >= combo->count() || GetLocationPath(index).empty())
        return false;
    combo->SetCurSel(index);
    OnLocationSelected();
    return true;
}

void CIconWindow::InvokeChooseLocation() {
    if (CLocationComboBox* combo = GetLocationCombo())
        if (const int at = LocFindExact(combo, ChooseCommandText()); at >= 0) {
            combo->SetCurSel(at);
            OnLocationSelected();
        }
}

void CIconWindow::InvokeExploreLocation() {
    if (CLocationComboBox* combo = GetLocationCombo())
        if (const int at = LocFindExact(combo, ExploreCommandText()); at >= 0) {
            combo->SetCurSel(at);
            OnLocationSelected();
        }
}

bool CIconWindow::ChooseLocation() {
    const QString title = LocText("Choose Location...", 41849).remove(QStringLiteral("..."));
    const std::string current = m_pIconViewer->GetFolder().GetFullPath();
    std::string chosen;
    if (!LocRunFolderDialog(this, m_bBankWindow ? 25 : 17, title, current, chosen))
        return false;
    if (!LocShowChooseWarning(chosen, this, true))
        return false;
    if (QString::fromStdString(chosen).compare(QString::fromStdString(current), Qt::CaseInsensitive) == 0)
        return false;
    SwitchFolder(chosen);
    m_pIconViewer->viewport()->update();
    const bool added = GetAppPreferences() && GetAppPreferences()->AddRecentImageLocation(chosen, m_bBankWindow);
    if (!m_bBankWindow)
        if (IAppLink* app = GetAppLink())
            app->PruneRecentFileList();
    return added;
}

bool CIconWindow::ExploreLocation() {
    // The folder is one argument of the desktop's opener: no command line is built, so quotes
    // or blanks in its name mean nothing else.
    const std::string folder = m_pIconViewer ? m_pIconViewer->GetFolder().GetFullPath() : std::string();
    if (folder.empty())
        return false;
    CLocationPlaces& places = GetLocationPlaces();
    const QString program = QStringLiteral("xdg-open");
    const QStringList arguments{QString::fromStdString(folder)};
    const bool started = places.startProcess ? places.startProcess(program, arguments)
                                             : QProcess::startDetached(program, arguments);
    if (!started) {
        const std::u16string text = LoadResourceText("Error open browser location!", 46056) + u".";
        AppMessageBoxEx(text, ToWindowHandle(this), u"Error", MB_ICONERROR);
    }
    return false;
}

bool CIconWindow::ShowCameraBank() {
    SetWindowIcon(kWritableIcon);
    m_pIconViewer->SetFolderSpec(CFileSpec());
    if (m_bBankWindow)
        m_pIconViewer->SetBankEntryShown(true);
    m_pIconViewer->RefreshFolder();
    return true;
}

bool CIconWindow::ConfirmFolderWritable() {
    if (!m_pIconViewer || m_bBankWindow)
        return true;
    const std::string folder = m_pIconViewer->GetFolder().GetFullPath();
    if (folder.empty() || IsFolderWritable(folder))
        return true;
    QString text = LocText("%s is not writeable.\n\n1.Check your write permissions.\n2.Check if the file is "
                           "locked.\n3.Check if the directory is writeable.\n\nContinue anyway?",
                           44193);
    text.replace(QStringLiteral("%s"), QString::fromStdString(folder));
    const std::u16string message = text.toStdU16String();
    return AppMessageBox(message, MB_OKCANCEL, 16) == 1;
}

void CIconWindow::SetWindowIcon(int id) {
    m_nWindowIconId = id;
    const QPixmap icon = LoadResourceIcon(id);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
}

bool ChooseTargetFolder(CFileSpec& spec, QWidget* parent) {
    spec = CFileSpec();
    const QString title = LocText("Choose Location...", 41849).remove(QStringLiteral("..."));
    std::string chosen;
    if (!LocRunFolderDialog(parent, 20, title, std::string(), chosen))
        return false;
    if (!LocShowChooseWarning(chosen, parent, false))
        return false;
    if (chosen.empty() || !LocFolderExists(chosen))
        return false;
    spec.SetPath(LocWithSeparator(chosen));
    return true;
}

void CIconWindow::LoadBankFromFolder() {
    IIconViewerList* list = m_pIconViewer ? m_pIconViewer->GetThumbnailHandler() : nullptr;
    const QString title = LocText("Choose Location...", 41849).remove(QStringLiteral("..."));
    std::string chosen;
    if (!LocRunFolderDialog(this, 31, title, std::string(), chosen))
        return;
    std::u16string text = Utf8StringToWide(chosen);
    const std::u16string original = text;
    ConfirmUtf8Conversion(LoadResourceText("The string contains unknown character(s).", 41945), text, true);
    if (QString::fromStdU16String(text).compare(QString::fromStdU16String(original), Qt::CaseInsensitive) != 0)
        return;
    if (!list)
        return;
    CFileSpec folder;
    folder.SetPath(LocWithSeparator(chosen));
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (preview)
        preview->SetCardFileFlag(!m_bBankWindow);
    list->LoadFolderImages(folder, m_pIconViewer->parentWidget());
    if (preview)
        preview->SetCardFileFlag(true);
}

bool CIconWindow::HandleViewKey(CKeyMessage& message) {
    if (message.m_message != kWmKeyDown && message.m_message != kWmSysKeyDown)
        return CToolWindow::HandleViewKey(message);
    constexpr unsigned kBack = 0x08, kPageUp = 0x21, kPageDown = 0x22, kEnd = 0x23, kHome = 0x24, kLeft = 0x25,
                       kDown = 0x28, kDelete = 0x2E;
    const unsigned key = message.m_key;
    const bool ctrl = IsCtrlKeyDownNow();
    const bool alt = IsAltKeyDownNow();
    const bool shift = IsShiftKeyDownNow() || message.m_shift;
    QWidget* focus = QApplication::focusWidget();
    const int focusId = focus && isAncestorOf(focus) ? focus->objectName().toInt() : -1;
    const bool inField = focusId == CIconViewer::kImageNameId || focusId == 1014;
    const bool topActive = window() && window()->isActiveWindow();
    auto toViewer = [this, key] {
        m_pIconViewer->OnKeyDown(key, 1, 0);
        return true;
    };
    switch (key) {
    case kBack:
    case kDelete:
        if (inField)
            return CToolWindow::HandleViewKey(message);
        if (shift || !m_pIconViewer)
            return false;
        return toViewer();
    case eVkReturn:
    case kPageUp:
    case kPageDown:
    case kEnd:
    case kHome:
    case kLeft:
    case kLeft + 1:
    case kLeft + 2:
    case kDown: {
        if (!m_pIconViewer || QApplication::activeWindow() != this)
            return false;
        const bool grid = focus && (focus == m_pIconViewer || m_pIconViewer->isAncestorOf(focus));
        IIconViewerList* list = m_pIconViewer->GetThumbnailHandler();
        if (grid && list && list->CountSelected() > 0)
            return toViewer();
        if (key != eVkReturn)
            return false;
        // Enter on a field the window treats as text moves on as Tab would.
        if (focusId >= 0 && IsTextControlId(focusId)) {
            message.m_key = eVkTab;
            return false;
        }
        return true;
    }
    default:
        break;
    }
    if (key >= '1' && key <= '9') {
        const int n = static_cast<int>(key - '0');
        if (ctrl && alt && topActive) {
            if (n <= m_nFavoriteCount) {
                SelectFavoriteByNumber(static_cast<int>(key));
                return false;
            }
            if (key == '8')
                return false;
            return CToolWindow::HandleViewKey(message);
        }
        if (key <= '3' && !ctrl && !alt && !shift && !inField && m_pIconViewer)
            return toViewer();
    }
    if (key == '8' || key == 'I') {
        if (!ctrl || alt)
            return false;
        if (key == '8' || !shift)
            return ToggleBrowserWindow(false);
        IPreviewWindowLink* preview = GetPreviewWindow();
        if (preview && preview->IsCameraMode())
            return ToggleBrowserWindow(true);
        return false;
    }
    if (key == 'E' || key == 'F' || key == 'H' || key == 'M' || key == 'W') {
        if (!alt)
            return CToolWindow::HandleViewKey(message);
        // The preview window's menu accelerators.
        IPreviewWindowLink* preview = GetPreviewWindow();
        return preview && preview->PreTranslateMessage(message);
    }
    if ((key == 'L' || key == 'O') && ctrl && shift && topActive) {
        if (key == 'L')
            InvokeChooseLocation();
        else
            InvokeExploreLocation();
        return false;
    }
    // Ctrl+A is the grid's select-all wherever the focus is, unless a field of the window
    // takes it for its own text.
    if (message.m_message == kWmKeyDown && topActive && ctrl && !shift && !alt && key == 'A' && m_pIconViewer &&
        !m_pIconViewer->hasFocus() && !IsTextFocused() && !qobject_cast<QLineEdit*>(focusWidget())) {
        m_pIconViewer->OnKeyDown(key, 1, 0);
        return true;
    }
    return CToolWindow::HandleViewKey(message);
}

bool CIconWindow::ToggleBrowserWindow(bool bank) {
    IAppLink* app = GetAppLink();
    QWidget* target = app ? app->GetBrowserWindow(bank) : nullptr;
    if (!target)
        return false;
    auto* tool = dynamic_cast<CToolWindow*>(target);
    if (target->isVisible()) {
        if (target == this) {
            if (tool)
                tool->Show(kSwHide);
            else
                target->hide();
            target->setEnabled(false);
        } else {
            QWidget* imageBrowser = app->GetBrowserWindow(false);
            if (bank && imageBrowser && QApplication::activeWindow() == imageBrowser) {
                target->activateWindow();
                target->raise();
            }
        }
        return true;
    }
    // A hidden target stays hidden for a key of this window itself.
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == this || isAncestorOf(focus)))
        return true;
    if (tool)
        tool->Show(kSwShow);
    else
        target->show();
    target->setEnabled(true);
    return true;
}
