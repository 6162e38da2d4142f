// The row of tool-window toggles: which toggle belongs to which tool window, their check
// states, and their arrangement for the current device.
#include <QAbstractButton>

#include "core/AppState.h"
#include "devices/Device.h"
#include "ui/frame/AppLink.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// The toggles by tool index (0 none).
constexpr int kToolButtonIds[] = {33418, 2016, 33419, 1030, 2022, 2143, 2021, 32936, 32939, 32940, 0, 32773};
constexpr int kRowAnchorButton = 32936;
constexpr int kRowNextButton = 32924;
constexpr int kRowPreviousButton = 32925;
constexpr int kRowBatchButton = 2022;
constexpr int kRowCaptureFolderButton = 2143;
constexpr int kRowScanFileButton = 32773;
constexpr int kRowGap = 5;

void SetCheckedIfDifferent(QAbstractButton* button, bool check) {
    if (button && button->isCheckable() && button->isChecked() != check)
        button->setChecked(check);
}

} // namespace

QAbstractButton* CPreviewWindow::GetToolButton(int index) const {
    if (index < 0 || index >= static_cast<int>(std::size(kToolButtonIds)) || kToolButtonIds[index] == 0)
        return nullptr;
    // The exposure window's button sits in the colour-temperature panel.
    return qobject_cast<QAbstractButton*>(FindControl(kToolButtonIds[index]));
}

void CPreviewWindow::SetToolButtonCheck(int toolIndex, bool check) {
    if (IsAppQuitting() || IsAppClosing())
        return;
    QAbstractButton* button = GetToolButton(toolIndex);
    SetCheckedIfDifferent(button, check);
    if (button && IsMaximisedLayout())
        SetPanelControlState(-1, button, -1);
}

void CPreviewWindow::SetToolButtonCheckById(int buttonId, bool check) {
    if (IsAppQuitting() || IsAppClosing())
        return;
    SetCheckedIfDifferent(qobject_cast<QAbstractButton*>(GetControl(buttonId)), check);
}

int CPreviewWindow::ChooseAutoFocusLayout(bool cameraMode, bool cameraDevice, bool autoFocusScanner) {
    if (cameraDevice || !autoFocusScanner)
        return cameraMode ? 1 : 4;
    return cameraMode ? 2 : 3;
}

void CPreviewWindow::ArrangeToolButtonRow() {
    QWidget* anchor = GetControl(kRowAnchorButton);
    if (!anchor)
        return;
    const QRect base = anchor->geometry();
    const int width = base.width();
    // Each slot is one button wide at the anchor's height; a missing button keeps its slot.
    auto place = [this, &base, width](int id, int left) {
        if (QWidget* button = GetControl(id))
            button->setGeometry(left, base.top(), width, base.height());
    };
    CDevice* device = GetCurrentDevice();
    const bool camera = device && device->GetType() == kDeviceTypeCamera;
    if (camera) {
        const int captureFolder = base.left() - width;
        place(kRowCaptureFolderButton, captureFolder);
        place(kRowNextButton, captureFolder - kRowGap - width);
        place(kRowPreviousButton, captureFolder - kRowGap - 2 * width);
        return;
    }
    const int next = base.left() - kRowGap - width;
    const int previous = next - width;
    const int batch = previous - kRowGap - width;
    place(kRowNextButton, next);
    place(kRowPreviousButton, previous);
    place(kRowBatchButton, batch);
    place(kRowScanFileButton, IsModel13Scanner() ? batch : batch - width);
}
