// The row of tool-window toggles: which toggle belongs to which tool window, their check
// states, and their arrangement for the current device.
#include <QAbstractButton>
#include <QGridLayout>

#include "core/AppState.h"
#include "devices/Device.h"
#include "ui/frame/AppLink.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// The toggles by tool index (0 none).
constexpr int kToolButtonIds[] = {33418, 2016, 33419, 1030, 2022, 2143, 2021, 32936, 32939, 32940, 0, 32773};
constexpr int kRowAnchorButton = 32936;
constexpr int kRowBatchButton = 2022;
constexpr int kRowCaptureFolderButton = 2143;
constexpr int kRowScanFileButton = 32773;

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
    auto* grid = m_pToolArea ? qobject_cast<QGridLayout*>(m_pToolArea->layout()) : nullptr;
    if (!anchor || !grid)
        return;
    // The toggles sit in the cells of the tool area's grid that follow the image browser
    // toggle, outward in the source's order; the grid's spacing stands in for the row's gaps.
    // In the maximised layout the controls are out of the grid: their records keep the cells
    // they get back on leaving it. A button that does not exist keeps its cell.
    const int columns = grid->columnCount();
    auto cellOf = [this, grid, columns](QWidget* control) {
        int row = -1, column = -1, rowSpan = 1, columnSpan = 1;
        if (const int index = grid->indexOf(control); index >= 0)
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        else if (const PanelLayoutRecord* record = FindLayoutRecord(control); record && record->row >= 0)
            row = record->row, column = record->column, columnSpan = record->columnSpan;
        return row < 0 ? -1 : row * columns + column + columnSpan - 1;
    };
    const int anchorCell = cellOf(anchor);
    if (anchorCell < 0)
        return;
    CDevice* device = GetCurrentDevice();
    const bool camera = device && device->GetType() == kDeviceTypeCamera;
    // Camera: the capture-folder toggle beside the browser toggle. Scanner: the batch scan
    // toggle, then the scan-file toggle, which takes the batch toggle's cell on model 13.
    const int cameraOrder[] = {kRowCaptureFolderButton, kRowBatchButton, kRowScanFileButton};
    const int scannerOrder[] = {kRowBatchButton, kRowScanFileButton, kRowCaptureFolderButton};
    const int model13Order[] = {kRowScanFileButton, kRowBatchButton, kRowCaptureFolderButton};
    const int* order = camera ? cameraOrder : IsModel13Scanner() ? model13Order : scannerOrder;
    for (int i = 0; i < 3; ++i) {
        QWidget* button = GetControl(order[i]);
        if (!button)
            continue;
        const int cell = anchorCell + 1 + i;
        if (grid->indexOf(button) >= 0) {
            grid->removeWidget(button);
            grid->addWidget(button, cell / columns, cell % columns);
        } else if (PanelLayoutRecord* record = FindLayoutRecord(button); record && record->row >= 0) {
            record->row = cell / columns;
            record->column = cell % columns;
        }
    }
}
