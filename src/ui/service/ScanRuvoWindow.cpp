#include "ui/service/ScanRuvoWindow.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/IniFile.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "film/FrameManager.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/Preferences.h"
#include "settings/PreferencesPC.h"
#include "settings/Progress.h"
#include "settings/ScanRuvoPreferences.h"
#include "settings/SetupListHandler.h"
#include "tasks/LocationManager.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr const char* kRuvoSection = "RuvoScan40";
constexpr const char* kFeederKey = "DisclosureFeeder";
constexpr const char* kRollFilmKey = "DisclosureRollFilm";
constexpr int kControlRowHeight = 24;
constexpr std::uint8_t kMoveBackward = 0;
constexpr std::uint8_t kMoveForward = 1;
constexpr std::uint8_t kMoveStop = 2;
constexpr int kFeederGroup = 0;
constexpr int kRollFilmGroup = 1;
constexpr int kButtonsGroup = 2;
// The holder byte of a frame taken as it is (no aperture of a holder): a run without frame
// recognition gives it to the description, so the sizes shown are measured with it too.
constexpr std::uint8_t kFrameAsIs = 255;
// Set while the job-folder chooser runs: activation then refreshes nothing.
bool g_chooserOpen = false;
constexpr unsigned kWmCommandMessage = 0x0111;
constexpr int kDeferredIds[] = {CScanRuvoWindow::kLastSlot, CScanRuvoWindow::kPercent, CScanRuvoWindow::kMaxSize,
                                CScanRuvoWindow::kWidth,    CScanRuvoWindow::kHeight,  CScanRuvoWindow::kOutputPPI,
                                CScanRuvoWindow::kFirstSlot, CScanRuvoWindow::kJobName, CScanRuvoWindow::kFileName,
                                CScanRuvoWindow::kBleed};

std::uint32_t RuvoCode(const char (&code)[5]) {
    return MakeControlCode(code[0], code[1], code[2], code[3]);
}

bool IsDeferredId(int id) {
    return std::find(std::begin(kDeferredIds), std::end(kDeferredIds), id) != std::end(kDeferredIds);
}

double ParseNumber(QString text) {
    text = text.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Qt reads "nan" and "inf" too: a NaN would pass every range check of the fields.
    return ok && std::isfinite(value) ? value : 0.0;
}

// The stored value of a "RuvoScan40" key: only the digit 1 counts as open.
bool ReadDisclosureKey(OzkIniFile& ini, const char* key) {
    return ini.GetString(kRuvoSection, key, "0") == "1";
}

} // namespace

// ---------------------------------------------------------------------------------------
// CRepeatMoveButton

CRepeatMoveButton::CRepeatMoveButton(int id, QWidget* parent) : QToolButton(parent) {
    SetDlgItemId(this, id);
    setCheckable(false);
    // QAbstractButton reports press and release for the mouse and for the space key alike.
    connect(this, &QToolButton::pressed, this, [this] { OnPressed(); });
    connect(this, &QToolButton::released, this, [this] { OnReleased(); });
}

void CRepeatMoveButton::SetActions(std::function<void()> start, std::function<void()> stop) {
    m_start = std::move(start);
    m_stop = std::move(stop);
}

void CRepeatMoveButton::OnPressed() {
    m_pressed = true;
    if (m_start)
        m_start();
}

void CRepeatMoveButton::OnReleased() {
    m_pressed = false;
    setDown(false);
    if (m_stop)
        m_stop();
}

// ---------------------------------------------------------------------------------------
// Construction and controls

CScanRuvoWindow::CScanRuvoWindow(CImageData* owner, QWidget* parent)
    : CDisclosureWindow<CToolWindow>(parent), m_owner(owner) {
    setWindowTitle(QStringLiteral("RUVO Scan"));
    SetPreferences(GetAppPreferences());
    m_fields = {{kMaxSize, 0, 1, 9999, 1000}, {kPercent, 0, 1, 100, 100},     {kBleed, 1, -3.0, 3.0, 0},
                {kWidth, 2, 0, 10000000, 0},  {kHeight, 2, 0, 10000000, 0}, {kOutputPPI, 0, 1, 9999, 0}};
    m_pendingTimer.setInterval(kPendingDelayMs);
    m_pendingTimer.setSingleShot(false);
    connect(&m_pendingTimer, &QTimer::timeout, this, [this] { OnPendingTimer(); });
    BuildControls();
    SetOwner(this);
    FillMap();
}

CScanRuvoWindow::~CScanRuvoWindow() {
    m_pendingTimer.stop();
    m_pending.clear();
    SaveDisclosureState();
    // The manager refers to the groups this window owns.
    m_pDisclosureManager.reset();
}

