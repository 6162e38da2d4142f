#include "calibration/records/LensCapture3884.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "calibration/records/ColourShots3884.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageBody.h"
#include "platform/Clock.h"
#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr int kProfileValues = 168;   // CombinedProfile: four channels of 21 (ratio, step) pairs
constexpr int kDiffusionValues = 6;   // DiffusionFit
constexpr int kProfileStride = 84;    // channels 2 and 3 follow channels 0 and 1
constexpr int kLevelReference = 27500;
constexpr std::size_t kTableWords = kLensTableBytes / 2;
constexpr std::size_t kTableHeaderWords = 32;

std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void Print(std::FILE* file, const std::string& text) {
    if (file)
        std::fputs(text.c_str(), file);
}

// "%c%d," for every value, a tab before the first and a space before the others.
std::string ValueList(const std::vector<int>& values, std::size_t first, std::size_t count) {
    std::string out;
    for (std::size_t k = 0; k < count && first + k < values.size(); ++k)
        out += Format("%c%d,", k == 0 ? '\t' : ' ', values[first + k]);
    return out;
}

// The verdict on a shot's centre block; empty when it passes.
std::string JudgeLevel(int kind, int c0, int g, int c3, int level, bool overflow) {
    if (level > 3436) {
        if (overflow || level > 55000)
            return "This shot is too light";
        if (kind == 1 && (c0 < 2.5 * g || c0 < 2.5 * c3))
            return "This shot is not red enough";
        if (kind == 2 && (c3 < 2.5 * g || c3 < 2.5 * c0))
            return "This shot is not blue enough";
        if (kind == 0) {
            if (c3 > 1.5 * g || c3 > 1.5 * c0)
                return "This shot is too blue";
            if (g > 1.5 * c3 || g > 1.5 * c0)
                return "This shot is too green";
            if (c0 > 1.5 * c3 || c0 > 1.5 * g)
                return "This shot is too red";
        }
        return {};
    }
    if (level >= 500) {
        const int stops = level > 1717 ? 1 : level >= 859 ? 2 : 3;
        return Format("This shot is about %d f-stop%stoo dark", stops, stops == 1 ? " " : "s ");
    }
    return "This shot is too dark";
}

}  // namespace

int ApertureCodeToTenths(int code) {
    static constexpr int kBounds[25] = {13, 18, 23, 28, 33, 38, 43, 48, 53, 58, 63, 68, 73,
                                        78, 83, 88, 93, 98, 103, 108, 113, 118, 123, 128, 133};
    static constexpr int kTenths[25] = {14,  17,  20,  24,  28,  34,  40,  48,  56,  68,  80,  95, 110,
                                        135, 160, 190, 220, 270, 320, 380, 450, 540, 640, 770, 900};
    if (code < 8)
        return 12;
    for (int i = 0; i < 25; ++i)
        if (code < kBounds[i])
            return kTenths[i];
    return 1070;
}

bool ApplyVignetteProfile(int rows, const std::uint16_t* profile, std::uint16_t* grid, int columns,
                          int profileStride) {
    bool ok = true;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const std::int64_t b = 20 * i - 10 * rows, c = 20 * j - 10 * columns;
            const std::int64_t s = (b * b + c * c) / 16;
            // The profile holds 21 rings; farther blocks take the last one.
            const std::int64_t ring = std::min<std::int64_t>(s / 65536, 20);
            const std::int64_t f = s / 65536 > 20 ? 0 : s % 65536;
            const std::uint16_t* pairs[2] = {profile + 4 * ring, profile + 4 * ring + profileStride};
            std::uint16_t* v = grid + (std::size_t(i) * std::size_t(columns) + std::size_t(j)) * 4;
            for (int ch = 0; ch < 4; ++ch) {
                const std::uint16_t* p = pairs[ch / 2];
                const std::int64_t value = p[ch % 2], step = p[2 + ch % 2];
                const std::int64_t product = (value + step * f / 65536) * v[ch];
                if (product >= (std::int64_t(1) << 29)) {
                    ok = false;
                    continue;
                }
                v[ch] = std::uint16_t(product / 8192);
            }
        }
    return ok;
}

