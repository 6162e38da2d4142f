// The service dialogs of the calibration commands in the program: the focus options
// (CVegaFocusCaliDlg for the newer scanner line, else CFocusCaliDlg with template 298), the
// CCD imprint dialog, the motor positions of the film scanner, the focus results, the choice
// of an internal white calibration and the confirmation of an external one.
#pragma once

#include <array>
#include <cstdint>

#include "ui/frame/PreviewServiceLinks.h"

class CScannerSCSI;
class QWidget;

class CServiceCalibrationDialogs : public IPreviewCalibrationDialogs {
public:
    // Neither is owned; the dialogs are parented to `parent`.
    CServiceCalibrationDialogs(CScannerSCSI* scanner, QWidget* parent) : m_pScanner(scanner), m_pParent(parent) {}

    bool RunFocusDialog(bool typeTwo, SFocusOptions& options) override;
    int RunImprintDialog(bool& option, bool faultTableFull) override;
    void ShowMotorPositions() override;
    void ShowFocusInfo(int focusKind, const std::array<int, 8>& values,
                       const std::array<std::array<std::uint8_t, 20>, 8>& records) override;
    bool SelectWhiteCalibration(int& entry, std::uint16_t& value) override;
    bool RunExternalWhiteDialog(const QString& title, const QString& message) override;

private:
    CScannerSCSI* m_pScanner;
    QWidget* m_pParent;
};

// The five 32-bit little-endian numbers of a focus record, in the order the focus results
// dialog takes its details.
std::array<int, 5> DecodeFocusRecord(const std::array<std::uint8_t, 20>& record);