void CScanRuvoWindow::BuildControls() {
    int y = 4;
    auto place = [this](QWidget* w, int id, int x, int& row, int width, bool nextRow) {
        if (id != 0)
            SetDlgItemId(w, id);
        w->setGeometry(x, row, width, kControlRowHeight - 4);
        m_controls.push_back(w);
        if (nextRow)
            row += kControlRowHeight;
    };
    auto label = [this](const QString& text) { return new QLabel(text, this); };
    auto check = [this](const QString& text) { return new QCheckBox(text, this); };
    auto combo = [this] { return new CThemeComboBox(kComboSeparatorMarker, this); };
    auto number = [this] { return new CEditUpDownArrow(this); };

    // The captions' column is as wide as its longest text, the location caption's two texts
    // and the setup caption's two among them, so that none is cut off.
    const QStringList captions = {LocationCaption(true),  LocationCaption(false),       QStringLiteral("Job folder name"),
                                  QStringLiteral("File name"),     QStringLiteral("Film type"),
                                  QStringLiteral("Positive Setup"), QStringLiteral("Negative Setup"),
                                  QStringLiteral("Frame format"),  QStringLiteral("Cropping"),
                                  QStringLiteral("Crop bleed"),    QStringLiteral("Resolution"),
                                  QStringLiteral("File size"),     QStringLiteral("Output resolution"),
                                  QStringLiteral("First slot")};
    int captionWidth = 80;
    for (const QString& text : captions)
        captionWidth = std::max(captionWidth, fontMetrics().horizontalAdvance(text) + 8);
    const int x = 4 + captionWidth + 4;
    const int fieldWidth = 220;
    // A caption that names the field in its row (what a screen reader reads of the field).
    auto caption = [&](const QString& text, int id, QWidget* field) {
        QLabel* shown = label(text);
        place(shown, id, 4, y, captionWidth, false);
        shown->setBuddy(field);
        return shown;
    };

    QWidget* location = combo();
    caption(LocationCaption(false), kLocationCaption, location);
    place(location, kLocation, x, y, fieldWidth, true);
    place(check(QStringLiteral("Create job folder")), kUseJobFolder, 4, y, x + fieldWidth - 4, true);
    QWidget* jobName = new QLineEdit(this);
    caption(QStringLiteral("Job folder name"), 0, jobName);
    place(jobName, kJobName, x, y, fieldWidth, true);
    QWidget* fileName = new QLineEdit(this);
    caption(QStringLiteral("File name"), 0, fileName);
    place(fileName, kFileName, x, y, fieldWidth, true);
    QWidget* filmType = combo();
    caption(QStringLiteral("Film type"), 0, filmType);
    place(filmType, kFilmType, x, y, fieldWidth, true);
    QWidget* setup1 = combo();
    caption(QStringLiteral("Setup"), kSetupCaption1, setup1);
    place(setup1, kSetup1, x, y, fieldWidth, true);
    QWidget* setup2 = combo();
    caption(QStringLiteral("Negative Setup"), kSetupCaption2, setup2);
    place(setup2, kSetup2, x, y, fieldWidth, true);
    QWidget* frame = combo();
    caption(QStringLiteral("Frame format"), 0, frame);
    place(frame, kFrameFormat, x, y, fieldWidth, true);
    QWidget* cropping = combo();
    caption(QStringLiteral("Cropping"), 0, cropping);
    place(cropping, kCrop, x, y, fieldWidth, true);
    QWidget* bleed = number();
    caption(QStringLiteral("Crop bleed"), kBleedCaption, bleed);
    place(bleed, kBleed, x, y, 70, false);
    place(label(QStringLiteral("mm")), kBleedUnit, x + 76, y, 40, true);
    place(check(QStringLiteral("Auto levels")), kAutoLevels, 4, y, captionWidth + 60, false);
    place(check(QStringLiteral("Save TIFF")), kSaveFinal, x + 76, y, 150, true);
    QWidget* percent = number();
    caption(QStringLiteral("Resolution"), 0, percent);
    place(percent, kPercent, x, y, 70, false);
    place(label(QStringLiteral("%")), 0, x + 76, y, 40, true);
    QWidget* size = number();
    caption(QStringLiteral("File size"), 0, size);
    place(size, kMaxSize, x, y, 70, false);
    place(label(QStringLiteral("MB")), 0, x + 76, y, 40, true);
    place(check(QStringLiteral("Format")), kUseFormat, 4, y, captionWidth, false);
    place(number(), kWidth, x, y, 70, false);
    place(label(QStringLiteral("\u00d7")), 0, x + 72, y, 12, false);
    place(number(), kHeight, x + 86, y, 70, false);
    place(label(QStringLiteral("cm")), kUnit, x + 162, y, 50, true);
    QWidget* output = number();
    caption(QStringLiteral("Output resolution"), 0, output);
    place(output, kOutputPPI, x, y, 70, false);
    place(label(QStringLiteral("ppi")), 0, x + 76, y, 40, true);

    place(new CDisclosureButton(this), kFeederDisclosure, 4, y, 16, false);
    place(check(QStringLiteral("Array")), kArray, 24, y, 200, true);
    QWidget* firstSlot = new QLineEdit(this);
    caption(QStringLiteral("First slot"), kFirstSlotCaption, firstSlot);
    place(firstSlot, kFirstSlot, x, y, 40, false);
    // Each slot field has an up-down control whose steps write the field.
    auto slotSpin = [&](QWidget* field, int id, int at) {
        auto* spin = new CNotifySpinButtonCtrl(this);
        spin->SetRange32(1, 10);
        spin->SetStepHandler([field](int position) {
            if (auto* edit = qobject_cast<QLineEdit*>(field))
                edit->setText(QString::number(position));
        });
        place(spin, id, at, y, 16, false);
    };
    slotSpin(firstSlot, kFirstSlotSpin, x + 40);
    QWidget* lastSlot = new QLineEdit(this);
    QLabel* lastCaption = label(QStringLiteral("Last slot"));
    place(lastCaption, kLastSlotCaption, x + 60, y, 70, false);
    lastCaption->setBuddy(lastSlot);
    place(lastSlot, kLastSlot, x + 134, y, 40, false);
    slotSpin(lastSlot, kLastSlotSpin, x + 174);
    y += kControlRowHeight;
    place(new QPushButton(QStringLiteral("Maintenance"), this), kMaintenance, x, y, 120, true);

    place(new CDisclosureButton(this), kRollDisclosure, 4, y, 16, false);
    place(check(QStringLiteral("Roll film")), kRollCheck, 24, y, 200, true);
    m_rewind = new CRepeatMoveButton(kRewind, this);
    place(m_rewind, kRewind, 4, y, 30, false);
    place(new QPushButton(this), kRewindFrame, 40, y, 30, false);
    place(new QPushButton(this), kRewindStep, 76, y, 30, false);
    place(new QPushButton(this), kForwardStep, 112, y, 30, false);
    place(new QPushButton(this), kForwardFrame, 148, y, 30, false);
    m_forward = new CRepeatMoveButton(kForward, this);
    place(m_forward, kForward, 184, y, 30, true);

    place(new CDisclosureButton(this), 1005, 4, y, 16, false);
    place(check(QStringLiteral("Manual")), kManual, 24, y, 80, false);
    place(new QPushButton(QStringLiteral("Calibrate"), this), kCalibrate, 110, y, 70, false);
    place(new QPushButton(QStringLiteral("Preview"), this), kPreview, 184, y, 70, false);
    place(new QPushButton(QStringLiteral("Scan"), this), kSingle, 258, y, 50, true);
    place(new QPushButton(QStringLiteral("Make RUVO scan"), this), kScan, x, y, 150, true);
    resize(std::max(320, x + fieldWidth + 8), y + 8);

    SetupToolTips();
    m_rewind->SetActions([this] { StartTransport(false); }, [this] { StopTransport(); });
    m_forward->SetActions([this] { StartTransport(true); }, [this] { StopTransport(); });

    for (const SNumberField& field : m_fields) {
        CEditUpDownArrow* edit = NumberEdit(field.m_id);
        edit->SetDecimals(field.m_decimals);
        // The window checks ranges itself; the edit keeps whatever is typed.
        edit->SetRange(-100000000, 100000000);
    }
    for (int id : kDeferredIds) {
        auto* edit = qobject_cast<QLineEdit*>(Control(id));
        if (edit == nullptr)
            continue;
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, [this, id] { OnFieldChanged(id); });
    }

    auto onClick = [this](int id, std::function<void()> action) {
        auto* button = qobject_cast<QAbstractButton*>(Control(id));
        connect(button, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
            ButtonPrologue();
            action();
        });
    };
    onClick(kRewindStep, [this] { StepFilm(-kSmallStep); });
    onClick(kForwardStep, [this] { StepFilm(kSmallStep); });
    onClick(kRewindFrame, [this] { MoveOneFrame(false); });
    onClick(kForwardFrame, [this] { MoveOneFrame(true); });
    onClick(kUseFormat, [this] { OnUseFormatClicked(); });
    onClick(kArray, [this] { OnArrayClicked(); });
    onClick(kAutoLevels, [this] {
        if (m_prefs != nullptr)
            m_prefs->SetAutoLevels(Check(kAutoLevels)->isChecked());
    });
    onClick(kSaveFinal, [this] {
        if (m_prefs != nullptr)
            m_prefs->SetSaveFinal(Check(kSaveFinal)->isChecked());
    });
    onClick(kUseJobFolder, [this] { OnUseJobFolderClicked(); });
    onClick(kScan, [this] { RunScan(false); });
    onClick(kSingle, [this] { RunScan(true); });
    onClick(kManual, [this] { UpdateManualButtons(); });
    onClick(kPreview, [this] { RunManualPreview(); });
    onClick(kCalibrate, [this] { CalibrateForSettings(); });
    onClick(kMaintenance, [this] { OpenFeederMaintenance(); });
    connect(Combo(kLocation), &QComboBox::activated, this, [this] { OnLocationChanged(); });
    connect(Combo(kSetup1), &QComboBox::activated, this, [this] { StoreSetupChoice(kSetup1); });
    connect(Combo(kSetup2), &QComboBox::activated, this, [this] { StoreSetupChoice(kSetup2); });
    connect(Combo(kFrameFormat), &QComboBox::activated, this, [this] { OnFrameFormatChanged(); });
    connect(Combo(kCrop), &QComboBox::activated, this, [this] { OnCropChanged(); });
    connect(Combo(kFilmType), &QComboBox::activated, this, [this] { OnFilmTypeChanged(); });

    CThemeComboBox* film = Combo(kFilmType);
    for (const char* text : {"Positive", "Negative", "Negative (colour)", "Black and white", "Slide"})
        film->AddItem(QString::fromUtf8(text));
    CThemeComboBox* crop = Combo(kCrop);
    crop->AddItem(QStringLiteral("Frame"));
    crop->AddItem(kComboSeparatorMarker);
    crop->AddItem(QStringLiteral("Preview crop"));
    crop->AddItem(QStringLiteral("Whole frame width"));
    crop->SetCurSel(0);
}

void CScanRuvoWindow::FillMap() {
    static const std::pair<const char*, int> kCodes[] = {
        {"lot1", kLocationCaption}, {"loc1", kLocation},   {"ujob", kUseJobFolder}, {"jobn", kJobName},
        {"picn", kFileName},        {"ftyp", kFilmType},   {"sut1", kSetupCaption1}, {"sut2", kSetupCaption2},
        {"sup1", kSetup1},          {"sup2", kSetup2},     {"pfrm", kFrameFormat},  {"crop", kCrop},
        {"bles", kBleed},           {"blea", kBleedSpin},  {"blet", kBleedCaption}, {"bleu", kBleedUnit},
        {"auau", kAutoLevels},      {"fina", kSaveFinal},
        {"rurs", kPercent},         {"maxs", kMaxSize},    {"form", kUseFormat},    {"widt", kWidth},
        {"heig", kHeight},          {"oppi", kOutputPPI},  {"uni1", kUnit},         {"dis0", kFeederDisclosure},
        {"hdi0", kArray},           {"fpos", kFirstSlot},  {"fpoa", kFirstSlotSpin}, {"fpot", kFirstSlotCaption},
        {"tpos", kLastSlot},        {"tpoa", kLastSlotSpin}, {"tpot", kLastSlotCaption}, {"main", kMaintenance},
        {"dis1", kRollDisclosure},  {"hdi1", kRollCheck},  {"bak3", kRewind},       {"bak2", kRewindFrame},
        {"bak1", kRewindStep},      {"fwd1", kForwardStep}, {"fwd2", kForwardFrame}, {"fwd3", kForward},
        {"manu", kManual},          {"wcal", kCalibrate},  {"prev", kPreview},      {"sing", kSingle},
        {"scan", kScan}};
    for (const auto& [code, id] : kCodes) {
        const char text[5] = {code[0], code[1], code[2], code[3], 0};
        MapCode(RuvoCode(text), id);
    }
}

QString CScanRuvoWindow::LocationCaption(bool useJobFolder) {
    const char* english = useJobFolder ? "Job folders in" : "Save in";
    if (CMessageFactory* catalogue = GetMessageFactory())
        if (const std::u16string text = catalogue->GetMessageW(13, useJobFolder ? 3 : 4); !text.empty())
            return QString::fromStdU16String(text);
    return QString::fromUtf8(english);
}

