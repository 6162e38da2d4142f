// CCorrectChromaticAberration: corrects, in place on 16-bit data, the lateral chromatic
// aberration of the red and blue channels, the distortion common to all channels and the
// illumination fall-off that the coefficients of a CLensInfo describe. A channel polynomial
// c0..c4 gives the relative radial displacement in thousandths at a radius r in millimetres
// from the optical centre; the passes resample each channel with a cubic through sixteen
// samples of its own colour, reading the uncorrected rows from a rolling line window.
#pragma once

#include <cstdint>

class CLensInfo;
class CRawImageFile;
class CRollBufferBeyer;
class CRollBufferRGB;
class CSourceInfo;
class CXRect;

class CCorrectChromaticAberration {
public:
    // mode: 1 Bayer mosaic, 4 four-shot RGB, 16 sixteen-shot RGB at twice the sensor
    // resolution, 0 an RGB image of other origin. flags: bit 0 lateral aberration, bit 1
    // distortion, bit 2 illumination. Width and height matter only in modes 4 and 16.
    CCorrectChromaticAberration(int mode, int cameraType, const CLensInfo* lens, std::uint32_t flags, int width,
                                int height);
    CCorrectChromaticAberration& operator=(const CCorrectChromaticAberration&) = delete;
    virtual ~CCorrectChromaticAberration();

    // Optical centre and pixel pitch of the sensor of a camera type (4, 6, 8, 9); false and
    // zeros for any other.
    bool SetSensorGeometry(int cameraType);
    // Channel 0 red, 1 green, 2 blue: the channel's polynomial in pixel units becomes current
    // and the cached integer shift is invalidated; any other number only invalidates the
    // cached shift.
    void SelectChannelCoefficients(int channel);
    // The largest displacement in pixels of a channel polynomial, each axis limited to
    // `limit` pixels from the centre.
    double MaxDisplacement(const double* c, double limit) const;
    int MaxChannelDisplacement() const;

    // The samples cover the buffer rectangle; those inside the process rectangle are
    // corrected. Rectangles are in the coordinates of the optical centre.
    void CorrectMosaicRegion(std::uint16_t* samples, const CXRect& bufferRect, const CXRect& processRect);
    // `border`: the pixels the line window replicates beyond each side of a row.
    void CorrectRgbRegion(std::uint16_t* samples, int border, const CXRect& bufferRect, const CXRect& processRect);
    // A whole RGB image; the sensor geometry is scaled to it.
    void CorrectRgbImage(std::uint16_t* samples, int width, int height);

    // The buffer holds exactly the rectangle, in sensor coordinates.
    void CorrectIlluminationRegion(std::uint16_t* samples, int strength, const CXRect& rect);
    // A run of one row, or one pixel, of an RGB image whose sensor is rescaled to the image.
    void CorrectIlluminationRow(std::uint16_t* samples, int imageWidth, int imageHeight, int firstColumn, int row,
                                int count, int strength);
    void CorrectIlluminationPixel(int imageHeight, int imageWidth, std::uint16_t* rgb, int column, int row,
                                  int strength);

    // Margin in pixels for a displacement estimate J in pixels: 0 up to 0.00001, else
    // floor(J + 1).
    static int MarginForDisplacement(double j);

