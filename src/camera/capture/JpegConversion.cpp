#include "camera/capture/JpegConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <csetjmp>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "color/ColorManager.h"
#include "color/ColorWorld.h"
#include "color/IccJpeg.h"
#include "color/ProfileFiles.h"
#include "core/FileBytes.h"
#include "core/FileSpec.h"
#include "core/FinalFile.h"
#include "core/Stream.h"
#include "core/TraceLog.h"
#include "imagefiles/RawImageFile.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tiff/ImageFileDirectory.h"

namespace {

// The library's messages about the one TIFF being converted are dropped (the conversion
// reports its own failure): answering 1 keeps them from the process-wide handlers, which
// stay as other threads set them.
int IgnoreTiffMessage(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// The TIFF at this path opened for reading with the handlers above as its own.
TIFF* OpenTiffQuietly(const std::string& path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, IgnoreTiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreTiffMessage, nullptr);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

// The tag of a file whose pixels already carry their camera profile.
constexpr std::uint16_t kJpegProfileTag = 50458;
// The destination of a converted preview when the colour management names no RGB profile.
constexpr const char* kJpegDefaultProfile = "sRGB Profile.icc";
// Profiles larger than this are not embedded.
constexpr std::uintmax_t kJpegMaxProfileBytes = 16u * 1024 * 1024;

struct SJpegErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void JpegConversionErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<SJpegErrorExit*>(info->err)->jump, 1);
}

void JpegConversionSilence(j_common_ptr, int) {}

} // namespace

std::vector<std::uint8_t> ReadProfileFolderProfile(const std::string& name) {
    if (name.empty() || name == "." || name.find("..") != std::string::npos ||
        name.find_first_of("/\\:") != std::string::npos)
        return {};
    const std::string folder = GetProfileFolder();
    if (folder.empty())
        return {};
    return ReadFileBytes(folder + "/" + name, kJpegMaxProfileBytes);
}

int JpegQualityForCode(int code) {
    switch (code) {
    case 0: return 20;
    case 256: return 30;
    case 512: return 40;
    case 768: return 60;
    case 1023: return 80;
    case 1024: return 100;
    case -1: return -1;
    default: return 75;
    }
}

SJfifDensity JfifDensityFromTiff(int resolutionUnit, double xResolution, double yResolution) {
    SJfifDensity density;
    std::uint8_t unit = 0;
    switch (resolutionUnit) {
    case RESUNIT_NONE: unit = 0; break;
    case RESUNIT_INCH: unit = 1; break;
    case RESUNIT_CENTIMETER: unit = 2; break;
    default: return density;
    }
    if (!(xResolution > 0.0) || !(yResolution > 0.0))
        return density;
    const auto value = [](double resolution) {
        return static_cast<std::uint16_t>(std::clamp(std::lround(std::min(resolution, 65535.0)), 1L, 65535L));
    };
    density.unit = unit;
    density.x = value(xResolution);
    density.y = value(yResolution);
    return density;
}

namespace {

// Encodes rows of 8-bit samples, 3 (RGB) or 1 (grey) per pixel, into a JPEG file.
bool WriteJpegFile(const std::string& path, const std::uint8_t* rgb, int components, int width, int height,
                   int quality, const std::uint8_t* profile, std::size_t profileLength, const SJfifDensity& density) {
    if (rgb == nullptr || (components != 1 && components != 3) || width <= 0 || height <= 0 || width > 65500 ||
        height > 65500)
        return false;
    // Written beside its name and put in place when whole.
    CFinalFile target{CFileSpec(path)};
    std::FILE* file = target.IsReady() ? std::fopen(target.GetTemporaryPath().c_str(), "wb") : nullptr;
    if (file == nullptr)
        return false;
    jpeg_compress_struct compressor{};
    SJpegErrorExit error{};
    compressor.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegConversionErrorExit;
    error.manager.emit_message = JpegConversionSilence;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&compressor);
        std::fclose(file);
        return false;
    }
    jpeg_create_compress(&compressor);
    jpeg_stdio_dest(&compressor, file);
    compressor.image_width = static_cast<JDIMENSION>(width);
    compressor.image_height = static_cast<JDIMENSION>(height);
    compressor.input_components = components;
    compressor.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&compressor);
    if (quality >= 0)
        jpeg_set_quality(&compressor, quality, TRUE);
    compressor.write_JFIF_header = TRUE;
    compressor.density_unit = density.unit;
    compressor.X_density = density.x;
    compressor.Y_density = density.y;
    jpeg_start_compress(&compressor, TRUE);
    if (profile != nullptr && profileLength > 0)
        WriteIccProfile(&compressor, profile, profileLength);
    const std::size_t stride = std::size_t(width) * static_cast<std::size_t>(components);
    while (compressor.next_scanline < compressor.image_height) {
        // libjpeg only reads the row; its interface is not const.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t(compressor.next_scanline) * stride);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    const bool flushed = std::ferror(file) == 0;
    return std::fclose(file) == 0 && flushed && target.Commit();
}

