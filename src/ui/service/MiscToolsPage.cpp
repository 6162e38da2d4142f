#include "ui/service/MiscToolsPage.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileWalker.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/SystemHelpers.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "devices/DeviceManagerPC.h"
#include "platform/ProcessSpawn.h"
#include "platform/RebootService.h"
#include "platform/TempFolder.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "tables/CoreNames.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ProgressPC.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/DetailWindow.h"

namespace {

// The check combo's items: check now, off, and the automatic intervals.
constexpr int kMiscCheckNowItem = 0, kMiscCheckOffItem = 2, kMiscCheck5sItem = 4, kMiscCheck10sItem = 5,
              kMiscCheck60sItem = 6, kMiscCheckHourItem = 7;
constexpr int kMiscDevicesLocation = 27, kMiscCvsLocation = 29;

bool gMiscAutoDllCheck = false;
int gMiscDllCheckInterval = 5000;
std::int64_t gMiscLastDllCheck = 0;
// What the last periodic check found: its report lines and the full paths of the modules.
std::vector<std::string> FragmentationReport;
std::vector<std::string> FragmentingModules;

bool MiscIsFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(std::filesystem::path(path), error);
}

bool MiscIsFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

// A UserLinks.ini number; a value that is not a whole number reads as the default.
int MiscReadIniInt(const char* section, const char* key, int defaultValue) {
    const std::string text = ReadUserIniString(std::string(), section, key);
    if (text.empty())
        return defaultValue;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    if (end == text.c_str() || (end && *end != '\0') || value < INT32_MIN || value > INT32_MAX)
        return defaultValue;
    return static_cast<int>(value);
}

bool MiscIsValidUtf8(const std::string& bytes) {
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text.toUtf8() == QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

int MiscIntervalItem(bool on, int interval) {
    if (!on)
        return kMiscCheckOffItem;
    switch (interval) {
    case 10000:
        return kMiscCheck10sItem;
    case 60000:
        return kMiscCheck60sItem;
    case 3600000:
        return kMiscCheckHourItem;
    default:
        return kMiscCheck5sItem;
    }
}

IAppLink* MiscApp() { return GetAppLink(); }

} // namespace