void CScanRuvoWindow::SetupToolTips() {
    static const struct {
        int id;
        const char* text;
        unsigned number;
    } kTips[] = {
        {kLocation, "Destination for the RUVO files", 36000},
        {kUseJobFolder, "Create new job folder for RUVO files", 36012},
        {kJobName, "Name template for job folders", 36014},
        {kFileName, "Name template for RUVO files", 36015},
        {kFilmType, "Film type", 36001},
        {kSetup1, "Embedded default setup", 36002},
        {kSetup2, "Embedded default setup", 36003},
        {kFrameFormat, "Frame format", 36004},
        {kCrop, "Cropping method", 36005},
        {kBleed, "Enlarge or shrink crop", 36016},
        {kAutoLevels, "Auto adjust shadow and highlight", 36007},
        {kSaveFinal, "Save TIFF picture from Ruvo file", 36011},
        {kPercent, "Scanning resolution measured in % of the maimimum resolution of the frame", 36017},
        {kMaxSize, "Approximate size of RUVO file", 36018},
        {kUseFormat, "Format of crop. Scan resolution and file size set accordingly.", 36013},
        {kWidth, "Cropped width", 36019},
        {kHeight, "Cropped height", 36020},
        {kOutputPPI, "Output resolution", 36021},
        {kArray, "Scan an array of feeder slots - if unchecked only slot is used.", 36008},
        {kFirstSlot, "First slot to use", 36009},
        {kLastSlot, "Last slot to use", 36010},
        {kRewind, "Rewind", 36022},
        {kRewindFrame, "Rewind one frame", 36023},
        {kRewindStep, "Rewind 0.5 mm", 36024},
        {kForwardStep, "Spool forward 0.5 mm", 36027},
        {kForwardFrame, "Spool forward one frame", 36026},
        {kForward, "Spool forward", 36025},
        {kScan, "Make RUVO scan", 36006},
    };
    for (const auto& tip : kTips)
        if (QWidget* control = Control(tip.id))
            GetToolTip().AddTool(control, QString::fromStdU16String(LoadResourceText(tip.text, tip.number)));
    // The transport buttons show their direction and step as pictures.
    static const std::pair<int, int> kIcons[] = {{kRewind, 2063},      {kRewindFrame, 552},  {kRewindStep, 2062},
                                                 {kForwardStep, 2064}, {kForwardFrame, 554}, {kForward, 2065}};
    for (const auto& [id, icon] : kIcons)
        if (auto* button = qobject_cast<QAbstractButton*>(Control(id)))
            button->setIcon(QIcon(LoadResourceIcon(icon)));
    // The bare arrows of the two sections are named by what they open.
    Control(kFeederDisclosure)->setAccessibleName(QString::fromStdU16String(LoadResourceText("Feeder", 0)));
    Control(kRollDisclosure)->setAccessibleName(QString::fromStdU16String(LoadResourceText("Roll film", 0)));
}

void CScanRuvoWindow::SubclassControls() {
    if (QWidget* buttons = Control(1005)) {
        buttons->setEnabled(false);
        buttons->hide();
    }
}

std::unique_ptr<CDisclosureManager> CScanRuvoWindow::CreateDisclosureManager() {
    auto manager = std::make_unique<CDisclosureManager>();
    m_groups.clear();
    for (int i = 0; i < 3; ++i)
        m_groups.push_back(std::make_unique<CDisclosureGroup>());
    manager->AddGroup(m_groups[0].get(), this, {kFeederDisclosure, kArray}, QStringLiteral("Feeder"));
    manager->AddGroup(m_groups[1].get(), this, {kRollDisclosure, kRollCheck}, QStringLiteral("Rollfilm"));
    manager->AddGroup(m_groups[2].get(), this, {1005}, QStringLiteral("Buttons"));
    return manager;
}

QWidget* CScanRuvoWindow::Control(int id) const {
    return ::GetDlgItem(this, id);
}

CEditUpDownArrow* CScanRuvoWindow::NumberEdit(int id) const {
    return dynamic_cast<CEditUpDownArrow*>(Control(id));
}

QCheckBox* CScanRuvoWindow::Check(int id) const {
    return qobject_cast<QCheckBox*>(Control(id));
}

CThemeComboBox* CScanRuvoWindow::Combo(int id) const {
    return dynamic_cast<CThemeComboBox*>(Control(id));
}

CScannerSCSI* CScanRuvoWindow::GetScanner() const {
    if (m_scannerOverride != nullptr)
        return m_scannerOverride;
    return m_owner != nullptr ? dynamic_cast<CScannerSCSI*>(m_owner->GetDeviceScanner()) : nullptr;
}

bool CScanRuvoWindow::HasOpenScanner() const {
    CScannerSCSI* scanner = GetScanner();
    return scanner != nullptr && scanner->IsConnected();
}

void CScanRuvoWindow::ShowScanRuvoWindow(bool refresh) {
    setEnabled(true);
    // Shown again where the user left it: a plain show would centre the dialog anew.
    Show(isMinimized() ? kSwRestore : kSwShow);
    if (refresh)
        Refresh();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------------------
// Refresh

void CScanRuvoWindow::SetPreferences(CPreferences* preferences) {
    m_programPreferences = preferences;
    m_autoCopy.reset();
    if (preferences != nullptr && preferences->GetAutoScanRuvoPreferences() != nullptr) {
        m_autoCopy = std::make_unique<CScanRuvoPreferences>();
        m_autoCopy->SetDefaults();
        CopyScanRuvoPreferences(preferences->GetAutoScanRuvoPreferences(), m_autoCopy.get());
    }
}

bool CScanRuvoWindow::OnInitDialog() {
    const bool result = CDisclosureWindow<CToolWindow>::OnInitDialog();
    Refresh();
    return result;
}

void CScanRuvoWindow::BindPreferences() {
    m_prefs = nullptr;
    if (m_programPreferences == nullptr)
        return;
    m_prefs = m_programPreferences->GetLiveScanRuvoPreferences();
    if (m_prefs != nullptr)
        m_programPreferences->SelectScanRuvoPreferences(0);
}

void CScanRuvoWindow::Refresh() {
    if (!HasOpenScanner())
        return;
    BindPreferences();
    if (m_prefs == nullptr)
        return;
    m_initialised = false;
    m_settingValues = true;
    // The bleed's arrows step a tenth of a millimetre.
    NumberEdit(kBleed)->SetStep(0.1);
    CScannerSCSI* scanner = GetScanner();
    if (m_owner != nullptr && m_owner->GetDescription() != nullptr)
        m_frameId = static_cast<std::int32_t>(m_owner->GetDescription()->m_frame);
    CFrameManager* frames = GetFrameManager();
    if (frames != nullptr && m_frameId <= 0)
        m_frameId = frames->GetDefaultFrameID();

    qobject_cast<QLineEdit*>(Control(kJobName))->setText(QString::fromStdU16String(m_prefs->GetJobNameW()));
    qobject_cast<QLineEdit*>(Control(kFileName))->setText(QString::fromStdU16String(m_prefs->GetFileNameW()));
    Check(kSaveFinal)->setChecked(m_prefs->GetSaveFinal());
    Check(kAutoLevels)->setChecked(m_prefs->GetAutoLevels());
    Check(kUseFormat)->setChecked(m_prefs->GetUseFormat());
    Check(kUseJobFolder)->setChecked(m_prefs->GetUseJobFolder());
    ApplyJobFolderOption();

    m_modelKind = scanner->GetModel();
    m_modelClass = static_cast<int>(GetScannerModelRow(m_modelKind).generation);
    m_feederType = scanner->GetFeederType();
    m_slotCount = FeederSlotCount(m_feederType, true);

    const bool filmItemZero = m_modelClass == 2 && m_modelKind != kRollFilmModelKind;
    Combo(kFilmType)->SetItemEnabled(0, filmItemZero);
    if (!filmItemZero && m_prefs->GetFilmTypeOption() == 0)
        m_prefs->SetFilmTypeOption(1);
    Combo(kFilmType)->SetCurSel(FilmTypeItemOfOption(m_prefs->GetFilmTypeOption()));
    OnFilmTypeChanged();

    // The preview crop is offered only while the view shows its crop frame and the frame is
    // usable with the scanner (no open file), never on the roll-film model.
    IPreviewWindowLink* preview = PreviewLink();
    ICaptureFlowLink* flow = preview != nullptr ? preview->GetCaptureFlow() : nullptr;
    const bool viewCrop = preview != nullptr && preview->IsViewCropSet();
    const bool frameUsable =
        frames != nullptr && frames->IsFrameAvailable(m_frameId) && !(flow != nullptr && flow->HasCurrentFile());
    Combo(kCrop)->SetItemEnabled(2, viewCrop && frameUsable && m_modelKind != kRollFilmModelKind);
    if (m_prefs->GetCropOption() == 1 && !(viewCrop && frameUsable))
        m_prefs->SetCropOption(0);
    const int cropOption = m_prefs->GetCropOption();
    Combo(kCrop)->SetCurSel(cropOption == 2 ? 3 : (cropOption == 1 ? 2 : 0));
    UpdateBleedControls(cropOption != 2);

    ShowField(kPercent, std::clamp<int>(m_prefs->GetPPIResize(), 1, 100));
    ShowField(kMaxSize, std::clamp<int>(m_prefs->GetMaxSize(), 1, 9999));

    if (!m_firstRefreshDone)
        RestoreDisclosureState();
    SetSlotSpinRange(kFirstSlotSpin, 1, 10);
    SetSlotSpinRange(kLastSlotSpin, 1, 10);
    if (m_feederType != 0) {
        m_currentSlot = std::max(1, scanner->GetMotorPosition(kFeederMotor, 1));
        const SSlotRange range = ComputeSlotRange(m_prefs->GetFeederFromPosition(), m_prefs->GetFeederToPosition(),
                                                  m_slotCount);
        m_prefs->SetFeederFromPosition(static_cast<std::uint8_t>(range.m_first));
        m_prefs->SetFeederToPosition(static_cast<std::uint8_t>(range.m_last == m_slotCount ? 0 : range.m_last));
        Check(kArray)->setChecked(!m_prefs->GetFeederStickToCurrentPosition());
    } else {
        Check(kArray)->setChecked(false);
    }
    if (m_pDisclosureManager)
        m_pDisclosureManager->EnableGroupByButton(kFeederDisclosure, m_feederType != 0);
    UpdateFeederControls(false);
    if (m_pDisclosureManager)
        m_pDisclosureManager->EnableGroupByButton(kRollDisclosure, m_modelKind == kRollFilmModelKind);

    for (SNumberField& field : m_fields)
        field.m_lastValid = ReadField(field.m_id);
    m_committedFirst = SlotOfField(kFirstSlot);
    m_committedLast = SlotOfField(kLastSlot);
    m_firstRefreshDone = true;
    m_initialised = true;
    m_forced = ComputeForcedRecognition(m_modelClass, m_modelKind, m_feederType,
                                        m_feederType != 0 && m_prefs->GetFeederStickToCurrentPosition());
    UpdateFrameFormatCombo();
    RecalculateSizes(EScanToFileField::eNone);
    UpdateManualButtons();
    m_settingValues = false;
}

// ---------------------------------------------------------------------------------------
// Deferred commit of the typed fields

void CScanRuvoWindow::AddPending(int id) {
    if (std::find(m_pending.begin(), m_pending.end(), id) == m_pending.end())
        m_pending.push_back(id);
    if (!m_pending.empty() && !m_pendingTimer.isActive())
        m_pendingTimer.start();
}

void CScanRuvoWindow::RemovePending(int id) {
    if (m_pending.empty())
        return;
    m_pendingTimer.stop();
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), id), m_pending.end());
    if (!m_pending.empty())
        m_pendingTimer.start();
}