// The data colour space of an ICC profile's header ("RGB ", "GRAY", "CMYK"); 0 when the bytes
// hold no header.
std::uint32_t IccDataColorSpace(const std::uint8_t* profile, std::size_t length) {
    if (profile == nullptr || length < 128)
        return 0;
    return (std::uint32_t{profile[16]} << 24) | (std::uint32_t{profile[17]} << 16) | (std::uint32_t{profile[18]} << 8) |
           profile[19];
}

} // namespace

bool WriteRgbJpeg(const std::string& path, const std::uint8_t* rgb, int width, int height, int quality,
                  const std::uint8_t* profile, std::size_t profileLength, const SJfifDensity& density) {
    return WriteJpegFile(path, rgb, 3, width, height, quality, profile, profileLength, density);
}

std::int16_t ConvertTIFFToJPEG(const CFileSpec& tiffSpec, const CFileSpec& jpegSpec, int qualityCode, int) {
    TIFF* tiff = OpenTiffQuietly(tiffSpec.GetFullPath());
    std::int16_t result = 1;
    if (tiff != nullptr) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        const std::uint64_t pixels = std::uint64_t(width) * height;
        if (width > 0 && height > 0 && width <= 65500 && height <= 65500 && pixels <= (1ull << 28)) {
            std::vector<std::uint32_t> raster(static_cast<std::size_t>(pixels));
            if (TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) == 1) {
                // A grey TIFF stays a grey JPEG; every other kind becomes RGB.
                std::uint16_t samples = 1;
                std::uint16_t photometric = PHOTOMETRIC_RGB;
                TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
                TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
                const int components =
                    samples == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
                        ? 1
                        : 3;
                std::vector<std::uint8_t> rgb(static_cast<std::size_t>(pixels) * static_cast<std::size_t>(components));
                for (std::size_t i = 0; i < raster.size(); ++i) {
                    if (components == 1) {
                        rgb[i] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
                        continue;
                    }
                    rgb[i * 3] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
                    rgb[i * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
                    rgb[i * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
                }
                // The TIFF's embedded profile describes the pixels the JPEG takes over.
                std::uint32_t profileLength = 0;
                void* profile = nullptr;
                if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile) != 1 ||
                    profileLength > kJpegMaxProfileBytes)
                    profile = nullptr;
                // Only a profile of the JPEG's own colour space describes its pixels (a CMYK
                // TIFF's profile does not describe the RGB it becomes).
                if (profile != nullptr &&
                    IccDataColorSpace(static_cast<const std::uint8_t*>(profile), profileLength) !=
                        (components == 1 ? kIccSpaceGray : kIccSpaceRGB))
                    profile = nullptr;
                // So does its resolution.
                std::uint16_t unit = RESUNIT_INCH;
                float xResolution = 0.0f;
                float yResolution = 0.0f;
                TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
                if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution) != 1)
                    xResolution = 0.0f;
                if (TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution) != 1)
                    yResolution = xResolution;
                if (WriteJpegFile(jpegSpec.GetFullPath(), rgb.data(), components, static_cast<int>(width),
                                  static_cast<int>(height), JpegQualityForCode(qualityCode),
                                  static_cast<const std::uint8_t*>(profile), profile ? profileLength : 0,
                                  JfifDensityFromTiff(unit, xResolution, yResolution)))
                    result = 0;
                else
                    LogEventText("Failure: 1.ConvertTIFFToJPEG failed");
            }
        }
        TIFFClose(tiff);
    }
    if (result != 0 && tiff == nullptr)
        LogEventText("Failure: 3.ConvertTIFFToJPEG failed");
    return result;
}

int MakeJPEG(const std::uint8_t* rgb, int width, CRawImageFile* raw, const CFileSpec& targetFolder,
             const CFileSpec& profile, int height, bool embedProfile, int qualityCode) {
    if (rgb == nullptr || raw == nullptr || width <= 0 || height <= 0)
        return -1;
    const std::uint8_t* pixels = rgb;
    std::vector<std::uint8_t> cut;
    const int outWidth = width & ~3;
    if (outWidth == 0)
        return -1;
    if (outWidth != width) {
        cut.resize(std::size_t(outWidth) * 3 * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y)
            std::copy_n(rgb + std::size_t(y) * std::size_t(width) * 3, std::size_t(outWidth) * 3,
                        cut.data() + std::size_t(y) * std::size_t(outWidth) * 3);
        pixels = cut.data();
    }
    CFileSpec target = targetFolder;
    target.AppendToName(raw->GetBaseName() + ".jpg");
    std::vector<std::uint8_t> profileBytes;
    if (embedProfile)
        profileBytes = ReadProfileFolderProfile(profile.GetName());
    if (!WriteRgbJpeg(target.GetFullPath(), pixels, outWidth, height, JpegQualityForCode(qualityCode),
                      profileBytes.empty() ? nullptr : profileBytes.data(), profileBytes.size())) {
        LogEventText("QT Failure: 1.MakeJPEG failed");
        return -1;
    }
    return 0;
}