bool IMiscToolsServices::IsShuttingDown() { return IsAppQuitting(); }
bool IMiscToolsServices::AreViewersRegistered() { return MiscApp() && MiscApp()->AreShellHandlersRegistered(); }
bool IMiscToolsServices::SetViewersRegistered(bool doRegister) {
    return MiscApp() && MiscApp()->ToggleShellHandlerRegistration(doRegister);
}
void IMiscToolsServices::ChooseRuvoFileViewer() {
    if (MiscApp())
        MiscApp()->ChooseRuvoFileViewer();
}
void IMiscToolsServices::CollectLanguagePresets() {
    if (MiscApp())
        MiscApp()->CollectLanguagePresets(true);
}
void IMiscToolsServices::EnableAppWindows(bool enable) {
    if (MiscApp())
        MiscApp()->EnableAppWindows(enable);
}
void IMiscToolsServices::SavePreferences() {
    if (MiscApp())
        MiscApp()->SavePreferences();
}
void IMiscToolsServices::QuitApplication() { GetMessageBoxPresenter().PostQuit(0); }
CPreferencesPC* IMiscToolsServices::GetPreferences() { return GetAppPreferences(); }
bool IMiscToolsServices::CanImportDevices() {
    IPreviewWindowLink* preview = MiscApp() ? MiscApp()->GetPreviewWindow() : nullptr;
    return GetMessageFactory() && preview && preview->GetDeviceManager();
}
void IMiscToolsServices::ImportDevicesFolder(const std::string& newFolder, CProgress* progress) {
    IPreviewWindowLink* preview = MiscApp() ? MiscApp()->GetPreviewWindow() : nullptr;
    auto* manager = preview ? dynamic_cast<CDeviceManagerPC*>(preview->GetDeviceManager()) : nullptr;
    if (manager)
        manager->ImportDevicesFolder(newFolder, progress, true);
}
void IMiscToolsServices::RepaintDetailWindow() {
    if (CToolWindow* detail = MiscApp() ? MiscApp()->GetToolWindow(EToolWindow::eDetail) : nullptr)
        detail->update();
}
bool IMiscToolsServices::ChooseFolder(int location, const QString& title, std::string& folder) {
    std::unique_ptr<CKSFileDialog> dialog(CreateFolderDialog(location, nullptr, title, QString(), QString(), QString()));
    if (!dialog || RunModalDialog(dialog.get()) != IDOK)
        return false;
    folder = QFile::encodeName(dialog->GetFolderPath()).toStdString();
    return true;
}
int IMiscToolsServices::OpenDocument(const std::string& path) { return StartXdgOpen(path); }
int IMiscToolsServices::StartProgram(const std::vector<std::string>& argv) { return SpawnProcess(argv); }
std::string IMiscToolsServices::GetProgramFolder() {
    std::string folder = MiscApp() ? WideToUtf8String(MiscApp()->GetProgramFolder()) : std::string();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

bool IsAutoDllCheckOn() { return gMiscAutoDllCheck; }
int GetAutoDllCheckInterval() { return gMiscDllCheckInterval; }
void SetAutoDllCheck(bool on, int intervalMs) {
    gMiscAutoDllCheck = on;
    gMiscDllCheckInterval = intervalMs;
}

bool RunPeriodicDllCheck(std::int64_t nowMs) {
    const CDebugSettings* settings = GetDebugSettings();
    if (!settings || !settings->m_LogEvent || !(GetTraceMask() & CMiscToolsPropPage::kDllAnalysisBit) ||
        !gMiscAutoDllCheck || nowMs - gMiscLastDllCheck <= gMiscDllCheckInterval)
        return false;
    FragmentationReport.clear();
    FragmentingModules.clear();
    CheckMemoryFragmentingDlls(&FragmentationReport, &FragmentingModules, GetUserLinksIniPath(), false, false);
    for (const std::string& path : FragmentingModules)
        TraceLog(CMiscToolsPropPage::kDllAnalysisBit, "WARNING MEMORY FRAGMENTATION!! caused by a DLL: %s\n",
                 path.c_str());
    gMiscLastDllCheck = nowMs;
    return true;
}

CMiscToolsPropPage::CMiscToolsPropPage(std::unique_ptr<IMiscToolsServices> services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {

    auto* grid = new QGridLayout(this);
    int row = 0;
    auto button = [&](int id, const QString& text, int column) {
        auto* b = new QPushButton(text, this);
        m_controls[id] = b;
        grid->addWidget(b, row, column);
        return b;
    };
    auto edit = [&](int id, int column) {
        auto* e = new QLineEdit(this);
        m_controls[id] = e;
        grid->addWidget(e, row, column);
        return e;
    };
    button(kViewersButton, QStringLiteral("Register Ruvo file viewers..."), 0);
    button(kViewerProgramButton, QStringLiteral("Raw file viewer..."), 1);
    button(kProcessInfoButton, QStringLiteral("Process information..."), 2);
    ++row;
    button(kImportDevicesButton, QStringLiteral("Devices folder..."), 0);
    // The folders the buttons beside them chose; the buttons' texts are their only labels.
    edit(kDevicesFolderEdit, 1)->setReadOnly(true);
    m_controls[kDevicesFolderEdit]->setAccessibleName(QStringLiteral("Devices folder"));
    ++row;
    button(kRemoveCvsButton, QStringLiteral("Remove CVS folders..."), 0);
    edit(kCvsFolderEdit, 1)->setReadOnly(true);
    m_controls[kCvsFolderEdit]->setAccessibleName(QStringLiteral("CVS folder"));
    ++row;
    button(kUserLinksButton, QStringLiteral("UserLinks.ini"), 0);
    button(kQvIniButton, QString::fromLatin1(kDebugSettingsFileName), 1);
    button(kPrefXmlButton, QStringLiteral("Pref.xml"), 2);
    ++row;
    button(kLanguagePresetsButton, QStringLiteral("Collect language presets"), 0);
    button(kPreloadListButton, QStringLiteral("Remove preloaded-library list"), 1);
    button(kCrashTestButton, QStringLiteral("Crash test..."), 2);
    ++row;
    auto* timerLabel = new QLabel(QStringLiteral("Device list timer (ms):"), this);
    grid->addWidget(timerLabel, row, 0);
    timerLabel->setBuddy(edit(kTimerPeriodEdit, 1));
    ++row;
    auto* checkLabel = new QLabel(QStringLiteral("Library check:"), this);
    grid->addWidget(checkLabel, row, 0);
    m_dllCheck = new CThemeComboBox(QStringLiteral("<!-!>"), this);
    checkLabel->setBuddy(m_dllCheck);
    m_controls[kDllCheckCombo] = m_dllCheck;
    for (const char* text : {"Check now", "<!-!>", "Off", "<!-!>", "Every 5 seconds", "Every 10 seconds",
                             "Every minute", "Every hour"})
        m_dllCheck->AddItem(QString::fromLatin1(text));
    grid->addWidget(m_dllCheck, row, 1);
    ++row;
    auto* loadCheck = new QCheckBox(QStringLiteral("Check library loading at start-up"), this);
    m_controls[kDllLoadCheckBox] = loadCheck;
    grid->addWidget(loadCheck, row, 0, 1, 2);
    ++row;
    auto* threaded = new QCheckBox(QStringLiteral("Threaded detail views"), this);
    m_controls[kThreadedDetailBox] = threaded;
    grid->addWidget(threaded, row, 0, 1, 2);
    grid->setRowStretch(row + 1, 1);
    for (const auto& [id, control] : m_controls)
        SetDlgItemId(control, id);

    const std::pair<int, void (CMiscToolsPropPage::*)()> handlers[] = {
        {kViewersButton, &CMiscToolsPropPage::OnViewers},
        {kViewerProgramButton, &CMiscToolsPropPage::OnViewerProgram},
        {kProcessInfoButton, &CMiscToolsPropPage::OnProcessInfo},
        {kImportDevicesButton, &CMiscToolsPropPage::OnImportDevices},
        {kRemoveCvsButton, &CMiscToolsPropPage::OnRemoveCvs},
        {kUserLinksButton, &CMiscToolsPropPage::OnOpenUserLinks},
        {kQvIniButton, &CMiscToolsPropPage::OnOpenQvIni},
        {kPrefXmlButton, &CMiscToolsPropPage::OnOpenPrefXml},
        {kLanguagePresetsButton, &CMiscToolsPropPage::OnLanguagePresets},
        {kPreloadListButton, &CMiscToolsPropPage::OnRemovePreloadList},
        {kCrashTestButton, &CMiscToolsPropPage::OnCrashTest}};
    for (const auto& [id, handler] : handlers)
        connect(static_cast<QPushButton*>(m_controls[id]), &QPushButton::clicked, this,
                [this, handler = handler] { (this->*handler)(); });
    connect(m_dllCheck, &QComboBox::activated, this, [this](int) { OnDllCheckSelected(); });
}

CMiscToolsPropPage::~CMiscToolsPropPage() = default;

QWidget* CMiscToolsPropPage::GetWidget() {
    if (!m_bInitialized)
        OnInitDialog();
    return this;
}

QWidget* CMiscToolsPropPage::GetControl(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

std::string CMiscToolsPropPage::SameFolderFile(const char* name) const {
    const std::filesystem::path links(GetUserLinksIniPath());
    if (links.empty())
        return {};
    return (links.parent_path() / name).string();
}

void CMiscToolsPropPage::OnInitDialog() {
    m_bInitialized = true;
    // The page is made for every sheet but only set up when the sheet shows it.
    m_dllLoadCheck = GetDllLoadCheck() != 0 ? 1 : 0;
    m_threadedDetail = MiscReadIniInt(kDetailWindowSection, kThreadedDetailKey, TDetailView::IsThreadedDetail() ? 1 : 0);
    TDetailView::SetThreadedDetail(m_threadedDetail == 1);
    m_dllCheck->ApplyLanguageCodePage();
    static_cast<QPushButton*>(m_controls[kViewersButton])
        ->setText(m_services->AreViewersRegistered() ? QStringLiteral("Deregister Ruvo file viewers...")
                                                     : QStringLiteral("Register Ruvo file viewers..."));
    if (CPreferencesPC* preferences = m_services->GetPreferences()) {
        m_devicesFolder = preferences->GetDeviceRootFolder();
        m_timerPeriod = GetDeviceListPeriod();
    }
    DoDataExchange(false);
    m_previousCheckItem = MiscIntervalItem(gMiscAutoDllCheck, gMiscDllCheckInterval);
    m_dllCheck->SetCurSel(m_previousCheckItem);
    m_controls[kQvIniButton]->setEnabled(MiscIsFile(SameFolderFile(kDebugSettingsFileName)));
    m_controls[kPrefXmlButton]->setEnabled(MiscIsFile(SameFolderFile("Pref.xml")));
}

bool CMiscToolsPropPage::DoDataExchange(bool save) {
    auto* devices = static_cast<QLineEdit*>(m_controls[kDevicesFolderEdit]);
    auto* cvs = static_cast<QLineEdit*>(m_controls[kCvsFolderEdit]);
    auto* period = static_cast<QLineEdit*>(m_controls[kTimerPeriodEdit]);
    auto* loadCheck = static_cast<QCheckBox*>(m_controls[kDllLoadCheckBox]);
    auto* threaded = static_cast<QCheckBox*>(m_controls[kThreadedDetailBox]);
    if (!save) {
        devices->setText(QFile::decodeName(m_devicesFolder.c_str()));
        cvs->setText(QFile::decodeName(m_cvsFolder.c_str()));
        period->setText(QString::number(m_timerPeriod));
        loadCheck->setChecked(m_dllLoadCheck != 0);
        threaded->setChecked(m_threadedDetail != 0);
        return true;
    }
    bool number = false;
    const int value = period->text().trimmed().toInt(&number);
    if (!number) {
        AppMessageBox(u"Please enter an integer.", MB_OK | MB_ICONWARNING);
        return false;
    }
    const bool current = IsWindowsXPOrLater();
    if (!CheckIntRange(value, current ? 2000 : 3000, current ? 10000 : 3000))
        return false;
    m_timerPeriod = value;
    m_devicesFolder = QFile::encodeName(devices->text()).toStdString();
    m_cvsFolder = QFile::encodeName(cvs->text()).toStdString();
    m_dllLoadCheck = loadCheck->isChecked() ? 1 : 0;
    m_threadedDetail = threaded->isChecked() ? 1 : 0;
    return true;
}

void CMiscToolsPropPage::OnOK() {
    if (!m_bInitialized || !DoDataExchange(true))
        return;
    SetDeviceListPeriod(m_timerPeriod);
    SetDllLoadCheck(m_dllLoadCheck);
    if (gMiscAutoDllCheck) {
        SetTraceMask(GetTraceMask() | kDllAnalysisBit);
        if (CDebugSettings* settings = GetDebugSettings()) {
            settings->m_DebugMessageLevels |= static_cast<std::int32_t>(kDllAnalysisBit);
            settings->m_ShowLogMessageDialog = true;
        }
        SetLogEvent(true);
    } else {
        SetTraceMask(GetTraceMask() & ~kDllAnalysisBit);
    }
    WriteUserIniInt(kDetailWindowSection, kThreadedDetailKey, m_threadedDetail);
    if ((m_threadedDetail == 1) != TDetailView::IsThreadedDetail()) {
        TDetailView::SetThreadedDetail(m_threadedDetail == 1);
        m_services->RepaintDetailWindow();
    }
}

void CMiscToolsPropPage::OnCancel() {}

void CMiscToolsPropPage::OnViewers() {
    if (m_services->IsShuttingDown())
        return;
    const bool registered = !m_services->AreViewersRegistered();
    if (!m_services->SetViewersRegistered(registered))
        return;
    static_cast<QPushButton*>(m_controls[kViewersButton])
        ->setText(registered ? ResourceQString("Deregister Shell Ruvo file viewers...", 45036)
                             : ResourceQString("Register Shell Ruvo file viewers...", 45037));
    if (AppMessageBox(LoadResourceText("Reboot now ?.\nIf yes then remember to save all your work first.", 45035),
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (RestartWindows() || RunShutdownReboot()) {
        m_services->QuitApplication();
        return;
    }
    AppMessageBox(LoadResourceText("Rebooting failed!.\nYou need have administrator privileges", 45038),
                  MB_OK | MB_ICONINFORMATION);
}

void CMiscToolsPropPage::OnViewerProgram() { m_services->ChooseRuvoFileViewer(); }

void CMiscToolsPropPage::OnProcessInfo() {
    const std::string folder = m_services->GetProgramFolder();
    if (folder.empty() || folder.front() != '/')
        return;
    const std::string tool = folder + "Misc/QVProcessInfo";
    if (MiscIsFile(tool))
        m_services->StartProgram({tool});
}

void CMiscToolsPropPage::OnImportDevices() {
    if (!m_services->CanImportDevices())
        return;
    std::string folder;
    if (!m_services->ChooseFolder(kMiscDevicesLocation, ResourceQString("Specify a Devices folder location", 46078),
                                  folder))
        return;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    if (!MiscIsValidUtf8(folder)) {
        const std::u16string text = LoadResourceText("Illegal file path", 41949) + u" \"" +
                                    QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())).toStdU16String() +
                                    u"\".\n";
        AppMessageBoxEx(text, nullptr, u"Warning", MB_OK | MB_ICONERROR);
        return;
    }
    if (folder.empty() || !MiscIsFolder(folder))
        return;
    const std::string newFolder = folder + WideToUtf8String(LocalizeMessage(6, 1, u"Devices"));
    CPreferencesPC* preferences = m_services->GetPreferences();
    if (!preferences)
        return;
    std::string current = preferences->GetDeviceRootFolder();
    if (!current.empty() && current.back() != '/')
        current += '/';
    if (current == newFolder || current == newFolder + '/')
        return;
    // The question and the import run over an open progress window.
    CProgressPC progress(-1, nullptr, this, true);
    progress.Open();
    if (AppMessageBox(LoadResourceText("Do you want to import the Devices folder from previous Vantrel Installation?",
                                       41931),
                      MB_YESNO | MB_ICONQUESTION) == IDYES)
        m_services->ImportDevicesFolder(newFolder, &progress);
    progress.Close();
    m_devicesFolder = newFolder;
    static_cast<QLineEdit*>(m_controls[kDevicesFolderEdit])->setText(QFile::decodeName(newFolder.c_str()));
    preferences->SetDeviceRootFolder(newFolder);
}

void CMiscToolsPropPage::OnRemoveCvs() {
    std::string folder;
    if (!m_services->ChooseFolder(kMiscCvsLocation, ResourceQString("Specify a CVS root folder location", 44189),
                                  folder) ||
        folder.empty() || !MiscIsFolder(folder))
        return;
    m_cvsFolder = folder;
    static_cast<QLineEdit*>(m_controls[kCvsFolderEdit])->setText(QFile::decodeName(folder.c_str()));
    CRemoveDirectoryByName remover(folder, "CVS");
    remover.RemoveTree();
    m_cvsLog = remover.GetReport();
    if (AppMessageBox(u"Done!. View removed CVS directories log?", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The log stays in the process's private temporary folder for the viewer to read; the
    // folder's clean-up removes it.
    const std::string temp = GetProcessTempFolder();
    if (temp.empty())
        return;
    std::string name = temp + "/removedCVSXXXXXX";
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        return;
    ::close(descriptor);
    const std::u16string text = Utf8StringToWide(m_cvsLog);
    WriteTimestampedTextFile(name.c_str(), text.c_str(), static_cast<int>(text.size()));
    m_cvsLogFile = name;
    m_services->OpenDocument(name);
}

void CMiscToolsPropPage::OpenIfExists(const std::string& path) {
    if (MiscIsFile(path))
        m_services->OpenDocument(path);
}

void CMiscToolsPropPage::OnOpenUserLinks() { OpenIfExists(GetUserLinksIniPath()); }
void CMiscToolsPropPage::OnOpenQvIni() { OpenIfExists(SameFolderFile(kDebugSettingsFileName)); }
void CMiscToolsPropPage::OnOpenPrefXml() {
    m_services->SavePreferences();
    OpenIfExists(SameFolderFile("Pref.xml"));
}

void CMiscToolsPropPage::OnLanguagePresets() {
    m_services->EnableAppWindows(false);
    m_services->CollectLanguagePresets();
    AppMessageBox(LoadResourceText("Done", 46075), MB_OK | MB_ICONINFORMATION);
    m_services->EnableAppWindows(true);
}

void CMiscToolsPropPage::OnRemovePreloadList() {
    const std::string path = GetUserLinksIniPath();
    if (!MiscIsFile(path))
        return;
    OzkIniFile ini;
    if (!ini.Load(path.c_str()))
        return;
    if (ini.RemovePreloadSection())
        ini.Write();
}

void CMiscToolsPropPage::OnDllCheckSelected() {
    if (!m_dllCheck->ValidateSelection())
        return;
    const int item = m_dllCheck->currentIndex();
    if (!m_dllCheck->IsSelectableItem(item)) {
        m_dllCheck->SetCurSel(m_previousCheckItem);
        return;
    }
    switch (item) {
    case kMiscCheckNowItem:
        CheckMemoryFragmentingDlls(nullptr, nullptr, GetUserLinksIniPath(), true, true);
        m_dllCheck->SetCurSel(m_previousCheckItem);
        return;
    case kMiscCheckOffItem:
        gMiscAutoDllCheck = false;
        break;
    case kMiscCheck10sItem:
        SetAutoDllCheck(true, 10000);
        break;
    case kMiscCheck60sItem:
        SetAutoDllCheck(true, 60000);
        break;
    case kMiscCheckHourItem:
        SetAutoDllCheck(true, 3600000);
        break;
    default:
        SetAutoDllCheck(true, 5000);
        break;
    }
    m_previousCheckItem = item;
}

void CMiscToolsPropPage::OnCrashTest() {
    if (AppMessageBox(u"Make the program fail now to test the crash handling?",
                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    std::raise(SIGSEGV);
}

void InstallMiscToolsPage() {
    CPrefsPageFactory previous = GetPrefsPageFactory();
    SetPrefsPageFactory([previous](int kind) -> std::unique_ptr<IPrefsPage> {
        if (kind == ePrefsMiscToolsPage)
            return std::make_unique<CMiscToolsPropPage>(std::make_unique<IMiscToolsServices>());
        return previous ? previous(kind) : nullptr;
    });
}
