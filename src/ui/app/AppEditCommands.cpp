// The application's edit and file commands: Clear, Copy, Cut, Paste and Select All follow the
// focused text control or the active browser's thumbnail view, Undo and Redo work on the
// preview view's setup states, Save, final scan, Print Setup and Print, the commands handed to
// the preview window, the log progress window and the camera diagnostics.
#include <atomic>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "camera/capture/Camera.h"
#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "ui/app/App.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/AppWindows.h"

#if VANTREL_HAVE_PRINT_SUPPORT
#include <QPageSetupDialog>
#include <QPrinter>
#endif

namespace {

constexpr int kClearCommand = 57632;
constexpr int kCopyCommand = 57634;
constexpr int kCutCommand = 57635;
constexpr int kPasteCommand = 57637;
constexpr int kSelectAllCommand = 57642;
constexpr int kUndoCommand = 57643;
constexpr int kRedoCommand = 57644;
constexpr int kSaveCommand = 57603;
constexpr int kPrintSetupCommand = 57606;
constexpr int kPrintCommand = 57607;
// The column calibration of a type-3 back (Service menu); the id is ours, clear of the
// string table.
constexpr int kColumnCalibrationCommand = 41890;

// Preview window commands.
constexpr int kPreviewScanOrSave = 2023;
constexpr int kPreviewScanFinal = 2024;
constexpr int kPreviewReapplyCorrections = 1003;
constexpr int kPreviewApplySetupParts = 1045;
constexpr int kFirmwareUpdateCommand = 33058;
// The scanner model whose final scan the application does not offer.
constexpr int kScannerKindWithoutFinalScan = 13;
constexpr int kGhostRestartDelayMs = 200;

std::atomic<bool> gCameraDiagnosticsRunning{false};

// The focused control as the edit commands see it: a line edit, the edit part of a combo
// box with an edit field (a drop-down list has none), or a rich text control.
struct CFocusedText {
    QLineEdit* m_edit = nullptr;  // a plain edit control
    QComboBox* m_combo = nullptr; // a combo box with an edit field
    QTextEdit* m_rich = nullptr;
    QPlainTextEdit* m_plain = nullptr;

    QLineEdit* Line() const { return m_edit ? m_edit : (m_combo ? m_combo->lineEdit() : nullptr); }
    bool IsRich() const { return m_rich || m_plain; }
    // An edit control or a combo box with an edit field.
    bool IsTextControl() const { return Line() != nullptr; }
};

CFocusedText FocusedTextControl() {
    CFocusedText focused;
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return focused;
    if (auto* combo = qobject_cast<QComboBox*>(focus)) {
        if (combo->isEditable() && combo->lineEdit())
            focused.m_combo = combo;
        return focused;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
        if (auto* combo = qobject_cast<QComboBox*>(edit->parentWidget()); combo && combo->lineEdit() == edit)
            focused.m_combo = combo;
        else
            focused.m_edit = edit;
        return focused;
    }
    // The viewport of a text control can hold the focus too.
    for (QWidget* widget = focus; widget && !focused.IsRich(); widget = widget->parentWidget()) {
        focused.m_rich = qobject_cast<QTextEdit*>(widget);
        focused.m_plain = qobject_cast<QPlainTextEdit*>(widget);
        if (widget->isWindow())
            break;
    }
    return focused;
}

bool ClipboardOffersText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

} // namespace

bool CApp::IsCameraDiagnosticsRunning() {
    return gCameraDiagnosticsRunning.load();
}

bool CApp::HasFramePreview() const {
    return m_pMainFrame && m_pMainFrame->GetPreviewWindow() && GetPreviewWindowLink();
}

IPreviewWindowLink* CApp::GetPreviewWindow() const {
    return HasFramePreview() ? GetPreviewWindowLink() : nullptr;
}

