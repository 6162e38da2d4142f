// The CCD imprint command's scanner side over the film scanner itself: the state of its
// faulty-pixel record, the record read again, the CCD calibration with a progress display,
// the correction switch and the configuration mode pages.
#pragma once

#include "ui/previewwindow/PreviewCalibration.h"

class CProgress;
class CScannerSCSI;

class CScannerImprintLink : public IImprintCalibrationScanner {
public:
    // Neither is owned; the progress display may be null.
    CScannerImprintLink(CScannerSCSI& scanner, CProgress* progress) : m_scanner(scanner), m_pProgress(progress) {}

    int QueryFaultPixelState() override;
    void ReloadFaultPixelTable() override;
    int RunImprintCalibration() override;
    void SetImprintCorrection(bool on) override;
    int SyncModePages(bool final) override;

private:
    CScannerSCSI& m_scanner;
    CProgress* m_pProgress;
};
