#include "ui/frame/PrefsWindow.h"

#include <filesystem>
#include <memory>
#include <tuple>

#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/FileSpec.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/WindowsVersion.h"
#include "platform/StringConversions.h"
#include "settings/PreferencesPC.h"
#include "settings/WindowState.h"
#include "ui/frame/PrefsCamWindow.h"
#include "ui/frame/PrefsScanWindow.h"
#include "ui/frame/ScanRuvoPrefsPage.h"
#include "ui/frame/SeparatorComboBox.h"
#include "ui/frame/SetLocaleDialog.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/ToolTip.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/PPToolTip.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/WindowPlacement.h"

namespace {

int gRememberedPrefsPage = -1;
// The sheet's entry of the window state record.
constexpr std::int16_t kPrefsWindowState = 13;
// The small icon of the sheet.
constexpr int kSheetIconId = 528;
// The remembered-folder slot of choosing the linked application.
constexpr int kApplicationLocation = 12;
// The path tip's background colours (0x00BBGGRR): white, RGB 240,247,255 and RGB 192,192,208.
constexpr std::uint32_t kPathTipColors[3] = {0xFFFFFF, 0xFFF7F0, 0xD0C0C0};

// The path as a path ellipsis shows it in the width: the folder part shortened in its middle
// ("..." before the last separator), keeping the file name; the whole path when it fits.
QString ElidePathText(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = slash >= 0 ? path.mid(slash) : path;
    const QString head = slash >= 0 ? path.left(slash) : QString();
    for (qsizetype keep = head.size(); keep > 0; --keep) {
        const QString shown = head.left(keep) + QStringLiteral("...") + name;
        if (metrics.horizontalAdvance(shown) <= width)
            return shown;
    }
    return metrics.elidedText(QStringLiteral("...") + name, Qt::ElideRight, width);
}

// The sunken path text: it keeps the whole path as its text and draws it with the path
// ellipsis, vertically centred.
class CPathTextLabel : public QLabel {
public:
    // Its width is the band's to give: a long path never widens the sheet.
    explicit CPathTextLabel(QWidget* parent) : QLabel(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, ElidePathText(text(), fontMetrics(), area.width()));
    }
};

class CEmptyPrefsPage : public IPrefsPage {
public:
    QWidget* GetWidget() override { return &m_widget; }

private:
    QWidget m_widget;
};

std::function<void(QWidget*)>& MenuColorRunner() {
    static std::function<void(QWidget*)> runner;
    return runner;
}

CPrefsPageFactory& PageFactory() {
    static CPrefsPageFactory factory;
    return factory;
}

} // namespace

void SetPrefsPageFactory(CPrefsPageFactory factory) { PageFactory() = std::move(factory); }
CPrefsPageFactory GetPrefsPageFactory() { return PageFactory(); }

std::unique_ptr<IPrefsPage> MakePrefsPage(int kind) {
    if (PageFactory())
        if (auto page = PageFactory()(kind))
            return page;
    return std::make_unique<CEmptyPrefsPage>();
}

std::string IPrefsEnvironment::GetUserName() {
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_name ? std::string(entry->pw_name).substr(0, 256) : std::string();
}

int IPrefsEnvironment::SendMail(const MapiMailMessage& message) {
    MapiMailer mailer;
    if (!mailer.Init())
        return -1;
    int result = 1;
    if (mailer.Logon(std::u16string(), std::u16string())) {
        MapiMailer::SetWaitPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
        result = mailer.SendMail(message) ? 0 : 1;
        MapiMailer::SetWaitPump(nullptr);
    }
    mailer.Release();
    return result;
}

int CPrefsWindow::GetRememberedPage() { return gRememberedPrefsPage; }
void CPrefsWindow::SetRememberedPage(int page) { gRememberedPrefsPage = page; }

int CPrefsWindow::LanguageIdOfIndex(int index) {
    return index >= 2 && index <= 8 ? LanguageIdFromListIndex(index - 2) : 1033;
}

