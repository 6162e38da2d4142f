// Picture quality of the demosaic methods beside LibRaw's. Each generated scene (see
// QualityScenes.h, 3504 x 2336 by default) is sampled as an RGGB mosaic, developed by our
// methods (the development with the program's default settings; DevelopRawImageWith with
// method bytes 40, the band demosaic, 32, the window-statistics demosaic, and 20, the pattern
// demosaic; the gradient tile interpolation; the balanced bilinear quick method), all with
// the mosaic noise reduction off ("noNr") but one row of the band demosaic with it, handed the scene's read noise as its noise level
// as a shot's dark rows would give it, and, in the same run, by LibRaw's AHD, DCB, DHT and
// AAHD (user_qual 3, 4, 11, 12) of the same mosaic saved as a DNG, all on one thread. Each
// result is measured against the truth inside a 16-pixel border: PSNR over the three
// channels, the mean and 95th percentile of the CIEDE2000 colour difference (LittleCMS, the
// samples read as linear sRGB), and the time of the demosaic alone. Prints a table per scene
// and the aims of the default method at the end.
//   bench_demosaicquality [--scene TEXT] [--method TEXT] [--size WIDTHxHEIGHT]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <lcms2.h>
#include <tiffio.h>

#include "../common/LibRawReference.h"
#include "QualityScenes.h"
#include "core/SystemHelpers.h"
#include "kernels/VectorMethods.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/develop/DemosaicJob.h"
#include "raw/develop/DevelopRawImage.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"

namespace {

constexpr int kMargin = 8;  // the sensor margin our development reads around its output
constexpr int kBorder = 16; // pixels at each edge left out of the measures
// The development as the program runs it by default: its settings read from the default
// camera preferences and debug tables (method byte 40; debug value 36, 1 at start, takes the
// gradient tile interpolation instead of the demosaic job).
constexpr const char* kDefaultMethod = "default development";
constexpr const char* kBandMethod = "band 40";
constexpr const char* kNoiseReductionMethod = "band 40 + mosaic NR";
constexpr const char* kAHD = "LibRaw AHD";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

int MetricThreads() {
    return int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u));
}

// Runs work(first, last) over [0, count) on the measuring threads.
void InParallel(int count, const std::function<void(int, int)>& work) {
    const int threads = MetricThreads();
    std::vector<std::thread> crew;
    for (int t = 0; t < threads; ++t)
        crew.emplace_back([&, t] { work(count * t / threads, count * (t + 1) / threads); });
    for (std::thread& thread : crew)
        thread.join();
}

// A developed picture in the scene's coordinates (pixels it did not write stay 0) and the
// seconds its demosaic took.
struct Developed {
    std::vector<std::uint16_t> image;
    std::vector<std::uint16_t> mosaic; // our developments: the mosaic as the development left it
    double seconds = 0;
    bool ok = false;
};

// --- our methods ----------------------------------------------------------------------------

struct Environment {
    CCameraPreferences preferences;
    CDebugManager debug;
    std::unique_ptr<CVectorMethods> methods{CreateVectorMethods()};
    Environment() {
        SetCameraPreferences(&preferences);
        SetDebugManager(&debug);
        SetVectorMethods(methods.get());
        debug.SetKey(u"noNr", 1, false); // the demosaic alone, but in one row
    }
    ~Environment() {
        SetCameraPreferences(nullptr);
        SetDebugManager(nullptr);
        SetVectorMethods(nullptr);
    }
};

enum class Road { Default, Develop, DevelopWithNoiseReduction, QuickBilinear };

