// The scanner calibration commands of the preview window: the focus calibration (with the
// motor positions and the CCD imprint calibration as hidden variants), the white
// calibrations and the feeder check. The window keeps the guards, the order of the scanner's
// steps and the messages; the scanner and the service dialogs do the work.
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include <QApplication>
#include <QMessageBox>

#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/ServiceLevel.h"
#include "pipeline/ImageData.h"
#include "platform/FrameworkException.h"
#include "scanner/ScannerSCSI.h"
#include "settings/PreferencesPC.h"
#include "settings/Progress.h"
#include "ui/frame/PreviewServiceLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/previewwindow/PreviewCalibration.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/ScannerCalibrationLink.h"
#include "ui/previewwindow/ScannerImprintLink.h"

namespace {

constexpr int kImprintStoreEnd = 1318;
constexpr int kImprintCalibrateEnd = 1319;
constexpr int kFirstSetCodes[4] = {3, 16, 7, 18};
constexpr int kSecondSetCodes[4] = {9, 17, 19, 14};
constexpr int kFirstSetLevel = 0;
constexpr int kSecondSetLevel = 5;
constexpr const char* kCalibrationSourceFile = "..\\Source\\CPreviewWindow";

// The caption of the focus results: its text without the trailing "...".
QString FocusCaption() {
    QString caption = ResourceQString("Focus Calibration...", 46062);
    if (caption.endsWith(QStringLiteral("...")))
        caption.chop(3);
    return caption;
}

} // namespace

int WhiteCalibrationModeOf(int entry) {
    switch (entry) {
    case 0:
        return 5;
    case 1:
        return 4;
    case 2:
        return 24;
    default:
        return 2;
    }
}

Qt::KeyboardModifiers CPreviewWindow::CalibrationModifiers() {
    if (m_keyModifiers)
        return m_keyModifiers();
    // The keys as the application's key state follows them, and as the system reports them.
    Qt::KeyboardModifiers keys = QApplication::queryKeyboardModifiers();
    if (IsKeyHeld(eHeldKeyAlt))
        keys |= Qt::AltModifier;
    if (IsKeyHeld(eHeldKeyCtrl))
        keys |= Qt::ControlModifier;
    if (IsKeyHeld(eHeldKeyShift))
        keys |= Qt::ShiftModifier;
    return keys;
}

void CPreviewWindow::ShowCalibrationResult(const QString& text, const QString& caption) {
    if (m_showCalibrationResult)
        m_showCalibrationResult(text, caption);
    else if (!AreMessageBoxesSuppressed())
        QMessageBox::warning(this, caption, text);
}

void CPreviewWindow::ReportCalibrationException() {
    // The framework's exceptions and exhausted memory get the program's report (a report of
    // the exception's own, else the file or the out-of-memory text); a standard exception
    // shows only its description, and anything else only hides the progress window.
    try {
        throw;
    } catch (const CFrameworkException&) {
        HideProgressWindow();
        ReportCurrentException(kCalibrationSourceFile, __LINE__);
    } catch (const std::bad_alloc&) {
        HideProgressWindow();
        ReportCurrentException(kCalibrationSourceFile, __LINE__);
    } catch (const std::exception& error) {
        ShowInfo(QString::fromUtf8(error.what()));
    } catch (...) {
        HideProgressWindow();
    }
}

void CPreviewWindow::WithCalibrationSides(const std::function<void()>& body) {
    CImageData* data = GetImageData();
    CScannerSCSI* film = data ? dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()) : nullptr;
    if (m_pCalibrationScanner || !film) {
        body();
        return;
    }
    CScannerCalibrationLink scanner(*film, data->GetProgress());
    std::unique_ptr<IPreviewCalibrationDialogs> dialogs = GetPreviewServiceLinks().CreateCalibrationDialogs(film, this);
    struct SRestore {
        IPreviewCalibrationScanner*& scanner;
        IPreviewCalibrationDialogs*& dialogs;
        IPreviewCalibrationDialogs* keptDialogs;
        ~SRestore() {
            scanner = nullptr;
            dialogs = keptDialogs;
        }
    } restore{m_pCalibrationScanner, m_pCalibrationDialogs, m_pCalibrationDialogs};
    m_pCalibrationScanner = &scanner;
    if (!m_pCalibrationDialogs)
        m_pCalibrationDialogs = dialogs.get();
    body();
}

void CPreviewWindow::RunCalibrationStep(const std::function<void()>& step) {
    if (m_bCalibrationRunning)
        return;
    m_bCalibrationRunning = true;
    SetMainStatusText(45049, "Calibrating the scanner...");
    try {
        WithCalibrationSides(step);
    } catch (...) {
        ReportCalibrationException();
    }
    SetMainStatusText(0, "");
    m_bCalibrationRunning = false;
}