bool CApp::IsEditCommandEnabled(int command) const {
    if (IsAppQuitting())
        return false;
    const CFocusedText focused = FocusedTextControl();
    QLineEdit* line = focused.Line();
    // The selection of an edit or of a combo box's edit field: start and end differ.
    const bool hasSelection = line && line->hasSelectedText();
    IIconViewerLink* viewer = GetActiveIconViewer();
    const bool viewerFocused = viewer && viewer->GetViewerWidget() &&
                               QApplication::focusWidget() == viewer->GetViewerWidget();
    switch (command) {
    case kCopyCommand:
        return hasSelection;
    case kClearCommand:
    case kCutCommand: {
        if (hasSelection)
            return true;
        IThumbnailListLink* list = viewerFocused ? viewer->GetThumbnailList() : nullptr;
        return list && list->CountSelected() > 0;
    }
    case kPasteCommand:
        return focused.IsTextControl() && ClipboardOffersText();
    case kSelectAllCommand:
        if (focused.m_edit)
            return !focused.m_edit->text().isEmpty();
        if (focused.m_rich)
            return !focused.m_rich->document()->isEmpty();
        if (focused.m_plain)
            return !focused.m_plain->document()->isEmpty();
        if (focused.m_combo)
            return false;
        return viewerFocused && viewer->GetLayoutRows() != 0 && viewer->GetLayoutColumns() != 0;
    default:
        return false;
    }
}

void CApp::OnEditCommand(int command) {
    if (!HasFramePreview() || IsAppQuitting())
        return;
    IIconViewerLink* viewer = GetActiveIconViewer();
    const bool viewerFocused = viewer && viewer->GetViewerWidget() &&
                               QApplication::focusWidget() == viewer->GetViewerWidget();
    if (viewerFocused) {
        // The thumbnail view: Clear and Cut delete the selected images, Select All selects
        // every thumbnail, Copy and Paste do nothing there.
        if (command == kClearCommand || command == kCutCommand)
            viewer->DeleteSelectedImages();
        else if (command == kSelectAllCommand)
            viewer->SelectAllThumbnails();
        return;
    }
    const CFocusedText focused = FocusedTextControl();
    if (QLineEdit* line = focused.Line()) {
        switch (command) {
        case kClearCommand:
            // Clear removes the selection only, never the character after the caret.
            if (line->hasSelectedText())
                line->del();
            break;
        case kCopyCommand:
            line->copy();
            break;
        case kCutCommand:
            line->cut();
            break;
        case kPasteCommand:
            line->paste();
            break;
        case kSelectAllCommand:
            // The caret goes to the end of the selection, scrolled into view.
            if (!line->text().isEmpty())
                line->selectAll();
            break;
        default:
            break;
        }
        return;
    }
    if (!focused.IsRich())
        return;
    auto run = [command](auto* text) {
        switch (command) {
        case kClearCommand: {
            QTextCursor cursor = text->textCursor();
            cursor.removeSelectedText();
            text->setTextCursor(cursor);
            break;
        }
        case kCopyCommand:
            text->copy();
            break;
        case kCutCommand:
            text->cut();
            break;
        case kPasteCommand:
            text->paste();
            break;
        case kSelectAllCommand:
            if (!text->document()->isEmpty())
                text->selectAll();
            break;
        default:
            break;
        }
    };
    if (focused.m_rich)
        run(focused.m_rich);
    else
        run(focused.m_plain);
}

void CApp::ShowLogProgressWindow() {
    ClearPreviewDragGhost();
    if (!m_pLogWindowLink) {
        TraceLog(eTraceApp, "CApp: no log progress window is installed; nothing shown");
        return;
    }
    m_pLogWindowLink->ShowLogWindow();
}

void CApp::OnPrintSetup() {
    // The ghost-rectangle cursor waits while the dialog runs and restarts 200 ms after the
    // last nested dialog; the program's windows are off meanwhile.
    CDelayGhostRectCursor ghost(kGhostRestartDelayMs);
    ClearPreviewDragGhost();
    CEnableWindows disable;
    if (m_printSetupRunner) {
        m_printSetupRunner();
        return;
    }
#if VANTREL_HAVE_PRINT_SUPPORT
    static QPrinter printer;
    QPageSetupDialog dialog(&printer, m_pMainFrame);
    dialog.exec();
#else
    TraceLog(eTraceApp, "CApp::OnPrintSetup: no print support in this build");
#endif
}

