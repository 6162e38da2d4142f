// A diagnostic map of a calibration shot: a grid of cells with a grey level, a mark bit and
// four channel values each, plus six colour images of three bytes per cell.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class CalibrationMap {
public:
    static constexpr int kColourImages = 6;

    CalibrationMap(int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::uint16_t& Value(int x, int y, int channel) { return m_values[Index(x, y) * 4 + channel]; }
    std::uint16_t Value(int x, int y, int channel) const { return m_values[Index(x, y) * 4 + channel]; }
    std::uint8_t Grey(int x, int y) const { return m_grey[Index(x, y)]; }
    bool Bit(int x, int y) const { return m_bits[Index(x, y)] != 0; }
    void SetBit(int x, int y, bool on) { m_bits[Index(x, y)] = on ? 1 : 0; }
    const std::uint8_t* ColourImage(int image) const { return m_colour[image].data(); }

    // kind 1 channel 0, 2 the mean of channels 1 and 2, 3 channel 3, 4 channel 1, 5 channel 2.
    double KindValue(int x, int y, int kind) const;

private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * m_width + x; }

    friend bool MarkCell(CalibrationMap& map, int image, int x, int y, std::uint8_t red, std::uint8_t green,
                         std::uint8_t blue);

    int m_width, m_height;
    std::vector<std::uint8_t> m_grey, m_bits;
    std::vector<std::uint16_t> m_values;
    std::array<std::vector<std::uint8_t>, kColourImages> m_colour;
    friend void RenderMap(CalibrationMap& map, int kind);
};

// Each cell's grey level becomes (value - min) * 255 / (max - min) clamped to 0 .. 255, 128 when
// all values are equal; min and max over the inner cells (the border cells left out). An unknown
// kind changes nothing.
void RenderMap(CalibrationMap& map, int kind);
void GetMapSize(const CalibrationMap& map, int* widthOut, int* heightOut);
// Writes a colour into image 0 .. 5 at a cell; false outside the map or the images.
bool MarkCell(CalibrationMap& map, int image, int x, int y, std::uint8_t red, std::uint8_t green,
              std::uint8_t blue);
// Over the marked cells: the weight of the distance from the border (20 % per cell, at most
// 100 %) times (max - value) / max, with the value and max of `kind` (max over all cells).
double MapScore(const CalibrationMap& map, int kind);
