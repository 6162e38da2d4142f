#include "ui/service/ServiceCalibrationDialogs.h"

#include <QString>

#include "core/MessageBox.h"
#include "ui/frame/SmallServiceDialogs.h"
#include "ui/kit/ModalDialog.h"
#include "ui/service/CCDImprintDialog.h"
#include "ui/service/FocusCalibrationDialogs.h"
#include "ui/service/MotorPositionsDialog.h"

std::array<int, 5> DecodeFocusRecord(const std::array<std::uint8_t, 20>& record) {
    std::array<int, 5> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < 4; ++b)
            value |= static_cast<std::uint32_t>(record[i * 4 + b]) << (8 * b);
        numbers[i] = static_cast<int>(value);
    }
    return numbers;
}

bool CServiceCalibrationDialogs::RunFocusDialog(bool typeTwo, SFocusOptions& options) {
    // The measurement switch (1322) shows only when the options come preset, as they do in
    // the service mode.
    if (typeTwo) {
        CVegaFocusCaliDlg dialog(m_pParent);
        dialog.m_bShowOption = options.second ? 1 : 0;
        dialog.m_bExtendedOption = dialog.m_bThirdOption = options.measure ? 1 : 0;
        // The two stage switches start as the dialog starts them (both on): the caller
        // presets only the measurement options.
        if (RunModalDialog(&dialog) != IDOK)
            return false;
        options.measure = dialog.m_bThirdOption != 0;
        options.firstSet = dialog.m_bFirstStage != 0;
        options.secondSet = dialog.m_bSecondStage != 0;
        return true;
    }
    CFocusCaliDlg dialog(CFocusCaliDlg::kTemplateId, m_pParent);
    dialog.m_bShowOption = options.second ? 1 : 0;
    dialog.m_bExtendedOption = options.measure ? 1 : 0;
    if (RunModalDialog(&dialog) != IDOK)
        return false;
    options.measure = dialog.m_bExtendedOption != 0;
    return true;
}

int CServiceCalibrationDialogs::RunImprintDialog(bool& option, bool faultTableFull) {
    return RunCCDImprintDialog(option, faultTableFull, m_pParent);
}

void CServiceCalibrationDialogs::ShowMotorPositions() {
    if (!m_pScanner)
        return;
    CNewMotorPositionsDialog dialog(m_pScanner, m_pParent);
    RunModalDialog(&dialog);
}

void CServiceCalibrationDialogs::ShowFocusInfo(int focusKind, const std::array<int, 8>& values,
                                               const std::array<std::array<std::uint8_t, 20>, 8>& records) {
    std::array<int, 40> detail{};
    for (std::size_t position = 0; position < records.size(); ++position) {
        const std::array<int, 5> numbers = DecodeFocusRecord(records[position]);
        for (std::size_t i = 0; i < numbers.size(); ++i)
            detail[position * 5 + i] = numbers[i];
    }
    CFocusInfoDlg dialog(focusKind, values.data(), detail.data(), m_pParent);
    RunModalDialog(&dialog);
}

bool CServiceCalibrationDialogs::SelectWhiteCalibration(int& entry, std::uint16_t& value) {
    CSelWhiteCaliDlg dialog;
    if (RunModalDialog(&dialog) != QDialog::Accepted)
        return false;
    entry = dialog.GetFirstChoice();
    value = static_cast<std::uint16_t>(dialog.GetSecondChoice());
    return true;
}

bool CServiceCalibrationDialogs::RunExternalWhiteDialog(const QString& title, const QString& message) {
    CExternWhiteCaliDlg dialog(m_pParent);
    dialog.m_strFirst = title;
    dialog.m_strSecond = message;
    return RunModalDialog(&dialog) == IDOK;
}