void CScanRuvoWindow::ClearPending() {
    m_pendingTimer.stop();
    m_pending.clear();
}

void CScanRuvoWindow::OnFieldChanged(int id) {
    QWidget* control = Control(id);
    if (m_initialised && !m_settingValues && control != nullptr && control->hasFocus())
        AddPending(id);
}

void CScanRuvoWindow::OnFieldKillFocus(int id) {
    const bool wasRunning = m_pendingTimer.isActive() && !m_pending.empty();
    m_pendingTimer.stop();
    CommitPendingField(id);
    if (wasRunning) {
        m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), id), m_pending.end());
        if (!m_pending.empty())
            m_pendingTimer.start();
    }
}

void CScanRuvoWindow::OnPendingTimer() {
    if (m_inTimer || QApplication::activeModalWidget() != nullptr)
        return;
    m_inTimer = true;
    m_pendingTimer.stop();
    const std::vector<int> pending = m_pending;
    if (!IsAppShuttingDown())
        for (int id : pending)
            CommitPendingField(id);
    m_pending.clear();
    m_inTimer = false;
}

void CScanRuvoWindow::CommitPendingField(int id) {
    switch (id) {
    case kJobName:
        StoreJobName();
        break;
    case kFileName:
        StoreFileName();
        break;
    case kFirstSlot:
    case kLastSlot:
        CommitSlot(id == kLastSlot);
        break;
    default:
        if (FindField(id) != nullptr)
            CommitNumber(id);
        break;
    }
}

bool CScanRuvoWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            const int id = widget->objectName().toInt();
            if (IsDeferredId(id) && Control(id) == widget)
                OnFieldKillFocus(id);
        }
    }
    return CDisclosureWindow<CToolWindow>::eventFilter(watched, event);
}

CScanRuvoWindow::SNumberField* CScanRuvoWindow::FindField(int id) {
    for (SNumberField& field : m_fields)
        if (field.m_id == id)
            return &field;
    return nullptr;
}

double CScanRuvoWindow::ReadField(int id) const {
    const QWidget* control = Control(id);
    const auto* edit = qobject_cast<const QLineEdit*>(control);
    return edit != nullptr ? ParseNumber(edit->text()) : 0.0;
}

void CScanRuvoWindow::ShowField(int id, double value) {
    auto* edit = qobject_cast<QLineEdit*>(Control(id));
    if (edit == nullptr)
        return;
    int decimals = 0;
    for (const SNumberField& field : m_fields)
        if (field.m_id == id)
            decimals = field.m_decimals;
    const bool setting = m_settingValues;
    m_settingValues = true;
    edit->setText(QString::number(value, 'f', decimals));
    m_settingValues = setting;
}

void CScanRuvoWindow::PushLastValid(SNumberField& field) {
    field.m_lastValid = std::clamp(field.m_lastValid, field.m_minimum, field.m_maximum);
    ShowField(field.m_id, field.m_lastValid);
    // Selected once the focus change that committed the field is through (the edit drops
    // its selection when it loses the focus), so the user can retype at once.
    if (auto* edit = qobject_cast<QLineEdit*>(Control(field.m_id)))
        QMetaObject::invokeMethod(
            edit,
            [edit] {
                edit->setCursorPosition(static_cast<int>(edit->text().size()));
                edit->selectAll();
            },
            Qt::QueuedConnection);
}

void CScanRuvoWindow::CommitNumber(int id) {
    SNumberField* field = FindField(id);
    if (!m_initialised || field == nullptr || m_prefs == nullptr)
        return;
    RemovePending(id);
    double value = ReadField(id);
    if (field->m_decimals == 0)
        value = RoundHalfAway(value);
    if (value < field->m_minimum || value > field->m_maximum) {
        RemovePending(id);
        PushLastValid(*field);
        return;
    }
    switch (id) {
    case kMaxSize:
        RecalculateSizes(EScanToFileField::eMaxSize);
        if (m_sizes.m_percentClamped)
            RecalculateSizes(EScanToFileField::ePercent);
        break;
    case kPercent:
        RecalculateSizes(EScanToFileField::ePercent);
        if (m_sizes.m_sizeClamped)
            RecalculateSizes(EScanToFileField::eMaxSize);
        break;
    case kBleed: {
        const auto tenths = static_cast<std::int16_t>(std::trunc(value * 10.0));
        if (tenths != m_prefs->GetBleed())
            m_prefs->SetBleed(tenths);
        RecalculateSizes(EScanToFileField::eNone);
        break;
    }
    case kWidth:
    case kHeight:
        StoreFormatDimension(RuvoCode(id == kHeight ? "heig" : "widt"));
        RecalculateSizes(id == kHeight ? EScanToFileField::eHeight : EScanToFileField::eWidth);
        break;
    case kOutputPPI: {
        const int unit = m_programPreferences != nullptr ? m_programPreferences->GetMeasureUnit() : 0;
        const double shownWidth = ReadField(kWidth) * 100.0;
        const double shownHeight = ReadField(kHeight) * 100.0;
        m_prefs->SetOutputPPI(static_cast<std::int16_t>(value));
        if (unit != 2 && m_prefs->GetUseFormat()) {
            m_prefs->SetFormatWidth(PixelsOfShownValue(shownWidth, unit, m_prefs->GetOutputPPI()));
            m_prefs->SetFormatHeight(PixelsOfShownValue(shownHeight, unit, m_prefs->GetOutputPPI()));
        }
        RecalculateSizes(EScanToFileField::eNone);
        break;
    }
    default:
        break;
    }
    // Last valid values are kept in the units the fields show.
    field = FindField(id);
    field->m_lastValid = ReadField(id);
}

void CScanRuvoWindow::StoreFormatDimension(std::uint32_t code) {
    const bool height = code == RuvoCode("heig");
    const int unit = m_programPreferences != nullptr ? m_programPreferences->GetMeasureUnit() : 0;
    // The field shows pixels, or hundredths of the unit with two decimals.
    const double value = ReadField(ResolveId(code));
    const double shown = unit == 2 ? value : value * 100.0;
    const std::int32_t pixels = PixelsOfShownValue(shown, unit, m_prefs->GetOutputPPI());
    if (height)
        m_prefs->SetFormatHeight(pixels);
    else
        m_prefs->SetFormatWidth(pixels);
}

void CScanRuvoWindow::ButtonPrologue() {
    ClearPending();
}

// ---------------------------------------------------------------------------------------
// Frame, crop and sizes

