// The firmware package upload: the plain upload with a progress window, the dialog with its
// log, progress and remembered state, and the log callback of the package runner.
#include "ui/service/QmfFirmwareDialog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "camera/capture/FirmwarePackage.h"
#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/IniFile.h"
#include "core/ResourceText.h"
#include "devices/FirmwareUploadFlag.h"
#include "settings/PreferencesPC.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ProgressPC.h"

namespace {

CQmfFirmwareDialog* gFirmwareDialog = nullptr;
FirmwarePackageRunner gPackageRunner;
FirmwareFileChooser gFileChooser;

constexpr const char* kQmfSection = "QmfFirmware";
constexpr const char* kDisclosureKey = "Disclosure";
constexpr const char* kTopKey = "Top";
constexpr const char* kLeftKey = "Left";
constexpr const char* kRightKey = "right";
constexpr const char* kBottomKey = "Bottom";
constexpr unsigned kOkText = 46076;
constexpr unsigned kDoneText = 46075;
constexpr unsigned kChooseTitleText = 2;
constexpr unsigned kQmfDialogFlags = 0x880826;
constexpr int kQmfLocation = 26;
constexpr std::size_t kLogMessageBytes = 1000;
constexpr int kLayoutMargin = 12;
constexpr int kPercentGap = 6;
constexpr int kPercentWidth = 26;
constexpr int kBarDrop = 4;

int RunPackage(CCamera* device, const CFileSpec& package, CProgress* progress, FirmwareLogCallback log) {
    if (gPackageRunner)
        return gPackageRunner(device, package, progress, log);
    return RunFirmwarePackage(device, package, progress, log);
}

QString ChoosePackage(QWidget* parent) {
    if (gFileChooser)
        return gFileChooser(parent);
    std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(QString(), true, QStringLiteral(".qmf"), kQmfDialogFlags,
                                                           QStringLiteral("QMF files (*.qmf)|*.qmf|All Files (*.*)|*.*||"),
                                                           parent, kQmfLocation,
                                                           QString::fromStdU16String(LoadResourceText(
                                                               "Choose a QMF firmware file", kChooseTitleText))));
    if (dialog && RunModalDialog(dialog.get()) == 1)
        return dialog->GetPathName();
    return {};
}

// The package of a chosen path: its folder (at most 259 bytes) and its name (at most 255).
bool PackageOf(const QString& chosen, CFileSpec& package) {
    std::error_code error;
    const std::filesystem::path path(chosen.toStdString());
    if (chosen.isEmpty() || !std::filesystem::is_regular_file(path, error))
        return false;
    package.SetPath(path.parent_path().string() + "/");
    package.SetName(path.filename().string());
    return true;
}

} // namespace

void SetFirmwarePackageRunner(FirmwarePackageRunner runner) { gPackageRunner = std::move(runner); }

void SetFirmwareFileChooser(FirmwareFileChooser chooser) { gFileChooser = std::move(chooser); }

bool UpdateFirmwareFromPackage(CCamera* device, QWidget* parent) {
    if (IsAltKeyDownNow()) {
        CQmfFirmwareDialog dialog(device, parent);
        RunModalDialog(&dialog);
        return dialog.IsUploadRun();
    }
    if (!device)
        return false;
    CFirmwareUploadFlagKeeper keeper;
    CFileSpec package;
    if (!PackageOf(ChoosePackage(parent), package))
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    bool done = false;
    try {
        CProgressPC progress(-1, nullptr, parent, true);
        SetFirmwareUploadActive(true);
        // The runner answers 0 when the package ran to its end.
        done = RunPackage(device, package, &progress, nullptr) == kQmfRunDone;
    } catch (...) {
        done = false;
    }
    QGuiApplication::restoreOverrideCursor();
    return done;
}

void FirmwareLogMessage(int level, const char* format, ...) {
    if (level != 0 || !format)
        return;
    char buffer[kLogMessageBytes];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    AppendFirmwareLogLine(QString::fromUtf8(buffer));
}

void AppendFirmwareLogLine(const QString& text) {
    if (IsAppShuttingDown() || !gFirmwareDialog || !gFirmwareDialog->isVisible())
        return;
    gFirmwareDialog->AppendLogLine(text);
}