Developed DevelopOurs(const QualityScene& scene, Road road, std::uint8_t methodByte, std::int16_t gradientPath) {
    struct NoiseReduction {
        bool on;
        explicit NoiseReduction(bool on) : on(on) {
            if (on)
                GetDebugManager()->RemoveKey(u"noNr", false);
        }
        ~NoiseReduction() {
            if (on)
                GetDebugManager()->SetKey(u"noNr", 1, false);
        }
    } noiseReduction(road == Road::DevelopWithNoiseReduction);
    const int w = scene.width, h = scene.height, ow = w - 2 * kMargin, oh = h - 2 * kMargin;
    std::vector<std::uint16_t> samples = scene.mosaic; // the development corrects its samples in place
    std::vector<std::uint16_t> output(std::size_t(ow) * oh * 3);
    CRawDevelopRecord record;
    record.m_samples = samples.data();
    record.m_bufferWidth = w;
    record.m_dataRect = CXRect(0, 0, w, h);
    record.m_imageRect = CXRect(kMargin, kMargin, w - kMargin, h - kMargin);
    record.m_outputRect = CXRect(0, 0, ow, oh);
    record.m_cameraType = 4;
    RawDevelopSettings settings = ReadRawDevelopSettings();
    if (road != Road::Default) {
        settings.methodByte = methodByte;
        settings.gradientPath = gradientPath;
        settings.noNoiseReduction = road != Road::DevelopWithNoiseReduction;
    }
    Developed d;
    const Clock::time_point start = Clock::now();
    if (road != Road::QuickBilinear) {
        // The noise level of a shot is its read noise. For the clean scenes it is 0: the
        // min-max and Bayer engine passes then take their weakest level, 20, while the
        // hot-pixel job and the Bayer noise reduction are handed the 0 itself (the hot-pixel
        // job still replaces lone bright samples, such as a glyph's one-pixel dot).
        const std::uint16_t noiseLevel = road == Road::DevelopWithNoiseReduction ? std::uint16_t(scene.readNoise) : 0;
        d.ok = DevelopRawImageWith(settings, output.data(), record, nullptr, noiseLevel, 0, 0, nullptr, 0, ow, oh,
                                   nullptr, 0);
    } else {
        DemosaicJob job;
        d.ok = InitDemosaicJobFromImage(job, record, output.data(), ow) &&
               RunDemosaicJobWithMethod(job, nullptr, 0, false, methodByte);
        FreeDemosaicJob(job);
    }
    d.seconds = Seconds(start);
    d.mosaic = std::move(samples);
    d.image.assign(std::size_t(w) * h * 3, 0);
    for (int y = 0; y < oh; ++y)
        std::memcpy(&d.image[(std::size_t(y + kMargin) * w + kMargin) * 3], &output[std::size_t(y) * ow * 3],
                    std::size_t(ow) * 6);
    return d;
}

// What the mosaic noise reduction changed: the mosaics the default development left with
// and without it differ only by it.
std::string MosaicChange(const std::vector<std::uint16_t>& without, const std::vector<std::uint16_t>& with,
                         int noiseLevel) {
    std::size_t changed = 0;
    double moved = 0;
    for (std::size_t i = 0; i < with.size(); ++i)
        if (with[i] != without[i]) {
            ++changed;
            moved += std::abs(double(with[i]) - double(without[i]));
        }
    char text[160];
    std::snprintf(text, sizeof text, "  (noise level %d: the mosaic noise reduction changed %.2f %% of the samples, by %.1f on average)",
                  noiseLevel, 100.0 * double(changed) / double(with.size()), changed ? moved / double(changed) : 0.0);
    return text;
}

// --- LibRaw on the mosaic saved as a DNG -------------------------------------------------------

// An uncompressed 16-bit RGGB DNG of the mosaic: black 0, white 65535, neutral white balance.
bool WriteMosaicDNG(const QualityScene& scene, const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    const std::uint16_t patternDim[2] = {2, 2};
    const std::uint8_t pattern[4] = {0, 1, 1, 2};
    const std::uint8_t version[4] = {1, 4, 0, 0};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float neutral[3] = {1, 1, 1};
    const std::uint32_t white = 65535;
    const std::uint16_t blackDim[2] = {1, 1};
    const float black = 0;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(scene.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(scene.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803); // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(64));
    TIFFSetField(tif, TIFFTAG_MAKE, "Vantrel");
    TIFFSetField(tif, TIFFTAG_MODEL, "Quality scene");
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, patternDim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Vantrel quality scene");
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, identity);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21); // D65
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_BLACKLEVELREPEATDIM, blackDim);
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &black);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    bool ok = true;
    for (int y = 0; y < scene.height && ok; ++y)
        ok = TIFFWriteScanline(tif, const_cast<std::uint16_t*>(&scene.mosaic[std::size_t(y) * scene.width]),
                               std::uint32_t(y), 0) == 1;
    TIFFClose(tif);
    return ok;
}