bool CScanRuvoWindow::IsRecognitionOn() const {
    if (m_forced.m_forced)
        return m_forced.m_value;
    return m_prefs != nullptr && m_prefs->GetFrameRecognition();
}

SScanToFileInput CScanRuvoWindow::GatherSizeInput() {
    SScanToFileInput input;
    CFrameManager* frames = GetFrameManager();
    CScannerSCSI* scanner = GetScanner();
    if (frames != nullptr) {
        input.m_frameWidth = frames->GetFrameWidth(m_frameId, kFrameAsIs);
        input.m_limitedWidth = frames->GetLimitedFrameWidth(m_frameId, kFrameAsIs);
        input.m_largestAspect = frames->GetLargestAspectRatio();
        input.m_frameLength = frames->GetFrameHeight(m_frameId, kFrameAsIs);
    }
    if (scanner != nullptr)
        input.m_pixelsAcross = scanner->GetLineLength();
    if (m_owner != nullptr) {
        input.m_cropWidth = m_owner->GetCropWidth();
        input.m_cropHeight = m_owner->GetCropHeight();
    }
    if (m_prefs != nullptr && m_prefs->GetUseFormat() && scanner != nullptr) {
        const int cropClass = m_prefs->GetCropOption();
        const double width = cropClass == 0 ? input.m_limitedWidth
                                            : (cropClass == 1 ? input.m_cropWidth : input.m_frameWidth);
        input.m_formatScanScale = CalculateScanScale(m_prefs->GetFormatHeight(), scanner, m_frameId, width,
                                                     m_prefs->GetFormatWidth(), cropClass);
    }
    return input;
}

double CScanRuvoWindow::MaxResolutionForFrame() {
    CScannerSCSI* scanner = GetScanner();
    CFrameManager* frames = GetFrameManager();
    if (scanner == nullptr || frames == nullptr)
        return 0.0;
    return scanner->GetMaxResolutionForWidth(frames->GetFrameWidth(m_frameId, kFrameAsIs));
}

void CScanRuvoWindow::RecalculateSizes(EScanToFileField field) {
    if (m_prefs == nullptr)
        return;
    SScanToFileInput input = GatherSizeInput();
    if (input.m_pixelsAcross <= 0.0 || input.m_frameWidth <= 0.0)
        return;
    const int item = Combo(kCrop)->currentIndex();
    input.m_cropClass = item == 3 ? 2 : (item == 2 ? 1 : 0);
    input.m_recognition = IsRecognitionOn();
    switch (field) {
    case EScanToFileField::eMaxSize:
        input.m_typedValue = ReadField(kMaxSize);
        break;
    case EScanToFileField::ePercent:
        input.m_typedValue = ReadField(kPercent);
        break;
    default:
        break;
    }
    m_sizes = RecalculateScanToFileSizes(input, *m_prefs, field);
    ShowSizes();
    // Another size may leave the scanner's calibration behind.
    UpdateManualButtons();
}

void CScanRuvoWindow::ShowSizes() {
    const int unit = m_programPreferences != nullptr ? m_programPreferences->GetMeasureUnit() : 0;
    const bool useFormat = m_prefs->GetUseFormat();
    qobject_cast<QLabel*>(Control(kUnit))->setText(QString::fromUtf8(ScanToFileUnitLabel(unit)));
    const int decimals = unit == 2 ? 0 : 2;
    const double divisor = unit == 2 ? 1.0 : 100.0;
    const int ppi = m_prefs->GetOutputPPI();
    for (int id : {kWidth, kHeight}) {
        SNumberField* field = FindField(id);
        field->m_decimals = decimals;
        NumberEdit(id)->SetDecimals(decimals);
        const double minimum = id == kWidth ? m_sizes.m_minWidth : m_sizes.m_minHeight;
        const double maximum = id == kWidth ? m_sizes.m_maxWidth : m_sizes.m_maxHeight;
        field->m_minimum = ShownHundredths(minimum, unit, ppi) / divisor;
        field->m_maximum = ShownHundredths(maximum, unit, ppi) / divisor;
        const double pixels = id == kWidth ? m_sizes.m_width : m_sizes.m_height;
        ShowField(id, ShownHundredths(pixels, unit, ppi) / divisor);
        field->m_lastValid = ReadField(id);
    }
    SNumberField* output = FindField(kOutputPPI);
    if (useFormat && unit != 2 && m_sizes.m_width > 0.0) {
        output->m_minimum = std::max(1.0, std::floor(m_sizes.m_minWidth * ppi / m_sizes.m_width));
        output->m_maximum = std::ceil(m_sizes.m_maxWidth * ppi / m_sizes.m_width);
    } else {
        output->m_minimum = 1;
        output->m_maximum = 9999;
    }
    ShowField(kOutputPPI, ppi);
    output->m_lastValid = ppi;
    ShowField(kMaxSize, m_sizes.m_sizeMiB);
    ShowField(kPercent, RoundHalfAway(m_sizes.m_fraction * 100.0));
    FindField(kMaxSize)->m_lastValid = ReadField(kMaxSize);
    FindField(kPercent)->m_lastValid = ReadField(kPercent);
    for (int id : {kWidth, kHeight, kUnit})
        Control(id)->setEnabled(useFormat);
    for (int id : {kPercent, kMaxSize})
        Control(id)->setEnabled(!useFormat);
}

double CScanRuvoWindow::GetEffectiveResolution() {
    if (!HasOpenScanner() || m_prefs == nullptr)
        return 0.0;
    const SScanToFileInput input = GatherSizeInput();
    if (m_prefs->GetUseFormat())
        return input.m_formatScanScale;
    return EffectiveScanToFileResolution(MaxResolutionForFrame(), input.m_frameWidth, input.m_frameLength,
                                         m_prefs->GetPPIResize(), m_prefs->GetMaxSize(), IsRecognitionOn());
}

void CScanRuvoWindow::UpdateFrameFormatCombo() {
    CThemeComboBox* combo = Combo(kFrameFormat);
    if (combo->count() == 0) {
        combo->AddItem(QStringLiteral("Frame recognition"));
        combo->AddItem(kComboSeparatorMarker);
        m_formatFrames.clear();
        if (CFrameManager* frames = GetFrameManager())
            for (std::int32_t id : frames->GetFrameMenu()) {
                if (id == -1)
                    break;
                m_formatFrames.push_back(id);
                combo->AddItem(id == -2 ? kComboSeparatorMarker : QString::fromStdString(frames->GetFrameName(id)));
            }
    }
    auto frameIndex = [this] {
        const auto it = std::find(m_formatFrames.begin(), m_formatFrames.end(), m_frameId);
        return it == m_formatFrames.end() ? 2 : static_cast<int>(it - m_formatFrames.begin()) + 2;
    };
    if (Combo(kCrop)->currentIndex() == 2) {
        if (combo->count() > 2)
            combo->SetCurSel(frameIndex());
        combo->setEnabled(false);
        m_formatSelection = combo->currentIndex();
        return;
    }
    combo->SetItemEnabled(0, !m_forced.m_forced);
    combo->setEnabled(!(m_forced.m_forced && m_forced.m_value));
    if (IsRecognitionOn() || combo->count() <= 2)
        combo->SetCurSel(0);
    else
        combo->SetCurSel(frameIndex());
    m_formatSelection = combo->currentIndex();
}

void CScanRuvoWindow::OnFrameFormatChanged() {
    if (m_prefs == nullptr)
        return;
    CThemeComboBox* combo = Combo(kFrameFormat);
    const int index = combo->currentIndex();
    if (!combo->IsSelectableItem(index)) {
        combo->SetCurSel(m_formatSelection);
        return;
    }
    if (index > 1 && index - 2 < static_cast<int>(m_formatFrames.size()))
        m_frameId = m_formatFrames[static_cast<std::size_t>(index - 2)];
    m_prefs->SetFrameRecognition(index <= 1);
    UpdateFrameFormatCombo();
    RecalculateSizes(EScanToFileField::eNone);
}

void CScanRuvoWindow::UpdateBleedControls(bool enable) {
    ShowField(kBleed, enable && m_prefs != nullptr ? m_prefs->GetBleed() / 10.0 : 0.0);
    for (int id : {static_cast<int>(kBleed), 2070})
        if (QWidget* control = Control(id))
            control->setEnabled(enable);
}

void CScanRuvoWindow::OnCropChanged() {
    if (m_prefs == nullptr)
        return;
    CThemeComboBox* combo = Combo(kCrop);
    combo->ValidateSelection();
    const int item = combo->currentIndex();
    m_prefs->SetCropOption(item == 3 ? 2 : (item == 2 ? 1 : 0));
    UpdateBleedControls(m_prefs->GetCropOption() != 2);
    UpdateFrameFormatCombo();
    RecalculateSizes(EScanToFileField::eNone);
}

void CScanRuvoWindow::OnUseFormatClicked() {
    if (m_prefs == nullptr)
        return;
    const bool checked = Check(kUseFormat)->isChecked();
    if (checked != m_prefs->GetUseFormat())
        m_prefs->SetUseFormat(checked);
    RecalculateSizes(EScanToFileField::eNone);
}

