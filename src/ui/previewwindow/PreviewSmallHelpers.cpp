// Small helpers of the preview window: the working mark of the main window title, soft
// proof, the auto focus indicator, the preview's off-screen size, the default output
// profiles of the colour manager, undo and redo on the preview's correction
// states, the reason texts of the window's messages, and what the setup sheet, the main
// frame's commands and Preferences ask of the window's camera, scanner and corrections.
#include <algorithm>

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "devices/Device.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/MessageFactoryPC.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/kit/ColorInfoView.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewUpdater.h"
#include "ui/previewwindow/PreviewViewRules.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowControls.h"

namespace {

constexpr int kFocusValueReadout = 1377;
constexpr unsigned kFrameNotRecognizedText = 41770;
constexpr unsigned kReasonText = 41761;
// The catalogue's scanner message that names an unrecognised frame.
constexpr std::int16_t kScannerSection = 19;
constexpr int kFrameNotRecognizedMessage = 5;
// The status texts of the camera's codes.
constexpr int kCameraStatusGroup = 2;
// Codes from here on are messages of the catalogue's scanner errors.
constexpr int kFirstScannerErrorCode = 809;

} // namespace

void CPreviewWindow::SetWorkingTitle(bool working) {
    if (IsAppClosing() || !m_pPreview || !m_pPreview->m_bHasImage)
        return;
    const QString title = GetMainWindowTitle();
    const bool hires = m_pPreview->IsHiresMode();
    TraceLog(0x10, "SetWorkingTitle(bWorking:%s) m_pPreview->HiresMode():%s nIndex:%i", working ? "Yes" : "No",
              hires ? "Yes" : "No", static_cast<int>(title.lastIndexOf(QLatin1Char('*'))));
    const QString next = QString::fromStdU16String(WorkingTitle(title.toStdU16String(), hires, working));
    if (next != title)
        SetMainFrameCaption(next);
}

bool CPreviewWindow::IsDisplayOptionOffered() {
    return !IsAppClosing() && m_bSoftProofAvailable;
}

void CPreviewWindow::ToggleDisplayOption() {
    RestoreMonitorGammaRamp();
    m_bSoftProof = !m_bSoftProof;
    CImageData* data = GetImageData();
    if (CImageCorrection* correction = data ? data->GetCorrection() : nullptr)
        correction->m_softProof = m_bSoftProof ? 1 : 0;
    if (m_pPreview)
        m_pPreview->RequestUpdate(0, 0);
    ShowSoftProofInColorInfo();
}

void CPreviewWindow::ShowSoftProofInColorInfo() {
    if (auto* row = dynamic_cast<CColorInfoView*>(m_pColorInfoView)) {
        row->m_bSoftProof = m_bSoftProof;
        row->update();
    }
}

void CPreviewWindow::SetFocusIndicator(int value) {
    if (!m_pFocusIndicator)
        return;
    m_pFocusIndicator->SetValue(value);
    update();
}

void CPreviewWindow::UpdateFocusIndicator() {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    CScanner* device = data->GetDeviceScanner();
    if (!device || data->GetCurrentSource() != device || !description->m_autoFocus) {
        if (auto* label = dynamic_cast<QLabel*>(GetControl(kFocusValueReadout)))
            label->clear();
        SetFocusIndicator(kFocusIndicatorOff);
        return;
    }
    int lastFocus = -1;
    int range = 0;
    if (const auto* film = dynamic_cast<const CScannerSCSI*>(device)) {
        lastFocus = film->GetLastFocus();
        range = film->GetFocusRange();
    }
    SetFocusIndicator(FocusIndicatorValue(lastFocus, range));
}

void CPreviewWindow::UpdatePreviewOffscreenSize() {
    if (!m_pPreview || IsAppClosing())
        return;
    int width = 0;
    int height = 0;
    if (IsCameraDeviceSelected()) {
        int sensorWidth = kDefaultSensorWidth;
        int sensorHeight = kDefaultSensorHeight;
        if (m_getSensorSize && !m_getSensorSize(sensorWidth, sensorHeight)) {
            // A camera that reports no sensor size gets the default size rather than
            // buffers of nothing.
            sensorWidth = kDefaultSensorWidth;
            sensorHeight = kDefaultSensorHeight;
        }
        QSize desktop = m_getDesktopSize ? m_getDesktopSize() : QSize();
        if (!m_getDesktopSize)
            if (QScreen* screen = QGuiApplication::primaryScreen())
                desktop = screen->size();
        const SOffscreenSize size = CameraOffscreenSize(sensorWidth, sensorHeight, desktop.width(), desktop.height());
        width = size.width;
        height = size.height;
    } else {
        const CDebugSettings* settings = GetDebugSettings();
        width = ScannerOffscreenSide(settings ? settings->m_BitmapX : 0);
        height = ScannerOffscreenSide(settings ? settings->m_BitmapY : 0);
    }
    if (m_resizeOffscreen)
        m_resizeOffscreen(width, height);
    else
        m_pPreview->CreateOffscreenImages(width, height);
}

