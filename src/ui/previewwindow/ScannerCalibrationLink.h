// The scanner side of the calibration commands over the film scanner itself: the focus
// steps run the scanner's calibration of one focus-table entry against the target, the
// measurements its focus evaluation at a position, the white calibrations its table
// measurement and its service white calibration, and the feeder check its service motor sequence.
#pragma once

#include <array>
#include <cstdint>

#include "ui/previewwindow/PreviewCalibration.h"
#include "ui/previewwindow/ScannerImprintLink.h"

class CProgress;
class CScannerSCSI;

class CScannerCalibrationLink : public IPreviewCalibrationScanner {
public:
    // The frame class a focus level calibrates: level 5 is the strip holder's class.
    static constexpr int kStripLevel = 5;

    // Neither is owned; the progress display may be null.
    CScannerCalibrationLink(CScannerSCSI& scanner, CProgress* progress);

    int QueryFaultPixelState() override { return m_imprint.QueryFaultPixelState(); }
    void ReloadFaultPixelTable() override { m_imprint.ReloadFaultPixelTable(); }
    int RunImprintCalibration() override { return m_imprint.RunImprintCalibration(); }
    void SetImprintCorrection(bool on) override { m_imprint.SetImprintCorrection(on); }
    int SyncModePages(bool final) override { return m_imprint.SyncModePages(final); }

    // The scanner's command generation (2 for the newer line) and its model's family.
    int GetScannerType() override;
    int GetFocusKind() override;
    // The focus table is kept when the focusing starts; a step code is the table entry it
    // calibrates (the motor rows 3, 16, 7, 18, 9, 17, 19, 14) and the level the frame class.
    // Entries of a level whose values were not taken are given back at the end.
    void PrepareFocusing() override;
    int RunFocusStep(int code, int level) override;
    void TakeFocusValues(int level) override;
    void EndFocusing() override;
    // Positions 0 to 3 at level 0, 4 to 7 at level 5: the value is the resolution measured
    // at, the record the five mean sharpness values (whole line and its quarters) as 32-bit
    // little-endian numbers.
    int MeasureFocus(int position, int& value, std::array<std::uint8_t, 20>& record) override;
    // An internal white calibration: the mode is the frame type whose table line is measured
    // and saved, the value the optical step whose divisor it is measured at.
    int RunWhiteCalibration(int mode, std::uint16_t value) override;
    int RunExternalWhiteCalibration() override;
    // Moves the feeder to the slot it should stand at; 0 without a feeder.
    int CheckFeeder() override;

    CScannerSCSI& GetScanner() const { return m_scanner; }

private:
    static constexpr int kEntries = 20;
    CScannerSCSI& m_scanner;
    CProgress* m_pProgress;
    CScannerImprintLink m_imprint;
    std::array<std::array<std::int32_t, 3>, kEntries> m_saved{};
    // The level each entry was calibrated at during this focusing (-1: not calibrated), and
    // whether a level's values were taken.
    std::array<int, kEntries> m_stepLevel{};
    std::array<bool, 8> m_taken{};
};