// ---------------------------------------------------------------------------------------
// Film type and feeder

void CScanRuvoWindow::OnFilmTypeChanged() {
    if (m_prefs == nullptr)
        return;
    CThemeComboBox* combo = Combo(kFilmType);
    combo->ValidateSelection();
    const int option = FilmTypeOptionOfItem(combo->currentIndex());
    m_prefs->SetFilmTypeOption(option);
    UpdateSetupCombos();
}

int CScanRuvoWindow::OwnerSetupKind() const {
    if (m_owner == nullptr || m_owner->GetCorrection() == nullptr)
        return -1;
    return static_cast<int>(m_owner->GetCorrection()->m_filmType);
}

void CScanRuvoWindow::UpdateSetupCombos() {
    if (m_prefs == nullptr)
        return;
    const int option = m_prefs->GetFilmTypeOption();
    const int kind = SetupKindOfFilmTypeOption(option);
    const int ownerKind = OwnerSetupKind();
    qobject_cast<QLabel*>(Control(kSetupCaption1))
        ->setText(option == 0 ? QStringLiteral("Positive Setup") : QStringLiteral("Setup"));
    FillSetupCombo(kind == ownerKind, kind, kSetup1);
    if (option == 0)
        FillSetupCombo(ownerKind == 1, 1, kSetup2);
    Control(kSetup2)->setVisible(option == 0);
    Control(kSetupCaption2)->setVisible(option == 0);
    StoreSetupChoice(kSetup1);
    if (option == 0)
        StoreSetupChoice(kSetup2);
}

void CScanRuvoWindow::FillSetupCombo(bool offerCurrent, int kind, int comboId) {
    CThemeComboBox* combo = Combo(comboId);
    combo->ResetContent();
    if (offerCurrent) {
        CMessageFactory* catalogue = GetMessageFactory();
        const QString text = catalogue != nullptr ? QString::fromStdU16String(catalogue->GetMessageW(17, 3))
                                                  : QStringLiteral("Current setup");
        combo->setItemData(combo->AddItem(text), kCurrentSetupValue);
    }
    std::u16string storedName;
    bool storedUser = false;
    m_prefs->GetCustomSetup(kind, storedName, storedUser);
    int named = -1;
    int defaultItem = -1;
    const std::string defaultName =
        m_setupList != nullptr ? m_setupList->GetEntryName(m_setupList->GetDefaultSetupId()) : std::string();
    if (m_setupList != nullptr) {
        std::int32_t id = 0;
        std::string name;
        bool userDefined = false;
        for (int line = 1; m_setupList->GetMenuItem(line, id, name, userDefined, true,
                                                    static_cast<std::int16_t>(kind));
             ++line) {
            const int item = combo->AddItem(QString::fromStdString(name));
            combo->setItemData(item, id);
            if (id == kDisabledSetupValue) {
                combo->DisableItem(item);
                continue;
            }
            if (named < 0 && userDefined == storedUser && QString::fromStdString(name) ==
                                                               QString::fromStdU16String(storedName))
                named = item;
            if (defaultItem < 0 && !defaultName.empty() && name == defaultName)
                defaultItem = item;
        }
    }
    int selection = 0;
    if (offerCurrent && m_prefs->GetUseCurrentSetup(kind))
        selection = 0;
    else if (named >= 0)
        selection = named;
    else if (defaultItem >= 0)
        selection = defaultItem;
    combo->SetCurSel(selection);
    if (combo->count() > 0 && !combo->IsSelectableItem(combo->currentIndex()))
        combo->SelectFirstSelectable();
}

int CScanRuvoWindow::GetSetupItemValue(int comboId, int item) const {
    const QVariant value = Combo(comboId)->itemData(item);
    return value.isValid() ? value.toInt() : kDisabledSetupValue;
}

int CScanRuvoWindow::StoreSetupChoice(int comboId) {
    if (m_prefs == nullptr)
        return kDisabledSetupValue;
    CThemeComboBox* combo = Combo(comboId);
    if (combo->count() == 0 || combo->currentIndex() < 0)
        return kDisabledSetupValue;
    combo->ValidateSelection();
    const int kind = comboId == kSetup2 ? 1 : SetupKindOfFilmTypeOption(m_prefs->GetFilmTypeOption());
    const int value = GetSetupItemValue(comboId, combo->currentIndex());
    if (value == kCurrentSetupValue) {
        m_prefs->SetUseCurrentSetup(kind, true);
    } else {
        m_prefs->SetUseCurrentSetup(kind, false);
        std::string name;
        bool userDefined = false;
        if (m_setupList != nullptr && m_setupList->GetEntryInfo(value, name, userDefined))
            m_prefs->SetCustomSetup(kind, name, userDefined);
    }
    return value;
}

void CScanRuvoWindow::UpdateFeederControls(bool apply) {
    if (m_prefs == nullptr)
        return;
    auto* first = qobject_cast<QLineEdit*>(Control(kFirstSlot));
    auto* last = qobject_cast<QLineEdit*>(Control(kLastSlot));
    if (m_modelClass == 2 && m_feederType != 0) {
        const bool array = Check(kArray)->isChecked();
        m_prefs->SetFeederStickToCurrentPosition(!array);
        const bool setting = m_settingValues;
        m_settingValues = true;
        if (array) {
            const SSlotRange range = ComputeSlotRange(m_prefs->GetFeederFromPosition(),
                                                      m_prefs->GetFeederToPosition(), m_slotCount);
            first->setText(QString::number(range.m_first));
            last->setText(QString::number(range.m_last));
        } else {
            const int slot = std::clamp(m_currentSlot, 1, m_slotCount);
            first->setText(QString::number(slot));
            last->setText(QString::number(slot));
        }
        m_settingValues = setting;
        UpdateSlotSpinRanges();
        for (int id : {static_cast<int>(kFirstSlotCaption), static_cast<int>(kFirstSlot),
                       static_cast<int>(kFirstSlotSpin), static_cast<int>(kLastSlotCaption),
                       static_cast<int>(kLastSlot), static_cast<int>(kLastSlotSpin)})
            if (QWidget* control = Control(id))
                control->setEnabled(array);
    }
    Control(kMaintenance)->setEnabled(m_feederType != 0);
    if (apply) {
        m_forced = ComputeForcedRecognition(m_modelClass, m_modelKind, m_feederType,
                                            m_feederType != 0 && m_prefs->GetFeederStickToCurrentPosition());
        UpdateFrameFormatCombo();
    }
}

void CScanRuvoWindow::OnArrayClicked() {
    UpdateFeederControls(true);
    RecalculateSizes(EScanToFileField::eNone);
}

int CScanRuvoWindow::SlotOfField(int id) const {
    // Far outside every slot range, a typed number still fits an int.
    return static_cast<int>(RoundHalfAway(std::clamp(ReadField(id), -1.0e6, 1.0e6)));
}

void CScanRuvoWindow::CommitSlot(bool fromLast) {
    if (m_prefs == nullptr || !m_initialised)
        return;
    const int committed = fromLast ? m_committedLast : m_committedFirst;
    if (committed == -1 || SlotOfField(fromLast ? kLastSlot : kFirstSlot) == committed)
        return;
    ApplySlotRange(fromLast);
}

void CScanRuvoWindow::ApplySlotRange(bool fromLast) {
    if (m_prefs == nullptr || !m_initialised)
        return;
    const int value = SlotOfField(fromLast ? kLastSlot : kFirstSlot);
    const SSlotRange range = ComputeSlotRange(m_prefs->GetFeederFromPosition(), m_prefs->GetFeederToPosition(),
                                              m_slotCount);
    const int minimum = fromLast ? range.m_first : 1;
    const int maximum = fromLast ? m_slotCount : range.m_last;
    if (value < minimum || value > maximum) {
        ReportRangeError(minimum, maximum);
        ShowField(fromLast ? kLastSlot : kFirstSlot, fromLast ? range.m_last : range.m_first);
        return;
    }
    (fromLast ? m_committedLast : m_committedFirst) = value;
    if (fromLast)
        m_prefs->SetFeederToPosition(static_cast<std::uint8_t>(value == m_slotCount ? 0 : value));
    else
        m_prefs->SetFeederFromPosition(static_cast<std::uint8_t>(value));
    UpdateSlotSpinRanges();
    // The other slot is left to choose only while its range holds more than one slot.
    if (Check(kArray)->isChecked()) {
        const bool choosable = fromLast ? 1 < value : value < m_slotCount;
        const int other[2] = {fromLast ? kFirstSlot : kLastSlot, fromLast ? kFirstSlotSpin : kLastSlotSpin};
        for (int id : other)
            if (QWidget* control = Control(id))
                control->setEnabled(choosable);
    }
}

void CScanRuvoWindow::SetSlotSpinRange(int spinId, int minimum, int maximum) {
    if (auto* spin = dynamic_cast<CNotifySpinButtonCtrl*>(Control(spinId))) {
        spin->SetRange32(minimum, maximum);
        spin->SetPos32(static_cast<int>(RoundHalfAway(ReadField(spinId == kLastSlotSpin ? kLastSlot : kFirstSlot))));
    }
}