void CPreviewWindow::OnCalibrate() {
    RunCalibrationStep([this] {
        const Qt::KeyboardModifiers keys = CalibrationModifiers();
        const bool alt = keys & Qt::AltModifier;
        if (alt && (keys & Qt::ControlModifier))
            ShowMotorPositions();
        else if (alt && (keys & Qt::ShiftModifier))
            RunImprintCalibration();
        else
            RunFocusCalibration();
    });
}

void CPreviewWindow::ShowMotorPositions() {
    if (m_pCalibrationScanner && m_pCalibrationDialogs)
        m_pCalibrationDialogs->ShowMotorPositions();
}

void CPreviewWindow::RunImprintCalibration() {
    // The switch lives in the preferences (kept in both preference files); without them the
    // window's own copy stands in.
    CPreferencesPC* preferences = GetAppPreferences();
    if (preferences)
        m_bImprintCorrection = preferences->GetScannerOption() != 0;
    // The installed scanner side, else the film scanner of the image data.
    std::optional<CScannerImprintLink> ownLink;
    IImprintCalibrationScanner* scanner = m_pCalibrationScanner;
    if (!scanner) {
        CImageData* data = GetImageData();
        CScannerSCSI* film = data ? dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()) : nullptr;
        if (!film)
            return;
        scanner = &ownLink.emplace(*film, data->GetProgress());
    }
    const bool previous = m_bImprintCorrection;
    const int state = scanner->QueryFaultPixelState();
    bool option = previous;
    std::unique_ptr<IPreviewCalibrationDialogs> ownDialogs;
    IPreviewCalibrationDialogs* dialogs = m_pCalibrationDialogs;
    if (!dialogs)
        dialogs = (ownDialogs = GetPreviewServiceLinks().CreateCalibrationDialogs(nullptr, this)).get();
    const int end = dialogs ? dialogs->RunImprintDialog(option, state == 2) : 0;
    bool setting = previous;
    if (end == kImprintStoreEnd) {
        setting = option;
        if (AskOkCancel(
                ResourceQString("The CCD imprint correction setting will be changed. Continue?", 41544))) {
            scanner->ReloadFaultPixelTable();
            scanner->SyncModePages(false);
        }
    } else if (end == kImprintCalibrateEnd) {
        setting = true;
        const bool go =
            state != 1 ||
            AskOkCancel(ResourceQString("A CCD imprint calibration exists already. Replace it?", 41543));
        if (go)
            scanner->RunImprintCalibration();
    }
    m_bImprintCorrection = setting;
    if (preferences)
        preferences->SetScannerOption(setting ? 1 : 0);
    scanner->SetImprintCorrection(setting);
}

int CPreviewWindow::RunFocusStep(int code, int level) {
    CProgress* progress = CalibrationProgress();
    if (progress)
        progress->SetText("");
    const int result = m_pCalibrationScanner ? m_pCalibrationScanner->RunFocusStep(code, level) : 0;
    if (progress)
        progress->End();
    return result;
}

CProgress* CPreviewWindow::CalibrationProgress() {
    CImageData* data = GetImageData();
    return data ? data->GetProgress() : nullptr;
}

void CPreviewWindow::ShowCalibrationUpdate() {
    if (CProgress* progress = CalibrationProgress()) {
        progress->EnableCancel(false);
        progress->SetText(ResourceQString("Updating calibration values. Please wait...", 41651).toUtf8().constData());
    }
}

void CPreviewWindow::RunFocusSet(const int (&codes)[4], int level, int firstPosition, bool adjust, bool writeBack,
                                 bool measure, int& error, std::array<int, 8>& values,
                                 std::array<std::array<std::uint8_t, 20>, 8>& records) {
    IPreviewCalibrationScanner* scanner = m_pCalibrationScanner;
    if (adjust) {
        scanner->PrepareFocusing();
        for (int code : codes) {
            error = RunFocusStep(code, level);
            if (error)
                break;
        }
        if (!error) {
            if (writeBack)
                scanner->TakeFocusValues(level);
            ShowCalibrationUpdate();
            scanner->SyncModePages(false);
        }
        scanner->EndFocusing();
    }
    if (!measure || error)
        return;
    for (int i = 0; i < 4 && !error; ++i) {
        const int position = firstPosition + i;
        error = scanner->MeasureFocus(position, values[static_cast<std::size_t>(position)],
                                      records[static_cast<std::size_t>(position)]);
    }
}

