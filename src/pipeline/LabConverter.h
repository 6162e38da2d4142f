// CLabConverter: CIE 1976 L*a*b* of the raw pipeline's 16-bit scale (reference white at
// 60000) with a tabulated cube root, and line conversions between 16-bit RGB and a
// luminance with two signed colour differences.
#pragma once

#include <cstdint>
#include <vector>

class CLabConverter {
public:
    // ceil(1.09225^3 x 65535): the table reaches the cube of the largest 16-bit value.
    static constexpr std::int32_t kCount = 85397;
    static constexpr double kTableScale = 60000.0;
    static constexpr double kEpsilon = 0.008856;

    // The default RGB-to-XYZ matrix.
    CLabConverter();

    // The RGB-to-XYZ matrix becomes the nine values given (the default for null) and the
    // white L*a*b* that of full-scale RGB. A singular matrix is refused (false) and the
    // matrices in force are kept.
    bool SetMatrix(const double* matrix);

    double CubeRoot(double x) const;
    // (X, Y, Z) against the reference white to (L, a, b).
    void XYZToLab(double x, double y, double z, double* lab) const;

    // 16-bit RGB pixels to (luminance, X - Y, Y - Z) pixels of (uint16, int16, int16), and
    // back. Source and destination may be the same line.
    void RGBToLuminanceDifferences(std::uint16_t* destination, const std::uint16_t* source, int count) const;
    void LuminanceDifferencesToRGB(std::uint16_t* destination, const std::uint16_t* source, int count) const;

    const double* GetRGBToXYZ() const { return m_rgbToXYZ; }
    const double* GetXYZToRGB() const { return m_xyzToRGB; }
    const double* GetWhiteLab() const { return m_whiteLab; }
    double GetTableLimit() const { return m_tableLimit; }

private:
    std::vector<std::uint16_t> m_cubeRoot;
    double m_tableLimit;
    double m_white[3] = {95.05, 100.0, 108.9};
    double m_xyzToRGB[9];
    double m_rgbToXYZ[9];
    double m_whiteLab[3];
    // The RGB-to-XYZ matrix with the white and range normalisation folded in, and its
    // inverse, used by the line conversions.
    double m_lineForward[9];
    double m_lineInverse[9];
};

// The colour matrix record's operations in the form the raw shot image calls them.
// SetLabMatrix loads the nine values (row-major) as the RGB-to-XYZ matrix; a singular matrix
// keeps the one in force.
void SetLabMatrix(const double* matrix, CLabConverter* converter);
// 16-bit RGB to luminance with two signed colour differences and back; in place allowed.
void ConvertRowToLab(const CLabConverter* converter, const std::uint16_t* source, std::uint16_t* destination,
                     int count);
void ConvertRowFromLab(const CLabConverter* converter, const std::uint16_t* source, std::uint16_t* destination,
                       int count);