CQmfFirmwareDialog::CQmfFirmwareDialog(CCamera* device, QWidget* parent)
    : CProgressPC(kTemplateId, nullptr, parent, false, TemplateControls{}), m_pDevice(device) {
    gFirmwareDialog = this;
    setWindowTitle(QStringLiteral("Firmware Update"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    m_pLogButton = new QPushButton(QStringLiteral("Log"), this);
    SetDlgItemId(m_pLogButton, kLogButton);
    m_pLogLabel = new QLabel(QStringLiteral("Messages"), this);
    SetDlgItemId(m_pLogLabel, kLogLabel);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetDlgItemId(cancel, kCancelId);
    auto* header = new QHBoxLayout;
    header->addWidget(m_pLogButton);
    header->addWidget(m_pLogLabel, 1);
    header->addStretch(1);
    header->addWidget(cancel);
    layout->addLayout(header);
    auto* log = new QPlainTextEdit(this);
    SetDlgItemId(log, kLogEdit);
    log->setReadOnly(true);
    log->setMinimumHeight(75);
    layout->addWidget(log, 1);
    auto* hidden = new QPushButton(this);
    SetDlgItemId(hidden, kHiddenDisclosure);
    hidden->setEnabled(false);
    hidden->hide();
    auto* bottom = new QHBoxLayout;
    auto* bar = new QProgressBar(this);
    bar->setTextVisible(false);
    SetDlgItemId(bar, kProgressBar);
    auto* percent = new QLabel(this);
    SetDlgItemId(percent, kPercentText);
    m_pUpload = new QPushButton(QStringLiteral("Upload..."), this);
    SetDlgItemId(m_pUpload, kUploadButton);
    m_pOk = new QPushButton(ResourceQString("OK", kOkText), this);
    SetDlgItemId(m_pOk, 1);
    // The laid-out distances: 12 pixels round the dialog and between the log, the buttons and
    // each other; the percentage 6 pixels right of the bar, one lower, and the bar ending 38
    // pixels left of the upload button, 4 pixels below its top.
    layout->setContentsMargins(kLayoutMargin, kLayoutMargin, kLayoutMargin, kLayoutMargin);
    layout->setSpacing(kLayoutMargin);
    bottom->setSpacing(0);
    percent->setFixedWidth(kPercentWidth);
    // Dropped below the buttons' top, the bar and the percentage end above their bottom.
    const int buttonHeight = m_pOk->sizeHint().height();
    bar->setMaximumHeight(std::max(1, buttonHeight - kBarDrop));
    percent->setMaximumHeight(std::max(1, buttonHeight - kBarDrop - 1));
    auto column = [](QWidget* control, int top) {
        auto* lane = new QVBoxLayout;
        lane->setContentsMargins(0, top, 0, 0);
        lane->setSpacing(0);
        lane->addWidget(control);
        lane->addStretch(1);
        return lane;
    };
    bottom->addLayout(column(bar, kBarDrop), 1);
    bottom->addSpacing(kPercentGap);
    bottom->addLayout(column(percent, kBarDrop + 1));
    bottom->addSpacing(kPercentGap);
    bottom->addWidget(m_pUpload, 0, Qt::AlignTop);
    bottom->addSpacing(kLayoutMargin);
    bottom->addWidget(m_pOk, 0, Qt::AlignTop);
    layout->addLayout(bottom);
    BindControls();
    // The window exists from here: the progress and text operations act on it.
    Create();
    resize(420, 110);
    m_nInitialWidth = width();
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pUpload, &QPushButton::clicked, this, [this] { OnUpload(); });
    connect(m_pLogButton, &QPushButton::clicked, this, [this] { SetLogOpen(!m_bLogOpen); });
    SetLogOpen(false);
    RestoreState();
    m_bInitialising = false;
    ApplySizeLimits();
    m_initialCaption = windowTitle();
}

CQmfFirmwareDialog::~CQmfFirmwareDialog() {
    if (!m_bStateSaved)
        OnDestroyDialog();
    if (gFirmwareDialog == this)
        gFirmwareDialog = nullptr;
}

QPlainTextEdit* CQmfFirmwareDialog::Log() const { return qobject_cast<QPlainTextEdit*>(GetFirstText()); }

CQmfFirmwareDialog* CQmfFirmwareDialog::GetOpenDialog() { return gFirmwareDialog; }

void CQmfFirmwareDialog::SetLogOpen(bool open) {
    const bool wasToggling = m_bTogglingLog;
    m_bTogglingLog = true;
    m_bLogOpen = open;
    m_bShowLogOnNextLayout = false;
    Log()->setVisible(open);
    m_pLogLabel->setVisible(open);
    setMinimumHeight(open ? kMinimumHeight : 0);
    m_bTogglingLog = wasToggling;
}

void CQmfFirmwareDialog::ApplySizeLimits() {
    if (m_nInitialWidth <= 0)
        return;
    int screenWidth = 0, screenHeight = 0;
    ComputeDesktopSize(GetScreenMetrics(), screenWidth, screenHeight);
    if (screenWidth > 0 && screenHeight > 40)
        setMaximumSize(screenWidth, screenHeight - 40);
    setMinimumWidth(m_nInitialWidth);
}

void CQmfFirmwareDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_bTogglingLog)
        return;
    // The first size a shown window gets has no earlier size: only later changes count.
    if (!m_bInitialising && !m_bLogOpen && isVisible() && event->oldSize().isValid() &&
        event->oldSize() != event->size()) {
        // The Log group opens; the log itself is shown by the next layout.
        SetLogOpen(true);
        Log()->setVisible(false);
        m_bShowLogOnNextLayout = true;
    }
    if (isVisible())
        OnSizeType(isMaximized());
}