bool CheckImageCrop(CRawImageFile* raw) {
    if (raw == nullptr)
        return false;
    CImageSetting* setting = raw->GetCurrentSetting();
    CImageDescription* description = setting != nullptr ? setting->GetImageDescription() : nullptr;
    if (description == nullptr)
        return false;
    const double ppi = description->m_resolution;
    const auto toPixels = [ppi](float edge) {
        return static_cast<std::int64_t>(std::floor(double(edge) * ppi / 2.54 + 0.5));
    };
    const std::int64_t left = toPixels(description->m_cropLeft);
    const std::int64_t right = toPixels(description->m_cropRight);
    const std::int64_t top = toPixels(description->m_cropTop);
    const std::int64_t bottom = toPixels(description->m_cropBottom);
    const auto clear = [description] {
        description->m_cropLeft = description->m_cropRight = description->m_cropTop = description->m_cropBottom =
            0.0f;
        return false;
    };
    if (left == 0 && right == 0 && top == 0 && bottom == 0)
        return true;
    if (right <= left || bottom <= top)
        return clear();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    raw->GetImageSize(&width, &height);
    std::int64_t w = width;
    std::int64_t h = height;
    if (raw->GetImageKind() == 1 && raw->GetShotCount() == 16) {
        w *= 2;
        h *= 2;
    }
    if (w >= right - left && h >= bottom - top)
        return true;
    return clear();
}

int WriteJpegPreview(CRawImageFile* raw, const CFileSpec& targetFolder, int qualityCode, CColorManager* colors) {
    if (raw == nullptr)
        return -1;
    const bool wasOpen = raw->IsOpen();
    if (!wasOpen && raw->Open(true) != 0)
        return -1;
    int result = -1;
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool embed = false;
    CImageFileDirectory* directory = raw->GetDirectory();
    CImageFileDirectory* preview = directory != nullptr ? directory->GetNext() : nullptr;
    if (raw->IsRaw() && preview != nullptr) {
        width = preview->GetImageWidth();
        height = preview->GetImageLength();
        const std::uint64_t bytes = std::uint64_t(width) * height * 3;
        std::uint32_t stripBytes = 0;
        CStream* stream = width > 0 && height > 0 && bytes < (1ull << 31) && preview->GetBitsPerSample() == 8 &&
                                  preview->GetSamplesPerPixel() == 3
                              ? preview->GetFirstStrip(&stripBytes)
                              : nullptr;
        // The record must describe bytes the file holds.
        if (stream != nullptr && stripBytes >= bytes && preview->GetStripCount() == 1) {
            const std::int64_t offset = preview->GetStripOffset(0);
            const int length = stream->GetLength();
            if (offset >= 0 && length >= 0 && static_cast<std::uint64_t>(offset) + bytes <= std::uint64_t(length)) {
                try {
                    pixels.resize(static_cast<std::size_t>(bytes));
                    stream->Seek(static_cast<int>(offset));
                    stream->Read(pixels.data(), static_cast<int>(bytes));
                } catch (...) {
                    pixels.clear();
                }
            }
        }
        embed = directory->FindTag(kJpegProfileTag) != nullptr;
    }
    CFileSpec destination;
    if (!pixels.empty() && !embed && colors != nullptr) {
        const CImageSetting* setting = raw->GetCurrentSetting();
        const CImageCorrection* correction = setting != nullptr ? setting->GetImageCorrection() : nullptr;
        if (correction != nullptr && correction->m_convert != 0) {
            const CFileSpec source = colors->ResolveProfile(correction->GetInputProfile(), CColorManager::eKindInput);
            destination = colors->ResolveProfile(colors->GetProfileSpec(CColorManager::eKindRGB), CColorManager::eKindRGB);
            if (destination.GetName().empty())
                destination = colors->ResolveProfile(CFileSpec(kJpegDefaultProfile), CColorManager::eKindRGB);
            colors->RGB8ToRGB8(CColorWorld(source, destination), pixels.data(), static_cast<int>(width * height));
            embed = true;
        }
    }
    if (!pixels.empty()) {
        result = MakeJPEG(pixels.data(), static_cast<int>(width), raw, targetFolder, destination,
                          static_cast<int>(height), embed, qualityCode);
        if (result != 0)
            LogEventText("QT Failure: MakeJPEG returned err:%d", result);
    }
    if (!wasOpen)
        raw->Close();
    return result;
}