std::string CPrefsWindow::AppendProfileExtension(const std::string& name, const std::string& extension) {
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::string lowerName = lower(name);
    const std::string lowerExtension = lower(extension);
    const std::string other = lowerExtension == ".icc" ? ".icm" : lowerExtension == ".icm" ? ".icc" : lowerExtension;
    if (lowerName.find(lowerExtension) != std::string::npos || lowerName.find(other) != std::string::npos)
        return name;
    return name + extension;
}

int CPrefsWindow::LanguageEntryOf(int languageId) {
    int mapped = 1033;
    switch (languageId) {
    case 1031: case 2055: case 3079: case 4103: case 5127:
        mapped = 1031;
        break;
    case 1036: case 2060: case 3084: case 4108: case 5132:
        mapped = 1036;
        break;
    case 1040: case 2064:
        mapped = 1040;
        break;
    case 1041: case 2052:
        mapped = languageId;
        break;
    default:
        if (languageId >= 1034 && languageId <= 20490 && (languageId - 1034) % 1024 == 0)
            mapped = 1034;
    }
    for (int i = 0; i < 7; ++i)
        if (kLanguageIds[i] == mapped)
            return i + 2;
    return 4;
}

CPrefsWindow::CPrefsWindow(CPreferences* preferences, QWidget* parent, IPrefsDevices* devices,
                           IPrefsEnvironment* environment)
    : QDialog(parent), m_pPreferences(preferences), m_pDevices(devices), m_pEnvironment(environment) {
    setWindowTitle(ResourceQString("Preferences", 116));
    m_theme = std::make_unique<CThemeHelperST>();
    m_toolTip = std::make_unique<CMyToolTipCtrl>();
    m_scanPage = std::make_unique<CPrefsScanWindow>();
    m_camPage = std::make_unique<CPrefsCamWindow>();
    m_outputProfilesPage = MakePrefsPage(ePrefsOutputProfilesPage);
    m_outputProfilesPage->SetOutputProfileServices(this);
    m_scanDebugPage = MakePrefsPage(ePrefsScanDebugPage);
    m_camDebugPage = MakePrefsPage(ePrefsCamDebugPage);
    m_scanRuvoPage = std::make_unique<CScanRuvoPrefsDialog>();
    m_miscToolsPage = MakePrefsPage(ePrefsMiscToolsPage);
    m_localServerPage = MakePrefsPage(ePrefsLocalServerPage);
    m_nRememberedPage = gRememberedPrefsPage;
    m_scanPage->SetPreferences(preferences);
    m_scanPage->SetDevices(devices);
    m_camPage->SetPreferences(preferences);
    m_camPage->SetDevices(devices);

    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    const bool alt = IsKeyHeld(eHeldKeyAlt);
    const bool camera = devices && devices->HasCurrentDevice() && devices->HasCamera() && !Environment().IsScannerOnly();
    m_tabs->addTab(m_scanPage.get(), QStringLiteral("Scanner"));
    if (alt) {
        m_tabs->addTab(m_scanDebugPage->GetWidget(), QStringLiteral("Scanner debug"));
        m_bScanDebugPage = true;
    }
    if (camera) {
        m_tabs->addTab(m_camPage.get(), QStringLiteral("Camera"));
        m_bCamPage = true;
    }
    if (alt) {
        if (camera) {
            m_tabs->addTab(m_camDebugPage->GetWidget(), QStringLiteral("Camera debug"));
            m_bCamDebugPage = true;
        }
        m_tabs->addTab(m_miscToolsPage->GetWidget(), QStringLiteral("Tools"));
        m_bMiscToolsPage = true;
        if (Environment().UsesLocalServer()) {
            m_tabs->addTab(m_localServerPage->GetWidget(), QStringLiteral("Local server"));
            m_bLocalServerPage = true;
        }
    }
    m_tabs->addTab(m_scanRuvoPage.get(), QStringLiteral("Scan to file"));
    m_tabs->addTab(m_outputProfilesPage->GetWidget(), QStringLiteral("Output profiles"));

    auto* band = new QWidget(this);
    band->setFixedHeight(kBandHeight);
    layout->addWidget(band);
    m_toolTip->Create(this);
    BuildBand(band);
    auto* buttons = new QDialogButtonBox(this);
    for (const auto& [id, text, role] : {std::tuple{IDOK, "OK", QDialogButtonBox::AcceptRole},
                                         std::tuple{IDCANCEL, "Cancel", QDialogButtonBox::RejectRole}}) {
        auto* push = new CXPStyleButtonST(buttons);
        push->setText(QString::fromLatin1(text));
        push->setObjectName(QString::number(id));
        push->SetThemeHelper(m_theme.get());
        buttons->addButton(push, role);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    InitBand();
    // The path text's rich tip: its text is the sheet's answer to each display request.
    m_pathToolTip = std::make_unique<CPPToolTip>();
    m_pathToolTip->Create(this);
    m_pathToolTip->SetBehaviour(CPPToolTip::kShowEveryTime);
    m_pathToolTip->SetColorBk(kPathTipColors[0], kPathTipColors[1], kPathTipColors[2]);
    m_pathToolTip->AddTool(m_pathText, QString::fromLatin1(kDynamicTipPlaceholder));
    // Only the place comes back: the sheet's own run decides when it shows, and a stored
    // closed state must not disable it.
    if (m_pPreferences) {
        const CWindowState state = m_pPreferences->GetWindowState(kPrefsWindowState);
        if (state.m_right > state.m_left && state.m_bottom > state.m_top)
            MoveWindowFrame(this, state.m_left, state.m_top);
    }
}

CPrefsWindow::~CPrefsWindow() {
    StoreWindowState(this, m_pPreferences, kPrefsWindowState, false);
    // The pages are owned here, not by the tab widget.
    while (m_tabs->count() > 0)
        m_tabs->widget(0)->setParent(nullptr), m_tabs->removeTab(0);
}

IPrefsEnvironment& CPrefsWindow::Environment() { return m_pEnvironment ? *m_pEnvironment : m_defaultEnvironment; }

void CPrefsWindow::BuildBand(QWidget* band) {
    auto* grid = new QGridLayout(band);
    grid->setContentsMargins(10, 0, 0, 0);
    auto themed = [&](int id, const char* text, unsigned textId, int row, int column, int style) {
        auto* item = new CXPStyleButtonST(band);
        item->setText(ResourceQString(text, textId));
        item->setObjectName(QString::number(id));
        item->SetThemeHelper(m_theme.get());
        item->SetButtonStyle(style);
        grid->addWidget(item, row, column);
        return item;
    };
    auto check = [&](int id, const char* text, unsigned textId, int row, int column) {
        return themed(id, text, textId, row, column, CXPStyleButtonST::eCheckBox);
    };
    auto button = [&](int id, const char* text, unsigned textId, int row, int column) {
        return themed(id, text, textId, row, column, CXPStyleButtonST::ePushButton);
    };
    m_scannerOnlyBox = check(kScannerOnlyBox, "Scanner only", 46093, 0, 0);
    auto* languageLabel = new QLabel(ResourceQString("Language", 4100), band);
    languageLabel->setObjectName(QString::number(kLanguageLabel));
    grid->addWidget(languageLabel, 0, 1);
    // Its second entry is a separator line (the choice lists' marker), never shown as text.
    m_languageList = new CSeparatorComboBox(kComboSeparatorMarker, band);
    m_languageList->setObjectName(QString::number(kLanguageList));
    grid->addWidget(m_languageList, 0, 2);
    m_openInAppBox = check(kOpenInAppBox, "Open in application", 601, 1, 0);
    m_pathText = new CPathTextLabel(band);
    m_pathText->setObjectName(QString::number(kPathText));
    m_pathText->setFrameShape(QFrame::Panel);
    m_pathText->setFrameShadow(QFrame::Sunken);
    grid->addWidget(m_pathText, 1, 1, 1, 2);
    CXPStyleButtonST* select = button(kSelectButton, "Select...", 602, 1, 3);
    auto* unitsLabel = new QLabel(ResourceQString("Units", 45028), band);
    unitsLabel->setObjectName(QString::number(kUnitsLabel));
    grid->addWidget(unitsLabel, 2, 0);
    m_unitsList = new QComboBox(band);
    m_unitsList->setObjectName(QString::number(kUnitsList));
    m_unitsList->addItems({ResourceQString("Centimeters", 45025), ResourceQString("Inches", 45026), ResourceQString("Pixels", 45027)});
    grid->addWidget(m_unitsList, 2, 1);
    m_verticalBox = check(kVerticalBox, "Vertical main window", 41760, 2, 2);
    m_feedbackBox = check(kFeedbackBox, "Monitor feedback", 41705, 2, 3);
    m_autoApplyBox = check(kAutoApplyBox, "Auto apply after crop", 603, 3, 0);
    m_deletePrefsBox = check(kDeletePrefsBox, "Delete preferences at exit", 41929, 3, 1);
    CXPStyleButtonST* save = button(kSaveButton, "Save now", 45212, 3, 2);
    m_mailButton = button(kMailButton, "Mail preferences", 45211, 3, 3);
    // The menu appearance dialog exists only on Windows XP.
    if (IsWindowsXP()) {
        CXPStyleButtonST* menuColors = button(kMenuColorsButton, "Menu appearance...", 46099, 3, 4);
        connect(menuColors, &QAbstractButton::clicked, this, [this] { OnMenuColors(); });
        AddControlToolTip(menuColors, m_toolTip.get(), ResourceQString("hmm", 41951));
    }

    connect(m_scannerOnlyBox, &QAbstractButton::clicked, this, [this](bool on) {
        m_bScannerOnly = on;
        UpdateControlToolTip(m_scannerOnlyBox, m_toolTip.get(),
                             on ? ResourceQString("Vantrel is a scanner application only (small memory usage).", 46094)
                                : ResourceQString("Vantrel is a scanner and camera aware application (high memory usage).", 46095));
    });
    connect(m_languageList, qOverload<int>(&QComboBox::activated), this, [this](int entry) { OnLanguageSelected(entry); });
    connect(m_unitsList, qOverload<int>(&QComboBox::activated), this, [this](int entry) { m_nMeasureUnit = entry; });
    connect(m_openInAppBox, &QAbstractButton::clicked, this, [this](bool on) { m_bUseLink = on; });
    connect(m_autoApplyBox, &QAbstractButton::clicked, this, [this](bool on) { m_bAutoApply = on; });
    connect(m_verticalBox, &QAbstractButton::clicked, this, [this](bool on) { m_bVertical = on; });
    connect(m_feedbackBox, &QAbstractButton::clicked, this, [this](bool on) { OnMonitorFeedback(on); });
    connect(m_deletePrefsBox, &QAbstractButton::clicked, this, [this](bool on) {
        Environment().SetDeletePrefsFolderAtExit(on);
        if (on)
            Environment().WarnPrefsFolderDeletion();
    });
    connect(select, &QAbstractButton::clicked, this, [this] { OnSelectApplication(IsKeyHeld(eHeldKeyCtrl)); });
    connect(save, &QAbstractButton::clicked, this, [this] { OnSaveNow(); });
    connect(m_mailButton, &QAbstractButton::clicked, this, [this] { OnMailPreferences(); });
    AddControlToolTip(m_openInAppBox, m_toolTip.get(), ResourceQString("Open images in this application after scan/capturing", 41906));
    AddControlToolTip(m_unitsList, m_toolTip.get(), ResourceQString("Show crop in cm/inches/pixels", 41907));
    AddControlToolTip(m_autoApplyBox, m_toolTip.get(), ResourceQString("Automatic apply color corrections after cropping", 41909));
    AddControlToolTip(select, m_toolTip.get(), ResourceQString("Select hmm", 41908));
    AddControlToolTip(m_deletePrefsBox, m_toolTip.get(), ResourceQString("bla bla", 41926));
    AddControlToolTip(m_verticalBox, m_toolTip.get(),
                      ResourceQString("Show vertical on main window. Usefull on small monitors", 41910));
    AddControlToolTip(save, m_toolTip.get(), ResourceQString("bla bla", 45213));
    AddControlToolTip(m_mailButton, m_toolTip.get(), ResourceQString("bla bla", 45214));
    AddControlToolTip(m_feedbackBox, m_toolTip.get(),
                      ResourceQString("Use video feedback (instead re-calculate directly on current image)", 41911));
    // The sheet's small icon.
    const QPixmap icon = LoadResourceIcon(kSheetIconId);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
}

void CPrefsWindow::InitBand() {
    IPrefsEnvironment& environment = Environment();
    if (m_pPreferences) {
        m_bUseLink = m_pPreferences->GetUseLink();
        m_bAutoApply = m_pPreferences->GetAutoAuto();
        m_nMeasureUnit = m_pPreferences->GetMeasureUnit();
        m_bMonitorFeedback = m_pPreferences->GetUseMonitorFeedback();
        if (auto* pc = dynamic_cast<CPreferencesPC*>(m_pPreferences))
            m_bVertical = pc->GetVerticalMainWindow();
        const CFileSpec link = m_pPreferences->GetLinkToApp();
        std::error_code error;
        const std::string full = link.GetName().empty() ? std::string() : link.GetFullPath();
        m_linkedApp = !full.empty() && std::filesystem::is_regular_file(full, error) ? QString::fromStdString(full) : QString();
    }
    m_bScannerOnly = environment.IsScannerOnly();
    m_nLocaleChoice = environment.GetLocaleChoice();
    const bool feedback = m_pDevices && m_pDevices->HasMonitorFeedback();
    if (!feedback || !m_pDevices->IsMonitorFeedbackUsable())
        m_bMonitorFeedback = false;
    m_bExpert = IsKeyHeld(eHeldKeyAlt) || environment.GetDeletePrefsFolderAtExit();

    m_pathText->setText(m_linkedApp);
    m_scannerOnlyBox->setChecked(m_bScannerOnly);
    m_openInAppBox->setChecked(m_bUseLink);
    m_autoApplyBox->setChecked(m_bAutoApply);
    m_verticalBox->setChecked(m_bVertical);
    m_feedbackBox->setChecked(m_bMonitorFeedback);
    m_deletePrefsBox->setChecked(environment.GetDeletePrefsFolderAtExit());
    m_unitsList->setCurrentIndex(m_nMeasureUnit >= 0 && m_nMeasureUnit < 3 ? m_nMeasureUnit : 0);
    // The first tip of the scanner-only box has its own fallback wording; a click sets the other.
    UpdateControlToolTip(m_scannerOnlyBox, m_toolTip.get(),
                         m_bScannerOnly ? ResourceQString("Vantrel is a scanner application only (low memory usage).", 46094)
                                        : ResourceQString("Vantrel is a scanner and camera aware application (high memory usage).", 46095));

    m_languageList->addItem(ResourceQString("Locale...", 41956));
    m_languageList->addItem(QStringLiteral("<!-!>"));
    EnableComboEntry(m_languageList, 1, false);
    for (int i = 0; i < 7; ++i) {
        m_languageList->addItem(QString::fromStdU16String(GetLanguageDisplayName(MapToSupportedLanguage(kLanguageIds[i]))));
        EnableComboEntry(m_languageList, i + 2, environment.HasLanguageLibrary(kLanguageIds[i]));
    }
    m_nEnglishItem = 4;
    int entry = LanguageEntryOf(environment.GetLanguageId());
    if (!IsComboEntryEnabled(m_languageList, entry))
        entry = m_nEnglishItem;
    if (!IsComboEntryEnabled(m_languageList, entry)) {
        entry = 2;
        while (entry < m_languageList->count() && !IsComboEntryEnabled(m_languageList, entry))
            ++entry;
        if (entry >= m_languageList->count())
            entry = m_nEnglishItem;
    }
    m_languageList->setCurrentIndex(entry);
    m_nLanguageIndex = m_nLastLanguageEntry = entry;
    m_languageList->setEnabled(environment.HasMiscIni());

    m_feedbackBox->setVisible(feedback);
    m_feedbackBox->setEnabled(feedback);
    m_deletePrefsBox->setVisible(m_bExpert);
    m_deletePrefsBox->setEnabled(m_bExpert);
    m_mailButton->setVisible(m_bExpert);
    m_mailButton->setEnabled(m_bExpert);
}

void CPrefsWindow::OnLanguageSelected(int entry) {
    if (!IsComboEntryEnabled(m_languageList, entry) || entry <= 1) {
        m_languageList->setCurrentIndex(m_nLastLanguageEntry);
        if (entry == 0) {
            const int choice = RunLocaleDialog(m_nLocaleChoice);
            if (choice >= 0)
                m_nLocaleChoice = choice;
        }
        return;
    }
    m_nLanguageIndex = m_nLastLanguageEntry = entry;
}

int CPrefsWindow::RunLocaleDialog(int choice) {
    CSetLocaleDialog dialog(this, choice, static_cast<unsigned>(Environment().GetLanguageId()));
    return RunModalDialog(&dialog) == QDialog::Accepted ? dialog.GetChoice() : -1;
}

QString CPrefsWindow::AskForApplication() {
    // The program's open dialog; it starts in the folder of the last program chosen through
    // it. Programs carry no extension here, so every file is offered.
    const std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(
        QString(), true, QString(), OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
        QStringLiteral("Application (*)|*||"), this, kApplicationLocation, QString()));
    if (!dialog || RunModalDialog(dialog.get()) != 1)
        return {};
    return dialog->GetPathName();
}