void CScanRuvoWindow::UpdateSlotSpinRanges() {
    if (m_prefs == nullptr || m_slotCount < 1)
        return;
    if (Check(kArray)->isChecked()) {
        // The first slot runs up to the last, the last from the first to the feeder's end.
        const SSlotRange range =
            ComputeSlotRange(m_prefs->GetFeederFromPosition(), m_prefs->GetFeederToPosition(), m_slotCount);
        SetSlotSpinRange(kFirstSlotSpin, 1, range.m_last);
        SetSlotSpinRange(kLastSlotSpin, range.m_first, m_slotCount);
    } else {
        SetSlotSpinRange(kFirstSlotSpin, 1, m_slotCount);
        SetSlotSpinRange(kLastSlotSpin, 1, m_slotCount);
    }
}

std::intptr_t CScanRuvoWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                          bool& handled) {
    if (message == CNotifySpinButtonCtrl::kClickedMessage) {
        const auto* sender = reinterpret_cast<const QWidget*>(wParam);
        if (sender != nullptr && (sender == Control(kFirstSlotSpin) || sender == Control(kLastSlotSpin))) {
            handled = true;
            ApplySlotRange(sender == Control(kLastSlotSpin));
            return 0;
        }
    }
    if (message == kWmCommandMessage && static_cast<int>(wParam & 0xFFFF) == kCloseWindowCommand) {
        // The main menu's Close Window key pressed in the window.
        handled = true;
        PostCloseAndRaiseMainWindow(this);
        return 0;
    }
    return CDisclosureWindow<CToolWindow>::WindowProc(message, wParam, lParam, handled);
}

// ---------------------------------------------------------------------------------------
// Roll film

void CScanRuvoWindow::StartTransport(bool forward) {
    if (CScannerSCSI* scanner = GetScanner())
        scanner->MoveMotor(kTransportMotor, 0, forward ? kMoveForward : kMoveBackward, 0);
}

void CScanRuvoWindow::StopTransport() {
    if (CScannerSCSI* scanner = GetScanner())
        scanner->MoveMotor(kTransportMotor, 0, kMoveStop, 0);
}

void CScanRuvoWindow::StepFilm(float distance) {
    if (!HasOpenScanner())
        return;
    StopTransport();
    GetScanner()->MoveToOffset(distance);
}

void CScanRuvoWindow::MoveOneFrame(bool forward) {
    if (!HasOpenScanner())
        return;
    const float gap = m_frameId == 45 ? 0.15f : CFrameManager::GetRollFilmFrameGap(m_frameId);
    const float length = m_frameId >= 45 && m_frameId <= 54 ? CFrameManager::GetRollFilmFrameLength(m_frameId - 45)
                                                            : 0.0f;
    const float distance = gap + length;
    StepFilm(forward ? distance : -distance);
}

// ---------------------------------------------------------------------------------------
// Names and disclosure state

void CScanRuvoWindow::StoreJobName() {
    if (m_prefs == nullptr)
        return;
    const QString text = qobject_cast<QLineEdit*>(Control(kJobName))->text();
    if (text.compare(QString::fromStdU16String(m_prefs->GetJobNameW()), Qt::CaseInsensitive) != 0)
        m_prefs->SetJobName(text.toStdU16String());
}

void CScanRuvoWindow::StoreFileName() {
    if (m_prefs == nullptr)
        return;
    const QString text = qobject_cast<QLineEdit*>(Control(kFileName))->text();
    if (text.compare(QString::fromStdU16String(m_prefs->GetFileNameW()), Qt::CaseInsensitive) != 0)
        m_prefs->SetFileName(text.toStdU16String());
}

void CScanRuvoWindow::RestoreDisclosureState() {
    const std::string path = GetUserLinksIniPath();
    if (path.empty() || !m_pDisclosureManager)
        return;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Read())
        return;
    const bool rollOpen = ReadDisclosureKey(ini, kRollFilmKey) && m_modelKind == kRollFilmModelKind;
    m_pDisclosureManager->SetGroupOpen(kFeederGroup, false);
    m_pDisclosureManager->SetGroupOpen(kRollFilmGroup, rollOpen);
    // The scan buttons' group has no button of its own to open it: it is always open.
    m_pDisclosureManager->SetGroupOpen(kButtonsGroup, true);
}

void CScanRuvoWindow::SaveDisclosureState() {
    const std::string path = GetUserLinksIniPath();
    if (path.empty() || !m_pDisclosureManager)
        return;
    OzkIniFile ini(path.c_str(), true);
    auto openAndEnabled = [this](int index, int buttonId) {
        const QWidget* button = Control(buttonId);
        return m_pDisclosureManager->IsGroupOpen(index) && button != nullptr && button->isEnabled();
    };
    ini.SetString(openAndEnabled(kFeederGroup, kFeederDisclosure) ? "1" : "0", kRuvoSection, kFeederKey);
    ini.SetString(openAndEnabled(kRollFilmGroup, kRollDisclosure) ? "1" : "0", kRuvoSection, kRollFilmKey);
    ini.Write();
}

void CScanRuvoWindow::closeEvent(QCloseEvent* event) {
    OnCloseWindow();
    CDisclosureWindow<CToolWindow>::closeEvent(event);
}

void CScanRuvoWindow::changeEvent(QEvent* event) {
    CDisclosureWindow<CToolWindow>::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || m_refreshing || g_chooserOpen ||
        IsAppQuitting() || !m_initialised)
        return;
    m_refreshing = true;
    Refresh();
    m_refreshing = false;
}

void CScanRuvoWindow::OnCloseWindow() {
    StopTransport();
    CScanRuvoPreferences* autoSet =
        m_programPreferences != nullptr ? m_programPreferences->GetAutoScanRuvoPreferences() : nullptr;
    if (autoSet != nullptr && m_autoCopy && !EqualScanRuvoPreferences(*autoSet, *m_autoCopy)) {
        Show(kSwHide);
        if (CMessageFactory* catalogue = GetMessageFactory())
            if (catalogue->AskYesNo(catalogue->GetMessage(4, 19)))
                CopyScanRuvoPreferences(m_autoCopy.get(), autoSet);
    }
    m_initialised = false;
}

