// ICC profile data from outside: the soundness check, the engine's open, the display text,
// the classification and a transform to the built-in sRGB; then the same bytes embedded in
// a JPEG's APP2 markers.
#include <lcms2.h>

#include <cstdint>
#include <cstdlib>

#include <jpeglib.h>

#include "color/IccJpeg.h"
#include "color/ProfileFiles.h"

namespace {
void Silence(cmsContext, cmsUInt32Number, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = (cmsSetLogErrorHandler(Silence), true);
    (void)silenced;
    if (void* profile = OpenProfileMemory(data, size)) {
        (void)GetProfileDisplayText(profile);
        (void)ClassifyProfile(cmsGetDeviceClass(profile), cmsGetColorSpace(profile));
        if (cmsGetColorSpace(profile) == cmsSigRgbData) {
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            if (cmsHTRANSFORM transform =
                    cmsCreateTransform(profile, TYPE_RGB_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, 0)) {
                std::uint16_t pixels[6] = {0, 100, 65535, 32768, 1, 40000};
                cmsDoTransform(transform, pixels, pixels, 2);
                cmsDeleteTransform(transform);
            }
            cmsCloseProfile(srgb);
        }
        cmsCloseProfile(profile);
    }
    (void)DescriptionFromTagBytes(data, size);

    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&compressor, &buffer, &length);
    compressor.image_width = 1;
    compressor.image_height = 1;
    compressor.input_components = 1;
    compressor.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&compressor);
    jpeg_start_compress(&compressor, TRUE);
    WriteIccProfile(&compressor, data, size);
    unsigned char row[1] = {0};
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&compressor, rows, 1);
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    std::free(buffer);
    return 0;
}