bool RunLensCalibration(ILensCaptureServices& services, std::string* message) {
    std::string last;
    std::FILE* file = nullptr;
    int lensId = 0;
    bool lensKnown = false;
    int firstFocal = 0, expectedFocal = 0, expectedCode = -1;
    bool haveTriple = false;
    double lastLevel = 0;
    bool rejected = false;
    std::vector<int> focals, apertures, data;
    std::vector<std::uint16_t> profile(kProfileValues), redGrid;
    bool ok = true;
    for (int n = 0;;) {
        const int kind = n % 3;
        std::string prompt;
        if (n == 0)
            prompt = "Set lens to minimum full f-stop aperture value and minimum focal length. ";
        else if (rejected)
            prompt = "Retry. ";
        else {
            prompt = Format("Last shot level %.1f f-stop (Range: [-3.0 - 1.0]). ",
                            lastLevel > 0 ? std::log2(lastLevel / kLevelReference) : -99.0);
            if (kind == 0)
                prompt += "Set lens to next aperture / focal length. ";
        }
        prompt += kind == 1 ? "Mount red filter." : kind == 2 ? "Mount blue filter." : "Remove filter.";
        last = prompt;
        if (!services.Ask(prompt)) {
            ok = false;
            break;
        }
        std::vector<std::uint16_t> grid;
        int columns = 0, rows = 0;
        if (!services.Capture(&grid, &columns, &rows) || columns <= 0 || rows <= 0 ||
            grid.size() < std::size_t(columns) * std::size_t(rows) * 4) {
            last = "Capture cancelled";
            ok = false;
            break;
        }
        LensBodyReading body;
        if (!services.ReadBody(&body)) {
            last = "The camera body does not answer";
            ok = false;
            break;
        }
        std::string reason;
        if (n == 0) {
            lensId = body.lensId;
            if (lensId == 0)
                reason = Format("Unknown lens %d", lensId);
            else
                lensKnown = true;
        }
        if (lensKnown && !file) {
            const std::string name = Format("LeicaLens_%d.txt", lensId);
            file = services.CreateTableFile(name);
            Print(file, Format("/*\n\n\nLensID = %d\n", lensId));
        }
        if (reason.empty() && n > 0 && body.lensId != lensId)
            reason = Format("Lens changed %d --> %d", lensId, body.lensId);
        if (reason.empty() && kind != 0 && std::abs(body.focalLength - expectedFocal) > 1)
            reason = Format("Invalid focal length %d (%d expected)", body.focalLength, expectedFocal);
        if (n == 0)
            firstFocal = body.focalLength;
        const int code = CModePageLeicaBody::ApertureCode(std::uint16_t(std::clamp(body.fNumberTenths, 0, 65535)));
        const int nominal = code > 2 ? ApertureCodeToTenths(code) : 10;
        const bool newFocal = kind == 0 && haveTriple && code < expectedCode && body.focalLength > expectedFocal + 1;
        if (reason.empty() && kind != 0 && code != expectedCode)
            reason = Format("Invalid aperture %.1f (%.1f expected)", nominal / 10.0,
                            (expectedCode > 2 ? ApertureCodeToTenths(expectedCode) : 10) / 10.0);
        const bool newAperture = kind == 0 && std::abs(body.focalLength - firstFocal) <= 1;
        Print(file, Format("Shot=%d,  lens=%d,  focalLength=%d,  aperture=%.1f(%d),  status=%s\n", n, body.lensId,
                           body.focalLength, nominal / 10.0, code, reason.empty() ? "OK" : "Not OK"));
        if (reason.empty()) {
            bool overflow = false;
            if (kind != 0)
                overflow = !ApplyVignetteProfile(rows, profile.data(), grid.data(), columns, kProfileStride);
            const std::uint16_t* c =
                grid.data() + (std::size_t(rows / 2) * std::size_t(columns) + std::size_t(columns / 2)) * 4;
            const int g = (c[1] + c[2]) / 2;
            const int level = kind == 1 ? c[0] : kind == 2 ? c[3] : (g + c[3] + c[0]) / 3;
            lastLevel = level;
            Print(file, Format("\tRGB=%d %d %d\n", c[0], g, c[3]));
            reason = JudgeLevel(kind, c[0], g, c[3], level, overflow);
        }
        if (reason.empty() && kind == 0 &&
            kTableHeaderWords + data.size() + kProfileValues + kDiffusionValues > kTableWords) {
            last = "Lens table is full";
            ok = false;
            break;
        }
        if (!reason.empty()) {
            Print(file, Format("\tRetry: %s\n", reason.c_str()));
            last = reason;
            services.Tell(reason);
            rejected = true;
            continue;
        }
        rejected = false;
        if (kind == 0) {
            if (newFocal)
                focals.push_back(expectedFocal);
            if (newAperture && focals.size() + apertures.size() < kTableHeaderWords - 4)
                apertures.push_back(nominal);
            expectedFocal = body.focalLength;
            expectedCode = code;
            haveTriple = true;
            CombinedProfile(profile.data(), grid.data(), columns, rows);
            Print(file, Format("\tVignette data(%d)=", kProfileValues));
            for (const std::uint16_t v : profile) {
                data.push_back(v);
                Print(file, Format(", %d", v));
            }
            Print(file, "\n");
        } else if (kind == 1) {
            redGrid = std::move(grid);
        } else {
            std::int32_t diffusion[kDiffusionValues] = {};
            if (redGrid.size() == grid.size())
                DiffusionFit(rows, diffusion, redGrid.data(), grid.data(), columns);
            Print(file, Format("\tDiffusion data(%d)=", kDiffusionValues));
            for (const std::int32_t v : diffusion) {
                data.push_back(int(std::clamp(v, -32768, 32767)));
                Print(file, Format(", %d", v));
            }
            Print(file, "\n");
        }
        ++n;
    }

    if (file) {
        Print(file, "\n*/\n\n\n");
        if (haveTriple)
            focals.push_back(expectedFocal);
        const std::size_t perTriple = kProfileValues + kDiffusionValues;
        Print(file, Format("\n////////////////////\n//  Lens ID %3d   //\n////////////////////\n", lensId));
        Print(file, Format("section (\"vignette_data\") INT16 Lens_%d[MAX_VIGNETTE_TABLE_SIZE] = {\n", lensId));
        Print(file, Format("\t%d, %d, %d, %d, %d,\t// \"VVIIGGNN\"%d - version number\n", 22102, 18761, 18247, 20046, 1,
                           1));
        Print(file, Format("\t%d,\t\t\t// Number of focal lengths\n", int(focals.size())));
        Print(file, Format("\t%d,\t\t\t// Number of apertures\n", int(apertures.size())));
        Print(file, Format("\t%d,\t\t\t// Number of vignetting elements\n", kProfileValues));
        Print(file, Format("\t%d,\t\t\t// Number of diffusion elements\n", kDiffusionValues));
        Print(file, ValueList(focals, 0, focals.size()) + "\t\t\t// List of focal lengths\n");
        Print(file, ValueList(apertures, 0, apertures.size()) + "\t\t\t// List of apertures\n");
        Print(file, "\n\n\t// Vignetting data\n");
        std::size_t triple = 0;
        for (const int focal : focals)
            for (const int aperture : apertures) {
                const std::size_t at = triple++ * perTriple;
                if (at >= data.size())
                    break;
                Print(file, Format("\t// Focal length: %d, Aperature: %.1f\n", focal, aperture / 10.0));
                Print(file, ValueList(data, at, kProfileValues) + "\n");
                Print(file, ValueList(data, at + kProfileValues, kDiffusionValues) + "\n");
            }
        Print(file, "\n\n\t// Table termination\n\t0, 0\n};\n\n");
        std::fclose(file);
    }
    if (message)
        *message = last;
    return ok;
}

