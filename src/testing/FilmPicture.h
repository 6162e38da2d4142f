// The picture on the simulated devices' film and sensor: 8-bit RGB, read from a TIFF or JPEG
// file or made here (the build's test picture). The simulated film scanner passes light
// through it and the simulated back's sensor sees it through its colour filters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFilmPicture {
public:
    // The test picture: colour bars above, a grey ramp, a dark disc on a light-blue ground and
    // a colour wheel below; never uniform. Its default size has the shape of the simulated
    // scanner's frame (6.34 x 6.45 cm), which it fills.
    static CFilmPicture MakeTestPicture(int width = 786, int height = 800);
    // A TIFF (any layout libtiff reads as RGBA) or a JPEG, by its first bytes. False with a
    // reason for a file that is missing, of another kind, damaged or larger than 64 Mpixels.
    static bool Read(const std::string& path, CFilmPicture& picture, std::string& error);
    // An 8-bit RGB TIFF of the picture (no compression), through a temporary file.
    bool WriteTiff(const std::string& path) const;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_rgb.empty(); }
    // Colour c (0 red, 1 green, 2 blue) of a pixel, 0..255; outside the picture 0.
    int At(int x, int y, int c) const {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return 0;
        return m_rgb[(static_cast<std::size_t>(y) * m_width + x) * 3 + c];
    }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_rgb;
};