void CQmfFirmwareDialog::OnSizeType(bool maximized) {
    const bool buttonUp = !(QGuiApplication::mouseButtons() & Qt::LeftButton);
    if (!m_bSizeAfterCaptionDoubleClick && !maximized && !buttonUp)
        return;
    QMetaObject::invokeMethod(this, [this] { OnExitSizeMove(); }, Qt::QueuedConnection);
    m_bSizeAfterCaptionDoubleClick = false;
}

void CQmfFirmwareDialog::OnExitSizeMove() {
    if (!m_bLogOpen && m_bLaidOutOnce)
        return;
    m_bLaidOutOnce = true;
    if (m_bShowLogOnNextLayout) {
        Log()->setVisible(true);
        Log()->setEnabled(true);
        m_bShowLogOnNextLayout = false;
    }
    if (layout())
        layout()->activate();
}

bool CQmfFirmwareDialog::event(QEvent* event) {
    if (event->type() == QEvent::NonClientAreaMouseButtonDblClick)
        m_bSizeAfterCaptionDoubleClick = true;
    return QDialog::event(event);
}

QRect CQmfFirmwareDialog::GetMaximizedRect() const {
    const QPoint corner = isMaximized() ? normalGeometry().topLeft() : pos();
    return QRect(corner, maximumSize());
}

void CQmfFirmwareDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The toolkit puts a maximised window on the whole screen; this one keeps its corner.
    if (event->type() == QEvent::WindowStateChange && isMaximized())
        QMetaObject::invokeMethod(this, [this] { PlaceMaximized(); }, Qt::QueuedConnection);
}

void CQmfFirmwareDialog::PlaceMaximized() {
    if (!isMaximized())
        return;
    // The toolkit keeps no maximised state at a place of the window's choosing: the dialog
    // leaves that state and takes the maximised rectangle.
    const QRect rect = GetMaximizedRect();
    setWindowState(windowState() & ~Qt::WindowMaximized);
    resize(rect.size());
    move(rect.topLeft());
    OnSizeType(true);
}

QString CQmfFirmwareDialog::GetLogText() const { return Log()->toPlainText(); }