void CPrefsWindow::OnSelectApplication(bool ctrlHeld) {
    if (ctrlHeld) {
        m_bUseLink = false;
        m_openInAppBox->setChecked(false);
        m_linkedApp.clear();
        m_pathText->clear();
        return;
    }
    const QString path = AskForApplication();
    if (path.isEmpty())
        return;
    m_linkedApp = QFileInfo(path).absoluteFilePath();
    m_pathText->setText(m_linkedApp);
}

void CPrefsWindow::OnMonitorFeedback(bool on) {
    m_bMonitorFeedback = on;
    if (!on)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool works = m_pDevices && m_pDevices->TestGammaRamp();
    QApplication::restoreOverrideCursor();
    if (works)
        return;
    AppMessageBox(LoadResourceText("Sorry direct monitor feedback does'nt seem to work properly with your video card.", 41810));
    m_bMonitorFeedback = false;
    m_feedbackBox->setChecked(false);
    m_feedbackBox->setEnabled(false);
}

void CPrefsWindow::OnSaveNow() {
    Environment().SavePreferences();
    AppMessageBox(u"Saving preferences done", MB_ICONWARNING);
}

void CPrefsWindow::OnMailPreferences() {
    IPrefsEnvironment& environment = Environment();
    environment.SavePreferences();
    const std::string user = environment.GetUserName();
    if (user.empty())
        return;
    MapiMailMessage message;
    message.m_to.push_back(Utf8StringToWide(environment.GetSupportAddress()));
    message.m_subject = u"Vantrel PC preferences send by " + Utf8StringToWide(user);
    const std::string links = environment.GetUserLinksIniPath();
    std::error_code error;
    if (!links.empty() && std::filesystem::is_regular_file(links, error)) {
        message.m_attachPaths.push_back(Utf8StringToWide(links));
        message.m_attachNames.push_back(u"UserLinks.ini");
    }
    // The preferences file sits beside the links file; it goes also when that one is missing.
    const std::size_t at = links.rfind("UserLinks.ini");
    if (m_pPreferences && at != std::string::npos) {
        std::string prefs = links;
        prefs.replace(at, 13, "Pref.xml");
        if (std::filesystem::is_regular_file(prefs, error)) {
            message.m_attachPaths.push_back(Utf8StringToWide(prefs));
            message.m_attachNames.push_back(u"Pref.xml");
        }
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int result = environment.SendMail(message);
    QApplication::restoreOverrideCursor();
    if (result < 0)
        return; // no mail program: nothing is said, as without a mail system
    raise();
    if (result == 0)
        AppMessageBox(u"Sending preferences succeeded!", MB_ICONWARNING);
    else
        AppMessageBox(u"Sending preferences failed!", MB_ICONERROR);
}

QString CPrefsWindow::GetShownPathText() const {
    return ElidePathText(m_pathText->text(), m_pathText->fontMetrics(), m_pathText->contentsRect().width());
}

QString CPrefsWindow::GetPathToolTip() const {
    const int width = m_pathText->fontMetrics().horizontalAdvance(m_linkedApp);
    return !m_linkedApp.isEmpty() && width >= m_pathText->contentsRect().width() ? m_linkedApp : QString();
}

bool CPrefsWindow::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType()) {
        const auto* message = static_cast<CWindowMessageEvent*>(event);
        auto* display = message->m_message == kWmNotify ? reinterpret_cast<CPPToolTipDisplay*>(message->m_lParam) : nullptr;
        if (display && display->hdr.m_nCode == kPPToolTipDisplayCode && display->ti && display->ti->m_hWnd == m_pathText) {
            // The whole path at the text's top left corner when it does not fit; else no tip.
            display->ti->m_sTooltip = GetPathToolTip();
            if (!display->ti->m_sTooltip.isEmpty() && display->pt)
                *display->pt = m_pathText->mapToGlobal(QPoint(0, 0));
            return true;
        }
    }
    return QDialog::event(event);
}