Developed DevelopLibRaw(const QualityScene& scene, const std::string& dng, int quality) {
    Developed d;
#ifdef VANTREL_HAVE_LIBRAW
    auto raw = std::make_unique<LibRaw>();
    auto& p = raw->imgdata.params;
    p.user_qual = quality;
    p.output_color = 0; // the camera's colours: the mosaic holds the truth's sRGB samples
    p.output_bps = 16;
    p.no_auto_bright = 1;
    p.adjust_maximum_thr = 0; // keep 65535 as the white level
    for (float& m : p.user_mul)
        m = 1.0f;
    if (raw->open_file(dng.c_str()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS)
        return d;
    const Clock::time_point start = Clock::now();
    d.ok = raw->dcraw_process() == LIBRAW_SUCCESS;
    d.seconds = Seconds(start);
    const auto& s = raw->imgdata.sizes;
    if (!d.ok || s.iwidth != scene.width || s.iheight != scene.height || s.flip != 0) {
        d.ok = false;
        return d;
    }
    d.image.resize(std::size_t(scene.width) * scene.height * 3);
    for (std::size_t i = 0; i < std::size_t(scene.width) * scene.height; ++i)
        for (int c = 0; c < 3; ++c)
            d.image[i * 3 + std::size_t(c)] = raw->imgdata.image[i][c];
#else
    (void)scene, (void)dng, (void)quality;
#endif
    return d;
}

// --- the measures -------------------------------------------------------------------------------

// Linear sRGB samples to CIELAB (D50, relative colorimetric) through LittleCMS.
class CLabConverter {
public:
    CLabConverter() {
        cmsCIExyY d65;
        cmsWhitePointFromTemp(&d65, 6504);
        const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
        cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
        cmsToneCurve* curves[3] = {linear, linear, linear};
        cmsHPROFILE rgb = cmsCreateRGBProfile(&d65, &primaries, curves);
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        m_transform = cmsCreateTransform(rgb, TYPE_RGB_16, lab, TYPE_Lab_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE);
        cmsCloseProfile(rgb);
        cmsCloseProfile(lab);
        cmsFreeToneCurve(linear);
    }
    ~CLabConverter() { cmsDeleteTransform(m_transform); }
    void Convert(const std::uint16_t* rgb, float* lab, int pixels) const {
        cmsDoTransform(m_transform, rgb, lab, cmsUInt32Number(pixels));
    }

private:
    cmsHTRANSFORM m_transform;
};

struct Measures {
    double psnr = 0, meanDE = 0, p95DE = 0;
};

// The truth's Lab values inside the border, row by row.
std::vector<float> TruthLab(const QualityScene& scene, const CLabConverter& lab) {
    const int w = scene.width - 2 * kBorder, h = scene.height - 2 * kBorder;
    std::vector<float> out(std::size_t(w) * h * 3);
    InParallel(h, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            lab.Convert(&scene.truth[(std::size_t(y + kBorder) * scene.width + kBorder) * 3],
                        &out[std::size_t(y) * w * 3], w);
    });
    return out;
}

Measures Measure(const QualityScene& scene, const std::vector<float>& truthLab, const std::vector<std::uint16_t>& image,
                 const CLabConverter& lab) {
    const int w = scene.width - 2 * kBorder, h = scene.height - 2 * kBorder;
    std::vector<float> differences(std::size_t(w) * h);
    std::vector<double> squares(static_cast<std::size_t>(h));
    InParallel(h, [&](int first, int last) {
        std::vector<float> row(std::size_t(w) * 3);
        for (int y = first; y < last; ++y) {
            const std::size_t at = (std::size_t(y + kBorder) * scene.width + kBorder) * 3;
            double sum = 0;
            for (std::size_t i = 0; i < std::size_t(w) * 3; ++i) {
                const double e = double(image[at + i]) - double(scene.truth[at + i]);
                sum += e * e;
            }
            squares[std::size_t(y)] = sum;
            lab.Convert(&image[at], row.data(), w);
            const float* t = &truthLab[std::size_t(y) * w * 3];
            for (int x = 0; x < w; ++x) {
                const cmsCIELab a{t[3 * x], t[3 * x + 1], t[3 * x + 2]};
                const cmsCIELab b{row[3 * std::size_t(x)], row[3 * std::size_t(x) + 1], row[3 * std::size_t(x) + 2]};
                differences[std::size_t(y) * w + std::size_t(x)] = float(cmsCIE2000DeltaE(&a, &b, 1, 1, 1));
            }
        }
    });
    Measures m;
    double total = 0;
    for (double s : squares)
        total += s;
    const double mse = total / (double(w) * h * 3);
    m.psnr = mse > 0 ? 10 * std::log10(65535.0 * 65535.0 / mse) : 99.0;
    double sum = 0;
    for (float d : differences)
        sum += d;
    m.meanDE = sum / double(differences.size());
    const auto p95 = differences.begin() + std::ptrdiff_t(differences.size() * 95 / 100);
    std::nth_element(differences.begin(), p95, differences.end());
    m.p95DE = *p95;
    return m;
}