void CPreviewWindow::ApplyOutputProfiles() {
    CPreferencesPC* preferences = GetAppPreferences();
    CImageData* data = GetImageData();
    CColorManager* manager = data ? data->GetColorManager() : nullptr;
    if (!preferences || !manager)
        return;
    for (int kind = 1; kind <= 3; ++kind) {
        // The preferences hold the profile's file name; the colour manager finds it in the
        // colour folders.
        CFileSpec profile(preferences->GetDefaultOutProfileSpec(kind).GetName());
        if (manager->ValidateProfile(kind, profile, nullptr) != -1)
            manager->SetDefaultProfile(kind, profile.GetName());
    }
}

void CPreviewWindow::OnUndo() {
    if (m_pPreview)
        m_pPreview->Undo();
}

void CPreviewWindow::OnRedo() {
    if (m_pPreview)
        m_pPreview->Redo();
}

QString CPreviewWindow::FormatStatusMessage(int code) {
    CImageData* data = GetImageData();
    if (!data)
        return {};
    if (IsCameraDeviceSelected())
        return GetStatusText(kCameraStatusGroup, code);
    if (code == -2) {
        const QString text =
            QString::fromStdU16String(LocalizeMessage(kScannerSection, kFrameNotRecognizedMessage, u""));
        return text.isEmpty() ? ResourceQString("Frame not recognized.", kFrameNotRecognizedText) : text;
    }
    CScanner* source = data->GetCurrentSource();
    return source ? QString::fromStdString(source->GetErrorText(code)) : QString();
}

QString CPreviewWindow::FormatErrorMessage(int code, int headingId) {
    if (AreMessageBoxesSuppressed())
        return {};
    QString text = ResourceQString("Error!", static_cast<unsigned>(headingId));
    text += QStringLiteral(". ");
    text += ResourceQString("Reason:", kReasonText);
    text += QLatin1Char(' ');
    if (code < kFirstScannerErrorCode)
        text += FormatStatusMessage(code);
    else
        text += QString::fromStdU16String(
            LoadTextByKind(kScannerErrorTextKind, static_cast<unsigned>(code - kFirstScannerErrorCode)));
    return text;
}

QLabel* CPreviewWindow::GetCodeEntryFeedback() const {
    return qobject_cast<QLabel*>(m_pCodeEntryFeedback.data());
}

void CPreviewWindow::ShowCodeEntryFeedback(int count, QWidget* window) {
    QWidget* anchor = window ? GetDlgItem(window, kFormAnchorControl) : nullptr;
    if (!anchor)
        return;
    QLabel* strip = GetCodeEntryFeedback();
    if (!strip || strip->parentWidget() != window) {
        delete m_pCodeEntryFeedback.data();
        strip = new QLabel(window);
        strip->setBackgroundRole(QPalette::Button);
        strip->setAutoFillBackground(true);
        // The form's anchor is tall: the letters sit in the strip's first line, right below it.
        strip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_pCodeEntryFeedback = strip;
    }
    const QPoint origin = anchor->mapTo(window, QPoint(0, anchor->height()));
    strip->setGeometry(QRect(origin, anchor->size()));
    strip->setText(QString(std::max(count, 0), QLatin1Char('*')));
    // An empty strip goes: nothing of it stays over a form laid out anew later.
    strip->setVisible(count > 0);
    strip->raise();
}

bool CPreviewWindow::GetCameraIsoRange(float& lowest, float& highest) {
    if (GetCurrentDeviceType() != kDeviceTypeCamera)
        return false;
    CCamera* camera = GetCurrentCameraObject();
    if (!camera)
        return false;
    // A camera without its command interface reports the smallest ISO of the list.
    const CCameraHW* hw = camera->GetHW();
    lowest = hw ? static_cast<float>(hw->GetBaseISO()) : 50.0f;
    highest = camera->GetMaxISO();
    return true;
}

int CPreviewWindow::GetScannerModelKind() {
    CImageData* data = GetImageData();
    const CScanner* scanner = data ? data->GetDeviceScanner() : nullptr;
    return scanner ? scanner->GetModel() : -1;
}

bool CPreviewWindow::GetColorNoiseSettings(unsigned& radius) {
    CImageData* data = GetImageData();
    const CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    radius = correction ? static_cast<unsigned>(std::max(0, correction->m_colorNoiseRadius)) : 0u;
    return correction && correction->m_applyCNFilter != 0;
}

void CPreviewWindow::SetMonitorFeedback(bool on) {
    if (!m_pPreviewUpdater || m_pPreviewUpdater->IsGammaRampMode() == on)
        return;
    CreatePreviewUpdater();
}