bool CaptureLensShot(CCameraHW& camera, std::vector<std::uint16_t>* grid, int* columns, int* rows) {
    grid->clear();
    *columns = *rows = 0;
    CMessageFactory* factory = GetMessageFactory();
    CProgress* progress = factory ? factory->CreateProgress() : nullptr;
    if (progress)
        progress->Begin(500, "Lens Calibration Capture");
    const auto cancelled = [&] { return progress && progress->IsCancelled(); };
    const auto finish = [&](bool result) {
        if (progress) {
            progress->End();
            delete progress;
        }
        if (!result)
            grid->clear();
        return result;
    };
    // Waiting and polling go through the camera's clock, 30 ms a look.
    CMillisecondClock* clock = camera.GetClock() ? camera.GetClock() : GetSystemMillisecondClock();
    while (!camera.IsPictureReady(false)) {
        if (cancelled())
            return finish(false);
        clock->Sleep(30);
    }
    const int started = camera.StartCapture(1, 0, 0, 1, -1, false);
    if (started != 0 && started != 1)
        return finish(false);
    int pending = started;
    for (int percent = 0; !camera.CheckCaptureDone(percent, pending);) {
        if (cancelled())
            return finish(false);
        if (progress)
            progress->SetPosition(std::min<std::uint32_t>(std::uint32_t(std::max(percent, 0)), 100));
        clock->Sleep(30);
    }
    if (pending < 0)
        return finish(false);

    // The picture arrives in chunks of whole 16 KiB pieces; every complete readout row goes
    // to the grid at once.
    const std::size_t rowBytes = std::size_t(kSensor3884ReadoutWidth) * 2;
    const std::uint64_t total = std::uint64_t(rowBytes) * kSensor3884ReadoutRows;
    const std::uint32_t maxTransfer = camera.GetMaxTransferSize();
    const std::uint32_t chunk = std::max<std::uint32_t>(16384, (maxTransfer / 16384) * 16384);
    std::vector<std::uint8_t> buffer(chunk + rowBytes);
    std::vector<std::uint16_t> row(kSensor3884ReadoutWidth);
    CBlockGridBuilder builder;
    std::size_t held = 0;
    std::uint64_t received = 0;
    bool end = false, first = true;
    while (!end && received < total) {
        std::uint32_t length = std::uint32_t(std::min<std::uint64_t>(chunk, total - received));
        const int read = camera.ReadImageChunk(end, buffer.data() + held, length, first, false, 0, false);
        first = false;
        if (read < 0 || cancelled())
            return finish(false);
        if (length == 0) {
            if (read != 1)
                break;
            clock->Sleep(30);  // the back asks to be polled before the next piece
            continue;
        }
        length = std::uint32_t(std::min<std::uint64_t>(length, total - received));
        received += length;
        held += length;
        std::size_t used = 0;
        for (; held - used >= rowBytes; used += rowBytes) {
            const std::uint8_t* bytes = buffer.data() + used;
            for (int x = 0; x < kSensor3884ReadoutWidth; ++x)
                row[std::size_t(x)] = std::uint16_t(bytes[2 * x] | bytes[2 * x + 1] << 8);
            builder.AddRow(row.data());
        }
        std::copy(buffer.begin() + std::ptrdiff_t(used), buffer.begin() + std::ptrdiff_t(held), buffer.begin());
        held -= used;
        if (progress)
            progress->SetPosition(std::uint32_t(100 + 4 * received * 100 / total));
    }
    if (!builder.IsComplete())
        return finish(false);
    *grid = builder.TakeGrid();
    *columns = kColourGridWidth;
    *rows = kColourGridHeight;
    return finish(true);
}