bool CScanRuvoWindow::HandleViewKey(CKeyMessage& message) {
    const bool ctrlF = message.m_message == 0x0100 && (message.m_key == 'F' || message.m_key == 'f') &&
                       IsKeyHeld(eHeldKeyCtrl);
    if (!ctrlF)
        return CDisclosureWindow<CToolWindow>::HandleViewKey(message);
    if (isVisible()) {
        hide();
        setEnabled(false);
    } else if (!isAncestorOf(QApplication::focusWidget())) {
        setEnabled(true);
        show();
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Job folder

void CScanRuvoWindow::FillLocationCombo() {
    CThemeComboBox* combo = Combo(kLocation);
    combo->ResetContent();
    combo->AddItem(QString::fromStdU16String(LoadResourceText("Choose Location...", 41849)));
    combo->AddItem(kComboSeparatorMarker);
    if (!m_jobFolder.empty())
        combo->AddItem(QString::fromStdString(m_jobFolder));
    combo->SetCurSel(m_jobFolder.empty() ? 0 : 2);
    m_locationSelection = combo->currentIndex();
    if (GetMessageFactory())
        qobject_cast<QLabel*>(Control(kLocationCaption))
            ->setText(LocationCaption(m_prefs != nullptr && m_prefs->GetUseJobFolder()));
}

std::string CScanRuvoWindow::BrowserFolder() const {
    IAppLink* app = GetAppLink();
    IIconViewerLink* viewer = app != nullptr ? app->GetBrowserView(false) : nullptr;
    return viewer != nullptr && viewer->GetViewerWidget() != nullptr ? viewer->GetShownFolder() : std::string();
}

void CScanRuvoWindow::ApplyJobFolderOption() {
    if (m_prefs == nullptr)
        return;
    m_jobFolder = m_prefs->GetJobFolder().GetFullPath();
    auto exists = [this] {
        std::error_code error;
        return !m_jobFolder.empty() && std::filesystem::is_directory(m_jobFolder, error);
    };
    if (!exists() && m_initialised)
        ChooseJobFolder();
    // Still none: the folder the image browser shows, else no job folder.
    if (!exists()) {
        m_jobFolder = BrowserFolder();
        if (!m_jobFolder.empty() && m_jobFolder.back() != '/')
            m_jobFolder += '/';
    }
    if (!exists())
        m_jobFolder.clear();
    FillLocationCombo();
    Control(kJobName)->setEnabled(m_prefs->GetUseJobFolder());
}

bool CScanRuvoWindow::RunFolderChooser(const std::string& startFolder, std::string& chosen) {
    std::u16string title = LoadResourceText("Choose Location...", 41849);
    if (const std::size_t dots = title.find(u"..."); dots != std::u16string::npos)
        title.erase(dots, 3);
    CKSFileDialog* dialog = CreateFolderDialog(kJobFolderLocation, this, QString::fromStdU16String(title), QString(),
                                               QString(), QString());
    if (dialog == nullptr)
        return false;
    if (!startFolder.empty())
        dialog->setDirectory(QString::fromStdString(startFolder));
    const bool confirmed = RunModalDialog(dialog) == IDOK;
    chosen = dialog->GetFolderPath().toLocal8Bit().toStdString();
    delete dialog;
    return confirmed;
}

void CScanRuvoWindow::ChooseJobFolder() {
    CLocationManager& locations = GetFileDialogLocations();
    if (locations.GetLocation(kJobFolderLocation).empty()) {
        // The user's documents folder (the shell folder "Personal"), with a trailing separator.
        std::u16string documents = GetShellFolder(u"Personal");
        if (!documents.empty() && documents.back() != u'/')
            documents += u'/';
        locations.SetLocation(kJobFolderLocation, documents);
    }
    std::string chosen;
    g_chooserOpen = true;
    const bool confirmed = RunFolderChooser(m_jobFolder, chosen);
    g_chooserOpen = false;
    if (!confirmed) {
        Check(kUseJobFolder)->setChecked(false);
        return;
    }
    // A path that does not survive the round trip through UTF-8 cannot be stored.
    const QString decoded = QString::fromUtf8(chosen.data(), static_cast<qsizetype>(chosen.size()));
    if (decoded.toUtf8().toStdString() != chosen) {
        const std::u16string text = LoadResourceText("Illegal file path", 41949) + u" \"" +
                                    decoded.toStdU16String() + u"\".\n" +
                                    LoadResourceText("The string contains unknown character(s).", 41945);
        AppMessageBoxEx(text, nullptr, u"Warning", MB_ICONERROR);
        Check(kUseJobFolder)->setChecked(false);
        return;
    }
    if (chosen.empty() || chosen == m_jobFolder)
        return;
    m_jobFolder = chosen;
    if (m_prefs != nullptr) {
        CFileSpec spec;
        spec.SetPath(chosen);
        m_prefs->SetJobFolder(spec);
    }
    FillLocationCombo();
}

void CScanRuvoWindow::OnUseJobFolderClicked() {
    if (m_prefs == nullptr)
        return;
    const bool checked = Check(kUseJobFolder)->isChecked();
    if (checked != m_prefs->GetUseJobFolder())
        m_prefs->SetUseJobFolder(checked);
    ApplyJobFolderOption();
}

void CScanRuvoWindow::OnLocationChanged() {
    CThemeComboBox* combo = Combo(kLocation);
    if (!combo->IsSelectableItem(combo->currentIndex())) {
        combo->SetCurSel(m_locationSelection);
        return;
    }
    if (combo->currentIndex() != 0) {
        m_locationSelection = combo->currentIndex();
        return;
    }
    ChooseJobFolder();
    if (combo->currentIndex() == 0 && combo->count() > 2)
        combo->SetCurSel(2);
    m_locationSelection = combo->currentIndex();
}

// ---------------------------------------------------------------------------------------
// Scan commands

IPreviewWindowLink* CScanRuvoWindow::PreviewLink() const {
    return m_previewOverride != nullptr ? m_previewOverride : GetPreviewWindow();
}

int CScanRuvoWindow::RunScan(bool single) {
    ButtonPrologue();
    IPreviewWindowLink* preview = PreviewLink();
    if (preview == nullptr || m_prefs == nullptr || m_programPreferences == nullptr)
        return -1;
    if (preview->IsCurrentDeviceNotScanner()) {
        CMessageFactory* catalogue = GetMessageFactory();
        const std::u16string text = catalogue != nullptr ? catalogue->GetMessageW(20, 3)
                                                         : LoadResourceText("No scanner found", 41752);
        AppMessageBoxEx(text, nullptr, nullptr, MB_OK);
        return -1;
    }
    const bool savedSwitch = m_programPreferences->GetAutoFrame();
    const bool savedRecognition = m_prefs->GetFrameRecognition();
    bool run = m_forced.m_forced ? m_forced.m_value : savedRecognition;
    if (m_prefs->GetCropOption() == 1 && !m_forced.m_forced) {
        run = savedSwitch;
        m_prefs->SetFrameRecognition(run);
    }
    m_programPreferences->SetAutoFrame(run);
    preview->SyncDescriptionToggle();
    if (m_prefs->GetCropOption() != 1 && (!run || m_modelKind == 9) && m_owner != nullptr &&
        m_owner->GetDescription() != nullptr) {
        m_owner->GetDescription()->m_frame = static_cast<std::uint32_t>(m_frameId);
        m_owner->GetDescription()->m_framePosition = kFrameAsIs;
    }
    const bool calibrated = Check(kManual)->isChecked() && IsCalibrationCurrent();
    const std::string folder = m_jobFolder.empty() ? m_prefs->GetJobFolder().GetFullPath() : m_jobFolder;
    int result = preview->ScanToRuvoFiles(folder, single, calibrated);
    // The debug repetition of final scans runs while its loop key stays set.
    while (result == 0 && (GetDebugLoopFlags() & kLoopFinalScanBit) != 0 && !IsAppQuitting()) {
        if (!preview->HasCurrentDevice() || !HasOpenScanner()) {
            GetDebugLoopFlags() = 0;
            break;
        }
        result = preview->ScanToRuvoFiles(folder, single, calibrated);
        QThread::msleep(1);
        const bool ctrl = IsKeyHeld(eHeldKeyCtrl) && !(IsKeyHeld(eHeldKeyAlt) && IsKeyHeld(eHeldKeyDelete));
        CProgress* progress = m_owner != nullptr ? m_owner->GetProgress() : nullptr;
        if ((GetDebugLoopFlags() & kLoopFinalScanBit) == 0 || ctrl || (progress != nullptr && progress->IsCancelled()))
            break;
    }
    m_programPreferences->SetAutoFrame(savedSwitch);
    m_prefs->SetFrameRecognition(savedRecognition);
    preview->SyncDescriptionToggle();
    preview->UpdateFeederSlot();
    return result;
}

bool CScanRuvoWindow::IsCalibrationCurrent() {
    if (!HasOpenScanner())
        return false;
    CImageDescription description;
    description.m_frame = static_cast<std::uint32_t>(m_frameId);
    description.m_zoom = 100.0f;
    description.m_resolution = static_cast<std::uint16_t>(RoundHalfAway(GetEffectiveResolution()));
    return GetScanner()->IsCalibrationCurrent(&description);
}

int CScanRuvoWindow::CalibrateForSettings() {
    ButtonPrologue();
    CFrameManager* frames = GetFrameManager();
    if (frames == nullptr || m_owner == nullptr || !HasOpenScanner() || m_owner->GetProgress() == nullptr)
        return -1;
    CScannerSCSI* scanner = GetScanner();
    CImageDescription description;
    description.m_frame = static_cast<std::uint32_t>(m_frameId);
    description.m_zoom = 100.0f;
    description.m_resolution = static_cast<std::uint16_t>(RoundHalfAway(GetEffectiveResolution()));
    description.m_cropLeft = 0.0f;
    description.m_cropTop = 0.0f;
    description.m_cropRight = scanner->GetMaxLength(0, 0);
    description.m_cropBottom = frames->GetFrameHeight(m_frameId, kFrameAsIs);
    const int result = scanner->CalibrateForScan(&description, m_owner->GetProgress(), 1);
    scanner->SetImageDescription(m_owner->GetDescription());
    m_owner->GetProgress()->End();
    if (result != 0 && result != 1)
        AppMessageBoxEx(Utf8StringToWide(scanner->GetErrorText(result)), nullptr, nullptr, MB_OK);
    UpdateManualButtons();
    return result;
}

int CScanRuvoWindow::RunManualPreview() {
    ButtonPrologue();
    IPreviewWindowLink* preview = PreviewLink();
    if (preview == nullptr || m_prefs == nullptr || m_programPreferences == nullptr ||
        m_prefs->GetFilmTypeOption() == 0)
        return -1;
    const int setup = StoreSetupChoice(kSetup1);
    const bool savedSwitch = m_programPreferences->GetAutoFrame();
    m_programPreferences->SetAutoFrame(false);
    if (setup >= 0)
        preview->LoadSetup(setup, 1);
    preview->ApplyScanRuvoResolution();
    const int result = preview->ScanPreview(1, 1);
    if (result == -4)
        AppMessageBoxEx(LoadResourceText("Current device is not supported!", 45215), nullptr, nullptr, MB_OK);
    m_programPreferences->SetAutoFrame(savedSwitch);
    return result;
}

void CScanRuvoWindow::OpenFeederMaintenance() {
    ButtonPrologue();
    if (IsAppQuitting())
        return;
    if (IPreviewWindowLink* preview = PreviewLink())
        preview->PostMessage(kWmCommandMessage, kFeederMaintenanceCommand, 0);
}

void CScanRuvoWindow::UpdateManualButtons() {
    const bool manual = Check(kManual)->isChecked();
    const bool current = manual && IsCalibrationCurrent();
    Control(kPreview)->setEnabled(current);
    Control(kSingle)->setEnabled(current);
    Control(kCalibrate)->setEnabled(manual && !current);
}