// --- the run ------------------------------------------------------------------------------------

struct Method {
    std::string name;
    std::function<Developed(const QualityScene&, const std::string& dng)> develop;
    bool ours;
};

std::vector<Method> Methods() {
    std::vector<Method> m{
        {kDefaultMethod, [](const QualityScene& s, const std::string&) { return DevelopOurs(s, Road::Default, 0, 0); }, true},
        {kBandMethod, [](const QualityScene& s, const std::string&) { return DevelopOurs(s, Road::Develop, 40, 0); }, true},
        {kNoiseReductionMethod, [](const QualityScene& s, const std::string&) { return DevelopOurs(s, Road::DevelopWithNoiseReduction, 40, 0); }, true},
        {"window statistics 32", [](const QualityScene& s, const std::string&) { return DevelopOurs(s, Road::Develop, 32, 0); }, true},
        {"pattern 20", [](const QualityScene& s, const std::string&) { return DevelopOurs(s, Road::Develop, 20, 0); }, true},
        {"gradient tiles", [](const QualityScene& s, const std::string&) { return DevelopOurs(s, Road::Develop, 40, 1); }, true},
        {"quick bilinear", [](const QualityScene& s, const std::string&) { return DevelopOurs(s, Road::QuickBilinear, 40, 0); }, true},
    };
#ifdef VANTREL_HAVE_LIBRAW
    for (const auto& [name, quality] : {std::pair{kAHD, 3}, {"LibRaw DCB", 4}, {"LibRaw DHT", 11}, {"LibRaw AAHD", 12}})
        m.push_back({name, [q = quality](const QualityScene& s, const std::string& dng) { return DevelopLibRaw(s, dng, q); }, false});
#endif
    return m;
}

struct Row {
    Measures measures;
    double seconds = 0;
};

} // namespace

int main(int argc, char** argv) {
    // LibRaw's demosaic uses OpenMP: every method here runs on one thread.
    RestartWithOneOpenMPThread(argv);
    std::string only, onlyMethod;
    int width = 3504, height = 2336;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--scene") == 0)
            only = argv[i + 1];
        else if (std::strcmp(argv[i], "--method") == 0)
            onlyMethod = argv[i + 1];
        else if (std::strcmp(argv[i], "--size") == 0 && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2)
            width &= ~1, height &= ~1;
    }
    Environment environment;
    const RawDevelopSettings defaults = ReadRawDevelopSettings();
    std::printf("default development: method byte %d, debug value 36 = %d (%s)\n", defaults.methodByte,
                defaults.gradientPath,
                defaults.gradientPath != 0 ? "the gradient tile interpolation" : "the demosaic job of the method byte");
    const CLabConverter lab;
    const std::vector<Method> methods = Methods();
#ifndef VANTREL_HAVE_LIBRAW
    std::printf("LibRaw is not installed (libraw-dev): our methods only\n");
