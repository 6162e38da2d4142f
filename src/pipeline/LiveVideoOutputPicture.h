// LiveVideoOutputPicture: the capture's live video picture as the frame processor writes it:
// 3 or 4 bytes per pixel with red, green and blue at their own byte positions.
#pragma once

#include <cstdint>

class LiveVideoOutputPicture {
public:
    // The default is the display's 32-bit form: blue, green, red, 0.
    LiveVideoOutputPicture(int bytesPerPixel = 4, int redOffset = 2, int greenOffset = 1, int blueOffset = 0)
        : m_bytesPerPixel(bytesPerPixel), m_red(redOffset), m_green(greenOffset), m_blue(blueOffset) {}

    // Writes one pixel at `at` and returns the address of the next one.
    std::uint8_t* WritePixel(std::uint8_t* at, std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
        at[m_red] = red;
        at[m_green] = green;
        at[m_blue] = blue;
        return at + m_bytesPerPixel;
    }

private:
    int m_bytesPerPixel;
    int m_red;
    int m_green;
    int m_blue;
};
