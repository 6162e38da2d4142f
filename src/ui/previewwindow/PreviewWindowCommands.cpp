// The window's commands: the form's buttons and the application's menu commands that the
// window carries out reach the same handlers.
#include <QAbstractButton>
#include <QApplication>

#include "ui/frame/AppLink.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// Buttons that show or hide a tool window through the application's command.
struct SFormToggleCommand {
    int button;
    int appCommand;
};
constexpr SFormToggleCommand kFormToggleCommands[] = {
    {33418, 32984}, // gradation
    {2016, 33416},  // histogram
    {33419, 32985}, // colour correction
    {1030, 32986},  // texture
    {2021, 32987},  // detail views
    {2022, 32988},  // batch scan
    {2143, 33051},  // the capture folder's image window (camera only)
    {32773, 33032}, // scans to raw scan files
};

constexpr int kFormRotateLeft = 1067;
constexpr int kFormRotateRight = 32921;
constexpr int kFormMirror = 1078;
constexpr int kFormCropMask = 32923;
constexpr int kFormGrid = 2032;
constexpr int kFormAutoCorrections = 1003;
constexpr int kFormReloadCorrections = 1045;
// The auto-focus toggle runs its handler as a command too (the batch run sets it so).
constexpr int kCommandAutoFocusToggle = 1373;
// The correction undo list (57643 undo, 57644 redo) and the command the window swallows.
constexpr int kUndoCommand = 57643;
constexpr int kRedoCommand = 57644;
constexpr int kSwallowedCommand = 57667;

bool IsFormButtonChecked(const CPreviewWindow& window, int id) {
    auto* button = dynamic_cast<QAbstractButton*>(window.GetControl(id));
    return button && button->isChecked();
}

} // namespace

void CPreviewWindow::ConnectFormCommands() {
    const auto connect = [this](int id, auto handler) {
        if (auto* button = qobject_cast<QAbstractButton*>(GetControl(id)))
            QObject::connect(button, &QAbstractButton::clicked, this, handler);
    };
    connect(kScanPreviewButton, [this] { RunCommand(kScanPreviewButton); });
    connect(kScanFinalButton, [this] { RunCommand(kScanFinalButton); });
    connect(kFormAutoCorrections, [this] { RunCommand(kFormAutoCorrections); });
    connect(kFormReloadCorrections, [this] { RunCommand(kFormReloadCorrections); });
    for (const SFormToggleCommand& toggle : kFormToggleCommands)
        connect(toggle.button, [command = toggle.appCommand] {
            if (IAppLink* app = GetAppLink())
                app->ExecuteCommand(command);
        });
}

void CPreviewWindow::RunCommand(int command) {
    const Qt::KeyboardModifiers keys = QApplication::keyboardModifiers();
    const bool alt = keys & Qt::AltModifier;
    const bool ctrl = keys & Qt::ControlModifier;
    switch (command) {
    case kScanPreviewButton:
        OnPreviewOrCapture();
        break;
    case kScanFinalButton:
        OnScanFinal();
        break;
    case 33058:
        OnCameraSystemUpdate();
        break;
    case 32925:
        OnPreviousImage();
        break;
    case 32924:
        OnNextImage();
        break;
    case kFormRotateLeft:
        OnRotateLeft();
        break;
    case kFormRotateRight:
        OnRotateRight();
        break;
    case kFormMirror:
        OnMirror();
        break;
    case kFormCropMask:
        OnCropMask(alt, ctrl);
        break;
    case kFormGrid:
        OnGrid(alt, ctrl);
        break;
    case kOverlayButton:
        OnOverlay(alt, ctrl);
        break;
    case kFormAutoCorrections:
        OnAutoCorrections();
        break;
    case kFormReloadCorrections:
        OnReloadCorrections();
        break;
    case kCommandAutoFocusToggle:
        OnAutoFocus();
        break;
    case kUndoCommand:
        OnUndo();
        break;
    case kRedoCommand:
        OnRedo();
        break;
    case kSwallowedCommand:
        break;
    default:
        OnZoomCommand(command);
        break;
    }
}

bool CPreviewWindow::IsCommandOptionOn(int command) {
    switch (command) {
    case kFormGrid:
    case kFormCropMask:
    case kFormMirror:
        return IsFormButtonChecked(*this, command);
    default:
        return false;
    }
}
