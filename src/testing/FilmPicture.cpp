#include "testing/FilmPicture.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <jpeglib.h>
#include <tiffio.h>

namespace {

constexpr std::uint64_t kMostFilmPixels = 64ull << 20;

struct SFilmJpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void FilmJpegFails(j_common_ptr info) {
    auto* error = reinterpret_cast<SFilmJpegError*>(info->err);
    (*info->err->format_message)(info, error->text);
    std::longjmp(error->jump, 1);
}

void FilmJpegWarns(j_common_ptr, int) {}

} // namespace

CFilmPicture CFilmPicture::MakeTestPicture(int width, int height) {
    CFilmPicture picture;
    picture.m_width = width;
    picture.m_height = height;
    picture.m_rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    static constexpr std::uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                                 {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    const double cx = width * 0.3, cy = height * 0.68, radius = height * 0.2;
    const double wx = width * 0.74, wy = height * 0.68, wheel = height * 0.24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &picture.m_rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            int r = 0, g = 0, b = 0;
            if (y < height * 3 / 10) {
                const int bar = std::min(7, x * 8 / std::max(width, 1));
                r = kBars[bar][0], g = kBars[bar][1], b = kBars[bar][2];
            } else if (y < height * 4 / 10) {
                r = g = b = 255 * x / std::max(width - 1, 1);
            } else {
                r = 150, g = 190, b = 230;
                const double dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy < radius * radius)
                    r = 60, g = 40, b = 30;
                const double ex = x - wx, ey = y - wy;
                const double d = std::sqrt(ex * ex + ey * ey);
                if (d < wheel) {
                    const double hue = std::atan2(ey, ex) / (2 * 3.14159265358979) + 0.5;
                    const double s = d / wheel;
                    const auto channel = [&](double offset) {
                        double t = std::fmod(hue + offset, 1.0) * 6.0;
                        double v = t < 1 ? t : t < 3 ? 1 : t < 4 ? 4 - t : 0;
                        return static_cast<int>(255 * (1 - s + s * v));
                    };
                    r = channel(0.0), g = channel(2.0 / 3.0), b = channel(1.0 / 3.0);
                }
            }
            p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(b);
        }
    return picture;
}

bool CFilmPicture::Read(const std::string& path, CFilmPicture& picture, std::string& error) {
    picture = CFilmPicture();
    unsigned char magic[4] = {};
    {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            error = "cannot open " + path;
            return false;
        }
        file.read(reinterpret_cast<char*>(magic), 4);
        if (file.gcount() != 4) {
            error = path + " is too short for a picture";
            return false;
        }
    }
    const bool tiff = (magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                      (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42);
    const bool jpeg = magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
    if (tiff) {
        TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr);
        TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
        TIFF* file = TIFFOpen(path.c_str(), "r");
        bool read = false;
        if (file) {
            std::uint32_t width = 0, height = 0;
            TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(file, TIFFTAG_IMAGELENGTH, &height);
            if (width > 0 && height > 0 && std::uint64_t{width} * height <= kMostFilmPixels) {
                std::vector<std::uint32_t> raster(std::size_t{width} * height);
                if (TIFFReadRGBAImageOriented(file, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) == 1) {
                    picture.m_width = static_cast<int>(width);
                    picture.m_height = static_cast<int>(height);
                    picture.m_rgb.resize(raster.size() * 3);
                    for (std::size_t i = 0; i < raster.size(); ++i) {
                        picture.m_rgb[i * 3] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
                        picture.m_rgb[i * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
                        picture.m_rgb[i * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
                    }
                    read = true;
                }
            }
            TIFFClose(file);
        }
        TIFFSetErrorHandler(oldError);
        TIFFSetWarningHandler(oldWarning);
        if (!read)
            error = path + " is a TIFF file that cannot be read as a picture";
        return read;
    }
    if (!jpeg) {
        error = path + " is neither a TIFF nor a JPEG file";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    jpeg_decompress_struct info{};
    SFilmJpegError failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = FilmJpegFails;
    failure.manager.emit_message = FilmJpegWarns;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        error = path + ": " + failure.text;
        picture = CFilmPicture();
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || std::uint64_t{info.output_width} * info.output_height > kMostFilmPixels) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        error = path + " is a JPEG picture too large to use";
        return false;
    }
    picture.m_width = static_cast<int>(info.output_width);
    picture.m_height = static_cast<int>(info.output_height);
    picture.m_rgb.resize(std::size_t{info.output_width} * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &picture.m_rgb[std::size_t{info.output_scanline} * info.output_width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

bool CFilmPicture::WriteTiff(const std::string& path) const {
    const std::string temporary = path + ".part";
    TIFF* file = TIFFOpen(temporary.c_str(), "w");
    if (!file)
        return false;
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(m_width));
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(m_height));
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, 16);
    bool written = true;
    for (int y = 0; y < m_height && written; ++y)
        written = TIFFWriteScanline(file, const_cast<std::uint8_t*>(&m_rgb[std::size_t(y) * m_width * 3]),
                                    static_cast<std::uint32_t>(y), 0) == 1;
    TIFFClose(file);
    std::error_code code;
    if (written)
        std::filesystem::rename(temporary, path, code);
    else
        std::filesystem::remove(temporary, code);
    return written && !code;
}