void CPreviewWindow::RunFocusCalibration() {
    IPreviewCalibrationScanner* scanner = m_pCalibrationScanner;
    if (!scanner || !m_pCalibrationDialogs)
        return;
    const int focusKind = scanner->GetFocusKind();
    const bool typeTwo = scanner->GetScannerType() == 2;
    const bool serviceTwo = TestServiceAccessBit(2);
    IPreviewCalibrationDialogs::SFocusOptions options;
    if (serviceTwo)
        options.measure = options.second = true;
    if (!m_pCalibrationDialogs->RunFocusDialog(typeTwo, options))
        return;
    const Qt::KeyboardModifiers keys = CalibrationModifiers();
    const bool altShift = (keys & Qt::AltModifier) && (keys & Qt::ShiftModifier);
    const bool measure = options.measure;
    const bool adjust = !(serviceTwo && altShift);
    const bool writeBack = serviceTwo && focusKind != 2 && options.measure;
    const bool firstSet = typeTwo ? options.firstSet : true;
    const bool secondSet = typeTwo && options.secondSet;
    if (CProgress* progress = CalibrationProgress())
        progress->EnableCancel(true);
    int error = 0;
    std::array<int, 8> values{};
    std::array<std::array<std::uint8_t, 20>, 8> records{};
    if (firstSet)
        RunFocusSet(kFirstSetCodes, kFirstSetLevel, 0, adjust, writeBack, measure, error, values, records);
    if (secondSet && !error)
        RunFocusSet(kSecondSetCodes, kSecondSetLevel, 4, adjust, writeBack, measure, error, values, records);
    if (adjust && !error && TestServiceAccessBit(1)) {
        ShowCalibrationUpdate();
        error = scanner->SyncModePages(true);
    }
    if (measure && !error)
        m_pCalibrationDialogs->ShowFocusInfo(focusKind, values, records);
    ShowCalibrationResult(error ? ResourceQString("Focus calibration failed!", 46061)
                                : ResourceQString("Focus calibration was successfully finished", 46060),
                          FocusCaption());
}

void CPreviewWindow::OnWhiteCalibration() {
    const Qt::KeyboardModifiers keys = CalibrationModifiers();
    RunWhiteCalibration((keys & Qt::AltModifier) && (keys & Qt::ControlModifier));
}

void CPreviewWindow::RunWhiteCalibration(bool select) {
    if (m_bBusy || m_bCalibrationRunning)
        return;
    m_bBusy = true;
    m_bCalibrationRunning = true;
    SetMainStatusText(45048, "White calibration...");
    try {
        WithCalibrationSides([this, select] {
            if (select)
                SelectWhiteCalibration();
            else
                RunExternalWhiteCalibration();
        });
    } catch (...) {
        ReportCalibrationException();
    }
    SetMainStatusText(0, "");
    m_bBusy = false;
    m_bCalibrationRunning = false;
}

void CPreviewWindow::SelectWhiteCalibration() {
    if (!m_pCalibrationScanner || !m_pCalibrationDialogs)
        return;
    int entry = 0;
    std::uint16_t value = 0;
    if (m_pCalibrationDialogs->SelectWhiteCalibration(entry, value))
        m_pCalibrationScanner->RunWhiteCalibration(WhiteCalibrationModeOf(entry), value);
}

void CPreviewWindow::RunExternalWhiteCalibration() {
    if (!m_pCalibrationScanner || !m_pCalibrationDialogs)
        return;
    const bool typeTwo = m_pCalibrationScanner->GetScannerType() == 2;
    const QString first = typeTwo ? ResourceQString("the white calibration slide", 117)
                                  : ResourceQString("the white calibration target", 115);
    const QString title = typeTwo ? ResourceQString("External white calibration", 118)
                                  : ResourceQString("External white calibration", 120);
    QString message = ResourceQString(
        "Insert ^0 and make sure its white value is ^1. Press OK to start the calibration.", 119);
    message.replace(QStringLiteral("^0"), first);
    message.replace(QStringLiteral("^1"), typeTwo ? QStringLiteral("300") : QStringLiteral("210"));
    if (!m_pCalibrationDialogs->RunExternalWhiteDialog(title, message))
        return;
    const int result = m_pCalibrationScanner->RunExternalWhiteCalibration();
    ShowCalibrationResult(result ? ResourceQString("White calibration failed!", 46058)
                                 : ResourceQString("White calibration was successfully finished", 46057),
                          ResourceQString("White calibration", 46059));
}

void CPreviewWindow::OnCheckFeeder() {
    if (m_bBusy || m_bCalibrationRunning)
        return;
    m_bBusy = true;
    m_bCalibrationRunning = true;
    try {
        WithCalibrationSides([this] {
            if (m_pCalibrationScanner)
                m_pCalibrationScanner->CheckFeeder();
        });
    } catch (...) {
        ReportCalibrationException();
    }
    m_bBusy = false;
    m_bCalibrationRunning = false;
}
