// CScannerInfoDialog: what the connected film scanner reports about itself (board and
// firmware identities, temperatures, memory size, CCD offsets, shutters and gain, feeder
// equipment, the usage counters of its information log page and a device text), with the
// reset of its counters for the service level that allows it.
#pragma once

#include <cstdint>
#include <memory>

#include <QDialog>

#include "ui/kit/IDTypeMap.h"

class CScannerSCSI;
class CThemeHelperST;

class CScannerInfoDialog : public QDialog, public CIDTypeMap {
public:
    static constexpr int kResetButton = 2188;
    static constexpr int kDeviceText = 2222;
    static constexpr int kSmallIconId = 110;

    explicit CScannerInfoDialog(CScannerSCSI* scanner, QWidget* parent = nullptr);
    ~CScannerInfoDialog() override;

    void FillMap() override;
    // Fills every field from the scanner; nothing without a scanner or transport.
    void FillValues();
    // The reset button: with feature bit 1 and a Yes, resets the counters and fills again.
    void OnReset();
    // The number a field shows (0 when it shows none).
    int GetFieldValue(std::uint32_t code);

private:
    CScannerSCSI* m_pScanner;
    std::unique_ptr<CThemeHelperST> m_theme;
};