    bool IsEnabled() const { return m_enabled; }
    double GetCentreX() const { return m_cx; }
    double GetCentreY() const { return m_cy; }
    double GetPitch() const { return m_pitch; }
    const double* GetChannelPolynomial(int channel) const { return m_channels[channel]; }
    // At most this many bands of rows run at once in a region pass (0: one per processor).
    void SetMaxBands(int bands) { m_maxBands = bands; }
    const double* GetCurrentCoefficients() const { return m_k; }
    int GetCurrentChannel() const { return m_channel; }

private:
    // The bands of a region pass copy the model; the line window is the pass's own.
    CCorrectChromaticAberration(const CCorrectChromaticAberration&) = default;
    void CorrectRegion(std::uint16_t* samples, int border, const CXRect& bufferRect, const CXRect& processRect,
                       bool mosaic);
    // One pass with its own line window over the rows of `bufferRect` that `samples` holds,
    // correcting rows firstRow..endRow - 1 between the columns left and right.
    void PassOverRows(std::uint16_t* samples, int border, const CXRect& bufferRect, int left, int right,
                      int firstRow, int endRow, bool mosaic);
    void RunRgbPass(std::uint16_t* samples, int firstColumn, int endColumn, int firstRow, int endRow);
    void RunMosaicPass(std::uint16_t* samples, int firstColumn, int endColumn, int firstRow, int endRow);
    // One row of blocks of 2 x 2 outputs of the current channel.
    void ResampleBlockRow(std::uint16_t* samples, int row);
    // The greens of the row `row + rowOffset` one by one, on the green lattice seen as a
    // square grid turned by 45 degrees (mosaic only).
    void ResampleGreenDiagonal(std::uint16_t* samples, int row, int rowOffset);
    double IlluminationGain(double radiusMm, int strength) const;

    double m_weights[3] = {1.0 / 6.0, 1.0 / 3.0, 0.5};
    std::uint8_t m_mode = 0;
    std::uint32_t m_flags = 0;
    // The processed window: buffer origin (left, top) in image coordinates, first and end
    // column, buffer row length in pixels and row count.
    std::int32_t m_bufferLeft = 0;
    std::int32_t m_bufferTop = 0;
    std::int32_t m_firstColumn = 0;
    std::int32_t m_endColumn = 0;
    std::int32_t m_rowLength = 0;
    std::int32_t m_bufferRows = 0;
    double m_channels[3][5] = {};
    double m_illumination[5] = {};
    double m_cx = 0.0;
    double m_cy = 0.0;
    double m_pitch = 0.0;
    // The line window of the running pass (owned by the pass).
    CRollBufferRGB* m_rollRgb = nullptr;
    CRollBufferBeyer* m_rollBayer = nullptr;
    bool m_enabled = false;
    // Kernel state.
    std::int32_t m_cachedShift[3] = {65535, 65535, 65535};
    std::int32_t m_channelOffset = 0; // RGB: sample of the channel; mosaic: column phase
    std::int32_t m_sampleStep = 3;    // samples between pixels of one colour
    std::int32_t m_gridStep = 1;      // image columns and rows between samples of one colour
    std::int32_t m_pad = 0;           // columns replicated by the window on each side
    std::int32_t m_channel = 1;
    double m_k[5] = {};
    std::uint16_t** m_window = nullptr;
    std::int32_t m_windowCenter = 0;
    std::int32_t m_maxBands = 0;
};

// Margin in pixels across an edge t pixels from the centre running from u to v pixels along
// it; `positive` picks the outward (positive) or inward displacement.
int EdgeDisplacement(bool positive, const double* c, double pixelMm, double t, double u, double v);
// Left, top, right and bottom margins of a rectangle over Red and Blue, and Dist when
// `withDistortion` (coefficients: the first 15 lens coefficients).
void ComputeEdgeMargins(bool withDistortion, double pixelMm, double cx, int left, int top, int right, int bottom,
                        CXRect& margins, double cy, const double* coefficients);
void ComputeEdgeMarginsSingle(const double* c, double pixelMm, double cx, int left, int top, int right, int bottom,
                              CXRect& margins, double cy);

// Mode 0, distortion only, over a whole image; false without a selected lens.
bool CorrectRgbImageDistortion(const CLensInfo* lens, std::uint16_t* samples, int width, int height, int cameraType);
// The capture flow: the file's lens at 5000 K and its capture record's camera type.
bool CorrectCaptureRgbImage(std::uint16_t* samples, int width, int height, CRawImageFile* file);
// The image renderer: only for a source with a capture record and a selected lens.
bool ApplyIlluminationToPixel(const CSourceInfo* source, std::uint16_t* rgb, int imageWidth, int imageHeight,
                              int column, int row, int kelvin, int strength);
bool ApplyIlluminationToRow(const CSourceInfo* source, std::uint16_t* samples, int imageWidth, int imageHeight,
                            int firstColumn, int row, int count, int kelvin, int strength);