void CPrefsWindow::RememberActivePage() {
    QWidget* active = m_tabs->currentWidget();
    const bool transient = (m_bScanDebugPage && active == m_scanDebugPage->GetWidget()) ||
                           (m_bCamDebugPage && active == m_camDebugPage->GetWidget()) ||
                           (m_bMiscToolsPage && active == m_miscToolsPage->GetWidget()) ||
                           (m_bLocalServerPage && active == m_localServerPage->GetWidget());
    m_nRememberedPage = transient ? 0 : m_tabs->currentIndex();
}

void CPrefsWindow::ForEachShownOtherPage(const std::function<void(IPrefsPage&)>& action) {
    const std::pair<bool, IPrefsPage*> pages[] = {{m_bScanDebugPage, m_scanDebugPage.get()},
                                                  {m_bCamDebugPage, m_camDebugPage.get()},
                                                  {m_bMiscToolsPage, m_miscToolsPage.get()},
                                                  {m_bLocalServerPage, m_localServerPage.get()}};
    for (const auto& [shown, page] : pages)
        if (shown && page)
            action(*page);
}

void CPrefsWindow::SetMenuColorRunner(std::function<void(QWidget*)> runner) { MenuColorRunner() = std::move(runner); }

void CPrefsWindow::OnMenuColors() {
    if (MenuColorRunner())
        MenuColorRunner()(this);
    // The lists on show draw their entries in the menu colours just chosen.
    RedrawThemedComboBoxes();
}