void CQmfFirmwareDialog::AppendLogLine(const QString& text) {
    QPlainTextEdit* log = Log();
    if (log->toPlainText().size() >= m_nLogLimit)
        log->clear();
    log->moveCursor(QTextCursor::End);
    log->insertPlainText(text + QStringLiteral("\r\n"));
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

void CQmfFirmwareDialog::AppendLogText(const QString& text) {
    if (!text.isEmpty())
        AppendFirmwareLogLine(text);
}

void CQmfFirmwareDialog::RestoreState() {
    const std::string path = BuildUserLinksIniPathIfReady();
    if (path.empty())
        return;
    SetLogOpen(false);
    int top = -1, left = -1, right = -1, bottom = -1;
    {
        CIniLock lock;
        OzkIniFile ini(path.c_str(), false);
        if (!ini.Load(nullptr))
            return;
        const std::string disclosure = ini.GetString(kQmfSection, kDisclosureKey, "0");
        if (!disclosure.empty())
            SetLogOpen(disclosure == "1");
        top = ini.GetInt(kQmfSection, kTopKey, -1);
        left = ini.GetInt(kQmfSection, kLeftKey, -1);
        right = ini.GetInt(kQmfSection, kRightKey, -1);
        bottom = ini.GetInt(kQmfSection, kBottomKey, -1);
    }
    if (top == -1 || left == -1 || right == -1 || bottom == -1) {
        // The template's place and size, but never lower than the lowest height.
        if (height() < kMinimumHeight)
            resize(width(), kMinimumHeight);
        return;
    }
    int screenWidth = 0, screenHeight = 0;
    ComputeDesktopSize(GetScreenMetrics(), screenWidth, screenHeight);
    const int x = left > screenWidth ? 100 : left;
    const int y = top > screenHeight ? 100 : top;
    const int height = std::max(bottom - top, kMinimumHeight);
    setGeometry(x, y, std::max(right - left, 1), height);
}

bool CQmfFirmwareDialog::OnDestroyDialog() {
    m_bStateSaved = true;
    Close();
    const std::string path = BuildUserLinksIniPathIfReady();
    if (path.empty())
        return false;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Load(nullptr))
        return false;
    const QRect frame = geometry();
    ini.SetString(m_bLogOpen ? "1" : "0", kQmfSection, kDisclosureKey);
    ini.SetInt(kQmfSection, kTopKey, frame.top());
    ini.SetInt(kQmfSection, kLeftKey, frame.left());
    ini.SetInt(kQmfSection, kRightKey, frame.left() + frame.width());
    ini.SetInt(kQmfSection, kBottomKey, frame.top() + frame.height());
    return true;
}

void CQmfFirmwareDialog::OnUpload() {
    if (!m_pDevice)
        return;
    CFirmwareUploadFlagKeeper keeper;
    CFileSpec package;
    if (PackageOf(ChoosePackage(this), package)) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_pOk->setEnabled(false);
        m_pUpload->setEnabled(false);
        SetPosition(0);
        SetFirmwareUploadActive(true);
        m_pOk->setText(ResourceQString("OK", kOkText));
        try {
            const int result = RunPackage(m_pDevice, package, this, &FirmwareLogMessage);
            m_bUploadRun = true;
            if (result == kQmfRunDone)
                m_pOk->setText(ResourceQString("Done", kDoneText));
        } catch (...) {
            m_bUploadRun = true;
        }
        QGuiApplication::restoreOverrideCursor();
    }
    m_pOk->setEnabled(true);
    m_pUpload->setEnabled(true);
    setWindowTitle(m_initialCaption);
}

void CQmfFirmwareDialog::SetPosition(std::uint32_t position) { CProgressPC::SetPosition(position); }

int CQmfFirmwareDialog::Begin(std::uint32_t steps, const char* title, std::int32_t unused1, std::int32_t unused2) {
    CProgressPC::Begin(steps, title, unused1, unused2);
    if (title && *title)
        setWindowTitle(m_initialCaption + QStringLiteral(" (") + QString::fromUtf8(title) + QStringLiteral(")"));
    return 0;
}

void CQmfFirmwareDialog::End() {
    CProgress::End();
    SetPosition(0);
}

void CQmfFirmwareDialog::SetText(const char* text) {
    CProgress::SetText(text);
    if (text && *text)
        AppendFirmwareLogLine(QString::fromUtf8(text));
}

void CQmfFirmwareDialog::SetInfoText(const char* text) { SetText(text); }