void CApp::OnPrint() {
    auto* browser = dynamic_cast<IBrowserWindowLink*>(ExistingWindow(EToolWindow::eIconViewer));
    if (!browser)
        return;
    if (!browser->PrintThumbnails())
        AppMessageBox(u"Print Failed!.");
}

void CApp::OnFirmwareUpdate() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (!preview)
        return;
    const bool timerRan = m_cameraStatusTimer != -1;
    StopCameraStatusTimer();
    // The monitor profile poll waits for the update and the camera poll restarts after it,
    // however the update ends.
    SuspendICMPoll(true);
    struct CRestart {
        CApp* app;
        bool timerRan;
        ~CRestart() {
            app->ResumeICMPoll();
            if (timerRan)
                app->StartCameraStatusTimer();
        }
    } restart{this, timerRan};
    preview->RunCommand(kFirmwareUpdateCommand);
}

void CApp::OnCameraDiagnostics() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (!preview || gCameraDiagnosticsRunning.exchange(true))
        return;
    struct CRunningMark {
        ~CRunningMark() { gCameraDiagnosticsRunning.store(false); }
    } mark;
    CDelayGhostRectCursor ghost(kGhostRestartDelayMs);
    preview->WriteCameraDiagnostics();
}

void CApp::OnColumnCalibration() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    CCamera* camera = preview ? preview->GetCurrentCameraObject() : nullptr;
    if (!camera)
        return;
    if (AppMessageBox(u"Do you really want to start Calvex column error calibration?", MB_YESNO | MB_ICONQUESTION) !=
        IDYES)
        return;
    bool failed = true;
    const bool updated = camera->RunColumnCalibration(nullptr, &failed);
    // A calibration that could not run (no calibration file, a failed or cancelled shot) is
    // reported as such, not as a back without column errors.
    if (failed && !updated) {
        AppMessageBox(u"Calvex column error calibration failed", MB_OK | MB_ICONERROR);
        return;
    }
    AppMessageBox(updated ? u"CCD calibration has been updated" : u"No uncorrected column errors found",
                  MB_OK | MB_ICONINFORMATION);
}