void CPrefsWindow::done(int result) {
    if (result == QDialog::Accepted) {
        bool valid = true;
        ForEachShownOtherPage([&valid](IPrefsPage& page) { valid = valid && page.OnKillActive(); });
        if (!valid)
            return;
    }
    RememberActivePage();
    QDialog::done(result);
}

int CPrefsWindow::RunSheet() { return RunModalDialog(this); }

bool CPrefsWindow::RunModalAndApply() {
    bool ok = false;
    try {
        m_nRememberedPage = gRememberedPrefsPage;
        m_debugRefresh = 0;
        m_bLensCorrectionChanged = m_bLensCorrectionOn = false;
        m_scanPage->LoadFromPreferences();
        m_scanPage->DoDataExchange(false);
        if (m_bCamPage) {
            m_camPage->LoadFromPreferences();
            m_camPage->InitDialog();
        }
        m_scanRuvoPage->LoadFromPreferences(m_pPreferences);
        const int pages = m_tabs->count();
        m_tabs->setCurrentIndex(m_nRememberedPage >= 0 && m_nRememberedPage < pages ? m_nRememberedPage : pages - 1);
        if (RunSheet() != QDialog::Accepted) {
            ForEachShownOtherPage([](IPrefsPage& page) { page.OnCancel(); });
            m_outputProfilesPage->OnCancel();
            gRememberedPrefsPage = m_nRememberedPage;
            return false;
        }
        ok = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct CRestoreCursor {
            ~CRestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restoreCursor;
        bool changed = false;
        // The scanner page is stored also while a camera is current; the scanner takes the
        // values when it is current again.
        changed = m_scanPage->ApplyToPreferences() || changed;
        if (m_bCamPage) {
            changed = m_camPage->ApplyToPreferences() || changed;
            if (changed) {
                m_bLensCorrectionChanged = m_camPage->IsLensCorrectionChanged();
                m_bLensCorrectionOn = m_camPage->m_bLensCorrection;
            }
        }
        changed = m_scanRuvoPage->ApplyToPreferences(m_pPreferences) || changed;
        IPrefsEnvironment& environment = Environment();
        CPreferencesPC* pc = dynamic_cast<CPreferencesPC*>(m_pPreferences);
        if (m_pPreferences) {
            changed = changed || m_bUseLink != m_pPreferences->GetUseLink() || m_bAutoApply != m_pPreferences->GetAutoAuto() ||
                      m_bScannerOnly != environment.IsScannerOnly() ||
                      m_bMonitorFeedback != m_pPreferences->GetUseMonitorFeedback() ||
                      (pc && m_bVertical != pc->GetVerticalMainWindow()) || m_nMeasureUnit != m_pPreferences->GetMeasureUnit();
            environment.SetScannerOnly(m_bScannerOnly);
            m_pPreferences->SetUseLink(m_bUseLink);
            m_pPreferences->SetAutoAuto(m_bAutoApply);
            m_pPreferences->SetUseMonitorFeedback(m_bMonitorFeedback);
            if (pc)
                pc->SetVerticalMainWindow(m_bVertical);
            m_pPreferences->SetMeasureUnit(m_nMeasureUnit);

            CFileSpec link;
            std::error_code error;
            const std::string path = m_linkedApp.toStdString();
            if (!path.empty() && std::filesystem::is_regular_file(path, error)) {
                const std::filesystem::path file(path);
                link.SetPath(file.parent_path().string());
                link.SetName(file.filename().string());
            }
            const CFileSpec stored = m_pPreferences->GetLinkToApp();
            const QString oldPath = stored.GetName().empty() ? QString() : QString::fromStdString(stored.GetFullPath());
            const QString newPath = link.GetName().empty() ? QString() : QString::fromStdString(link.GetFullPath());
            if (oldPath.toLower() != newPath.toLower())
                changed = true;
            m_pPreferences->SetLinkToApp(link);
        }
        if (m_pDevices)
            m_pDevices->ApplyPreferences();
        ForEachShownOtherPage([](IPrefsPage& page) { page.OnOK(); });
        m_bChanged = false;
        m_outputProfilesPage->OnOK();
        if (m_bChanged)
            changed = true;
        if (m_bScanDebugPage && m_scanDebugPage->GetRefreshRequest())
            m_debugRefresh = m_scanDebugPage->GetRefreshRequest();
        if (m_bCamDebugPage && m_camDebugPage->GetRefreshRequest())
            m_debugRefresh = m_camDebugPage->GetRefreshRequest();
        if (m_debugRefresh)
            changed = true;
        if (LanguageIdOfIndex(m_nLanguageIndex) != environment.GetLanguageId() ||
            m_nLocaleChoice != environment.GetLocaleChoice())
            changed = true;
        m_bChanged = changed;
        gRememberedPrefsPage = m_nRememberedPage;
    } catch (...) {
        return ok;
    }
    return true;
}
