// CLiveVideoProcessor: turns the raw Bayer frames a camera back sends in live video mode into
// the capture's 8-bit preview picture: colour reconstruction, dark line subtraction, repair of
// defective sensor columns, automatic levels, white balance and the capture's rotation. For
// type-4 frames it also measures an exposure correction factor; MeasureFocus gives a focus
// figure. Used by the capture code's live video loop, one frame at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pipeline/LiveVideoOutputPicture.h"

struct LiveVideoSettings;

class CLiveVideoProcessor {
public:
    explicit CLiveVideoProcessor(const LiveVideoOutputPicture& picture = LiveVideoOutputPicture());
    CLiveVideoProcessor(const CLiveVideoProcessor&) = delete;
    CLiveVideoProcessor& operator=(const CLiveVideoProcessor&) = delete;

    void SetupRawReadout(const LiveVideoSettings& settings);
    void InitReadoutGeometry(int frameType, int width, int height, bool color);
    void SetupType3Frames(int rawLineLength, bool cellMode, int darkLineRow, int mapOffset);
    void SetupType4Frames(int rawLineLength, int firstImageRow, int imageRows, int darkBandHeight);

    // Both draw nothing (and the type-4 form returns 0) when the frame geometry does not fit
    // the frame's sample count. The type-3 form swaps and reorders the frame in place first.
    void RenderType3Frame(std::uint8_t* outputBase, int lineStride, std::uint16_t* frame, int decimation);
    // The type-4 frame is read as it is (see PrepareRawLines). Returns the picture's bytes.
    std::uint32_t RenderType4Frame(std::uint8_t* outputBase, int lineStride, const std::uint16_t* frame,
                                   int decimation, float& exposureFactor);
    // Swaps every sample when the frame's byte order differs from the machine's, then
    // reorders the lines of a back that reads each line from both ends.
    void PrepareRawLines(std::uint16_t* frame, std::uint32_t sampleCount, bool bigEndian);
    void DrawTestPattern(std::uint8_t* outputBase, int lineStride);
    // Redraws the last picture (kept by the capture code unturned: W x H pixels of the
    // output's format, storedStride bytes a line) turned by the current rotation, and sums the
    // copied values per colour channel (red, green, blue).
    void RedrawStoredPicture(const std::uint8_t* stored, int storedStride, std::uint8_t* outputBase, int lineStride,
                             std::uint64_t channelSums[3]) const;
    // The focus figure around (x, y); a negative coordinate means the centre.
    double MeasureFocus(const std::uint16_t* frame, int x, int y);
    // The first output pixel of a processed row and the step between pixels, by rotation.
    std::uint8_t* GetOutputPixelPointer(int& pixelStep, std::uint8_t* outputBase, int outputRow, int lineStride) const;

    // --- defective-column map: bit 0x80 >> (c % 8) of byte c / 8 marks sensor column c ---
    void SetDefectiveColumnMap(std::vector<std::uint8_t> map) { m_defectMap = std::move(map); }
    const std::vector<std::uint8_t>& GetDefectiveColumnMap() const { return m_defectMap; }
    void SetMapColumnOffset(int offset) { m_mapColumnOffset = offset; }
    int GetMapColumnOffset() const { return m_mapColumnOffset; }
    // Entries outside the map are not defective.
    bool IsColumnDefective(int mapIndex) const;

    // --- white balance ---
    // The next frame balances on the pixels around (column, row) and answers in `answer`.
    void RequestWhiteBalance(float* answer, int column, int row);
    int GetPickColumn() const { return m_pickColumn; }
    int GetPickRow() const { return m_pickRow; }
    void SetWhiteBalanceTarget(const float target[3]);
    const std::array<std::int32_t, 3>& GetWhiteBalanceGains() const { return m_gains; }
    const std::array<std::int32_t, 3>& GetAutomaticGains() const { return m_autoGains; }
    void SetRotation(int rotation) { m_rotation = static_cast<std::int16_t>(rotation); }

    int GetOutputWidth() const { return m_width; }
    int GetOutputHeight() const { return m_height; }
    const std::uint8_t* GetLevelTable() const { return m_levels.data(); }

private:
    struct Component3 {
        std::int32_t r, g, b;
    };
    struct Keeper;

    bool FrameFits(int decimation) const;
    void PrepareDark(const std::uint16_t* frame, int darkRow);
    const std::int32_t* PaddedRow(const std::uint16_t* frame, int y);
    void PrepareDefects(bool type4);
    Component3 Full(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down, int x, int site,
                    int index, int indexStart, int indexEnd) const;
    Component3 Robust(const std::int32_t* up, const std::int32_t* mid, const std::int32_t* down, int x,
                      int site) const;
    // The components of one type-4 row's W output pixels into m_rowPixels.
    void ReconstructType4Row(const std::uint16_t* frame, int y, int decimation, bool robust);
    void BuildType3Levels();
    void BuildType4Levels();
    bool AnswerWhiteBalance();
    std::uint8_t* PixelAddress(int& step, std::uint8_t* base, int row, int column, int stride, int wo, int ho) const;
    void WritePixel(std::uint8_t* at, Component3 c, const std::array<std::int32_t, 3>* gains, bool matrix) const;

    LiveVideoOutputPicture m_picture;
    int m_pixelSize = 4;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_rawLineLength = 0;
    std::int32_t m_frameType = 3;
    bool m_color = false;
    bool m_cellMode = false;
    bool m_type4Layout = false;
    std::int32_t m_darkLineRow = -1;
    std::int32_t m_firstImageRow = 0;
    std::int32_t m_darkBandHeight = 0;
    std::int32_t m_top = 0, m_left = 0, m_bottom = 0, m_right = 0;
    std::int32_t m_phaseOffset = 0;
    std::int32_t m_readoutPairs = 0;
    std::int32_t m_frameSamples = 0;
    std::int32_t m_decimation = 1;
    std::int16_t m_rotation = 0;
    std::array<std::int32_t, 3> m_gains{256, 256, 256};
    std::array<std::int32_t, 3> m_autoGains{256, 256, 256};
    std::array<float, 3> m_target{0, 0, 0};
    float* m_request = nullptr;
    std::uint16_t m_pickColumn = 0;
    std::uint16_t m_pickRow = 0;
    std::vector<std::uint8_t> m_defectMap;
    std::int32_t m_mapOffset = 0;
    std::int32_t m_mapColumnOffset = 0;
    std::vector<std::uint8_t> m_levels;
    std::vector<std::uint32_t> m_histogram;
    std::vector<float> m_columnGains;
    std::vector<std::int32_t> m_greenSums;
    std::vector<std::uint16_t> m_readout;

    // Per frame: the dark line (0 without one), the defect flag of every raw column, rows of
    // dark-subtracted samples padded by mirroring at the frame's edges.
    std::vector<std::int32_t> m_dark;
    std::vector<std::uint8_t> m_columnDefect;
    std::array<std::vector<std::int32_t>, 4> m_rows;
    std::array<int, 4> m_rowKeys{-1, -1, -1, -1};
    int m_frameRows = 0;
    std::array<double, 3> m_balanceSums{0, 0, 0};
    std::vector<Component3> m_rowPixels;
    bool m_anyDefect = false;
};