void CApp::BuildEditCommands() {
    for (int command : {kClearCommand, kCopyCommand, kCutCommand, kPasteCommand, kSelectAllCommand}) {
        m_commands.AddCommand(command, [this](int id) { OnEditCommand(id); });
        m_commands.AddUpdate(command, [this](CCmdUI& ui) { ui.Enable(IsEditCommandEnabled(ui.m_nID)); });
    }

    // The preview window, the view of the frame, takes undo and redo before the application.
    m_commands.AddCommand(kUndoCommand, [this](int) {
        IPreviewViewLink* view = HasFramePreview() ? GetPreviewView() : nullptr;
        if (view && view->GetUndoCount() > 1)
            GetPreviewWindow()->RunCommand(kUndoCommand);
    });
    m_commands.AddUpdate(kUndoCommand, [this](CCmdUI& ui) {
        IPreviewViewLink* view = GetPreviewView();
        ui.Enable(view && view->GetUndoCount() > 1);
    });
    m_commands.AddCommand(kRedoCommand, [this](int) {
        IPreviewViewLink* view = HasFramePreview() ? GetPreviewView() : nullptr;
        if (view && view->GetRedoCount() > 0)
            GetPreviewWindow()->RunCommand(kRedoCommand);
    });
    m_commands.AddUpdate(kRedoCommand, [this](CCmdUI& ui) {
        IPreviewViewLink* view = GetPreviewView();
        ui.Enable(view && view->GetRedoCount() > 0);
    });

    // Save and the preview's scan-or-save command.
    for (int command : {kSaveCommand, 32959}) {
        m_commands.AddCommand(command, [this](int id) {
            IPreviewWindowLink* preview = GetPreviewWindow();
            if (!preview)
                return;
            if (id == kSaveCommand)
                ClearPreviewDragGhost();
            preview->RunCommand(kPreviewScanOrSave);
        });
        m_commands.AddUpdate(command, [this](CCmdUI& ui) {
            IPreviewWindowLink* preview = GetPreviewWindow();
            IPreviewViewLink* view = GetPreviewView();
            bool enable = preview && view && view->ShowsImage();
            if (enable && preview->GetCurrentDeviceType() == 1) {
                ICaptureFlowLink* flow = preview->GetCaptureFlow();
                const CFileSpec file = flow ? flow->GetCurrentFileSpec() : CFileSpec();
                enable = !file.GetName().empty() && !file.IsTempFile();
            }
            ui.Enable(enable);
            // The window's own rule of its button 2023 has the last word.
            if (enable)
                preview->UpdateFinalScanCommand(&ui);
        });
    }
    m_commands.AddCommand(32958, [this](int) {
        if (IPreviewWindowLink* preview = GetPreviewWindow())
            preview->RunCommand(kPreviewScanFinal);
    });
    m_commands.AddUpdate(32958, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindow();
        ui.Enable(preview && preview->GetScannerModelKind() != kScannerKindWithoutFinalScan);
        // The window's scan rule of its button 2024.
        if (preview && ui.m_enabled)
            preview->UpdatePreviewCommand(&ui);
    });

    m_commands.AddCommand(kPrintSetupCommand, [this](int) { OnPrintSetup(); });
    m_commands.AddUpdate(kPrintSetupCommand,
                         [this](CCmdUI& ui) { ui.Enable(ExistingWindow(EToolWindow::eIconViewer) != nullptr); });
    m_commands.AddCommand(kPrintCommand, [this](int) { OnPrint(); });
    m_commands.AddUpdate(kPrintCommand, [this](CCmdUI& ui) {
        CToolWindow* window = ExistingWindow(EToolWindow::eIconViewer);
        auto* browser = dynamic_cast<IBrowserWindowLink*>(window);
        IIconViewerLink* viewer = browser ? browser->GetIconViewer() : nullptr;
        ui.Enable(viewer && window->isVisible() && window->window()->isActiveWindow() &&
                  viewer->IsAnyIconVisible());
    });

    // Exit waits while a command of the preview window runs.
    m_commands.AddUpdate(kExitCommand, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ui.Enable(!(preview && preview->IsCommandRunning()));
    });

    // Corrections re-applied and the current setup's parts applied, from the main window.
    for (const std::pair<int, int>& entry : {std::pair{33420, kPreviewReapplyCorrections},
                                             std::pair{33421, kPreviewApplySetupParts}}) {
        const int command = entry.first;
        const int previewCommand = entry.second;
        m_commands.AddCommand(command, [this, previewCommand](int) {
            if (IPreviewWindowLink* preview = GetPreviewWindow())
                preview->RunCommand(previewCommand);
        });
        m_commands.AddUpdate(command, [this](CCmdUI& ui) {
            QWidget* active = QApplication::activeWindow();
            ui.Enable(active && m_pMainFrame &&
                      (active == m_pMainFrame || active == m_pMainFrame->GetPreviewWindow()));
        });
    }

    m_commands.AddCommand(kFirmwareUpdateCommand, [this](int) { OnFirmwareUpdate(); });
    m_commands.AddUpdate(kFirmwareUpdateCommand, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindow();
        ui.Enable(preview && preview->IsCommandEnabled(kFirmwareUpdateCommand));
    });

    m_commands.AddCommand(33065, [this](int) {
        if (GetPreviewWindow())
            ShowLogProgressWindow();
    });
    m_commands.AddUpdate(33065, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ui.Enable(preview && !preview->IsCameraMode() && preview->IsScanToFileButtonEnabled());
    });

    m_commands.AddCommand(41845, [this](int) { OnCameraDiagnostics(); });
    m_commands.AddUpdate(41845, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ui.Enable(!gCameraDiagnosticsRunning.load() && preview && preview->GetCurrentCameraBackType() == 3);
    });
    // The command id is ours: no menu of the design names this command.
    m_commands.AddCommand(kColumnCalibrationCommand, [this](int) { OnColumnCalibration(); });
    m_commands.AddUpdate(kColumnCalibrationCommand, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ui.Enable(preview && preview->GetCurrentCameraBackType() == 3);
    });
}