#endif
    std::printf("%d x %d (%.1f MP) scenes, measured inside a %d-pixel border; times on one thread\n", width, height,
                width * double(height) / 1e6, kBorder);
    std::map<std::string, std::map<std::string, Row>> table; // scene, method
    for (const std::string& name : QualitySceneNames()) {
        if (!only.empty() && name.find(only) == std::string::npos)
            continue;
        const QualityScene scene = MakeQualityScene(name, width, height);
        const std::string dng = std::string(VANTREL_BENCH_OUTPUT) + "/demosaicquality.dng";
        if (!WriteMosaicDNG(scene, dng))
            std::printf("the DNG of %s could not be written\n", name.c_str());
        const std::vector<float> truthLab = TruthLab(scene, lab);
        std::vector<std::uint16_t> bandMosaic;
        std::string noiseReductionNote;
        std::printf("\n%s\n%-22s %9s %10s %10s %9s %8s\n", name.c_str(), "method", "PSNR dB", "dE00 mean", "dE00 p95",
                    "time ms", "/AHD");
        for (const Method& method : methods) {
            if (!onlyMethod.empty() && method.name.find(onlyMethod) == std::string::npos)
                continue;
            Developed d = method.develop(scene, dng);
            if (!d.ok) {
                std::printf("%-22s failed\n", method.name.c_str());
                continue;
            }
            if (method.name == kBandMethod)
                bandMosaic = std::move(d.mosaic);
            else if (method.name == kNoiseReductionMethod && bandMosaic.size() == d.mosaic.size())
                noiseReductionNote = MosaicChange(bandMosaic, d.mosaic, scene.readNoise);
            Row& row = table[name][method.name];
            row.measures = Measure(scene, truthLab, d.image, lab);
            row.seconds = d.seconds;
            const double ahd = table[name].count(kAHD) ? table[name][kAHD].seconds : 0;
            std::printf("%-22s %9.2f %10.3f %10.3f %9.0f", method.name.c_str(), row.measures.psnr, row.measures.meanDE,
                        row.measures.p95DE, d.seconds * 1000);
            if (ahd > 0)
                std::printf(" %8.2f", d.seconds / ahd);
            std::printf("\n");
            std::fflush(stdout);
        }
        if (!noiseReductionNote.empty())
            std::printf("%s\n", noiseReductionNote.c_str());
        std::filesystem::remove(dng);
    }
    if (table.empty())
        return 0;
    // Averages over the scenes, and the aims of the default method.
    std::printf("\naverage over %zu scenes\n%-22s %9s %10s %10s %9s\n", table.size(), "method", "PSNR dB", "dE00 mean",
                "dE00 p95", "time ms");
    std::map<std::string, Row> average;
    for (const Method& method : methods) {
        Row a;
        int n = 0;
        for (auto& [scene, rows] : table)
            if (rows.count(method.name)) {
                const Row& r = rows[method.name];
                a.measures.psnr += r.measures.psnr, a.measures.meanDE += r.measures.meanDE;
                a.measures.p95DE += r.measures.p95DE, a.seconds += r.seconds, ++n;
            }
        if (n == 0)
            continue;
        a.measures.psnr /= n, a.measures.meanDE /= n, a.measures.p95DE /= n, a.seconds /= n;
        average[method.name] = a;
        std::printf("%-22s %9.2f %10.3f %10.3f %9.0f\n", method.name.c_str(), a.measures.psnr, a.measures.meanDE,
                    a.measures.p95DE, a.seconds * 1000);
    }
    if (!average.count(kAHD) || !average.count(kDefaultMethod))
        return 0;
    int atLeastAHD = 0;
    for (auto& [scene, rows] : table)
        if (rows.count(kDefaultMethod) && rows.count(kAHD) &&
            rows[kDefaultMethod].measures.psnr >= rows[kAHD].measures.psnr)
            ++atLeastAHD;
    std::string best;
    for (const Method& method : methods)
        if (!method.ours && average.count(method.name) &&
            (best.empty() || average[method.name].measures.psnr > average[best].measures.psnr))
            best = method.name;
    const Row& ours = average[kDefaultMethod];
    std::printf("\ndefault PSNR at least AHD's: %d of %zu scenes (aim: all)\n", atLeastAHD, table.size());
    std::printf("default average PSNR / best LibRaw (%s) average PSNR: %.3f (aim at least 0.9)\n", best.c_str(),
                ours.measures.psnr / average[best].measures.psnr);
    std::printf("default time / AHD time, one thread: %.2f (aim at most 1)\n", ours.seconds / average[kAHD].seconds);
    return 0;
}