namespace {

class CCameraLensServices : public ILensCaptureServices {
public:
    explicit CCameraLensServices(CCameraHW& camera) : m_camera(camera) {}
    bool Ask(const std::string& prompt) override {
        return AppMessageBox(Utf8ToWString(prompt), MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    void Tell(const std::string& text) override { AppMessageBox(Utf8ToWString(text), MB_OK | MB_ICONWARNING); }
    bool Capture(std::vector<std::uint16_t>* grid, int* columns, int* rows) override {
        return CaptureLensShot(m_camera, grid, columns, rows);
    }
    bool ReadBody(LensBodyReading* reading) override {
        CModePageLeicaBody page;
        if (m_camera.ReadModePage(page, kPageCameraBody) != kCamOK)
            return false;
        reading->lensId = page.GetLensId();
        reading->focalLength = page.GetFocalLength();
        reading->fNumberTenths = page.GetAperture();
        return true;
    }
    std::FILE* CreateTableFile(const std::string& name) override {
        const std::string path = SensorBackOutputPath(name.c_str());
        return path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    }

private:
    CCameraHW& m_camera;
};

}  // namespace

bool LensCalibrationCapture(CCameraHW& camera, std::string* message) {
    CCameraLensServices services(camera);
    return RunLensCalibration(services, message);
}
