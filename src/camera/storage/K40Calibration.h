// CK40Calibration: the three calibration files a K40 back keeps per serial number (gain
// frame "KZ%08d.ccd", black frame "KZ%08d.cvb", column correction "KZ%08d.xml"), loaded for
// one serial: the black frame becomes a residual black pattern, pixels whose black level is
// far off are marked defective in the gain frame, and the frames, the column correction and
// the dark parameters are handed to a shot correction state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/FileSpec.h"
#include "core/XRect.h"
#include "pipeline/XPoint.h"
#include "raw/corrections/ColumnCorrection.h"

class CStream;

// The dark parameters of a back, taken from its black frame record.
struct SK40DarkParameters {
    std::int32_t serial = 0;
    // Integration time of the black frame; the black scale of the row correction uses it.
    std::int32_t integrationTime = 0;
    std::array<double, 9> crosstalk{};
    // The second of these is the charge-transfer coefficient.
    std::array<double, 4> further{};
};

class CK40Calibration {
public:
    // File kinds of OpenCalibrationFile.
    enum EFileKind { eGainFrame = 3, eBlackFrame = 4, eColumnCorrection = 5 };
    static constexpr std::int32_t kMinimumFrameFileBytes = 20000000;
    static constexpr std::uint16_t kUnityGain = 32768;

    // The geometry of the back type (1 to 7); the calibration files are looked up in
    // `folder`, which the creator gives (the camera's calibration folder).
    explicit CK40Calibration(int backType, const CFileSpec& folder = CFileSpec(), bool cropped = false);
    CK40Calibration(const CK40Calibration&) = delete;
    CK40Calibration& operator=(const CK40Calibration&) = delete;
    virtual ~CK40Calibration();

    // False, nothing read, for the serial already held; otherwise reads the three files and
    // answers true whatever they held.
    bool SetSerial(std::int32_t serial);
    // A stream of the stream factory on the file of that kind, or none.
    CStream* OpenCalibrationFile(int kind) const;

    std::int32_t GetSerial() const { return m_serial; }
    const CXPoint& GetGeometry() const { return m_geometry; }
    const CXRect& GetActiveRect() const { return m_active; }
    std::int16_t* GetBlackFrame() { return m_blackFrame.empty() ? nullptr : m_blackFrame.data(); }
    std::uint16_t* GetGainFrame() { return m_gainFrame.empty() ? nullptr : m_gainFrame.data(); }
    CColumnCorrection* GetColumnCorrection() { return &m_columnCorrection; }
    const SK40DarkParameters* GetDarkParameters() const { return m_darkParameters.get(); }
    std::int16_t GetGainFrameId() const { return m_gainFrameId; }
    std::int16_t GetBlackFrameId() const { return m_blackFrameId; }

    // Turns a black frame (signed 16-bit values in `black`) into its residual against the row
    // and column levels, marking pixels 5500 or more off as defective in `gain`. Public so that
    // a frame read elsewhere takes the same road.
    void MakeBlackResidual(std::int16_t* black, std::uint16_t* gain) const;

private:
    void ReadGainFrame();
    void ReadBlackFrame();
    void ReadColumnCorrection();

    std::int32_t m_serial = 0;
    std::vector<std::int16_t> m_blackFrame;
    std::vector<std::uint16_t> m_gainFrame;
    std::vector<std::uint16_t> m_spareFrame;
    CColumnCorrection m_columnCorrection;
    std::unique_ptr<SK40DarkParameters> m_darkParameters;
    CXPoint m_geometry;
    CXRect m_active;
    bool m_cropped = false;
    std::int16_t m_gainFrameId = -1;
    std::int16_t m_blackFrameId = -1;
    CFileSpec m_folder;
};
