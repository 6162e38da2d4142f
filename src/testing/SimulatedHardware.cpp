#include "testing/SimulatedHardware.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "core/KeyCoderPC.h"
#include "imagefiles/ExposureCodes.h"
#include "platform/NodeIo.h"
#include "platform/ScsiGenericPort.h"
#include "testing/SimulatedCameraBack.h"
#include "testing/SimulatedCameraBackBus.h"
#include "testing/SimulatedFilmScanner.h"
#include "testing/ShotHeaderTiff.h"

namespace {

constexpr const char* kScannerProduct = "Sindral 530";
// The integration time of the scanner's Mainboard page.
constexpr std::uint32_t kScannerIntegrationTime = 60000;
// The model that carries a batch feeder, and the feeder kind of its status page (1: frames).
constexpr const char* kFeederScannerProduct = "Sindral 540";
constexpr std::uint8_t kFrameFeeder = 1;
// The serial numbers of the scanner's configuration page (10 characters at most): scanner,
// main board, CCD. The 8th character of a scanner serial is its model's digit (5 for the
// 530, 6 for the 540).
constexpr const char* kScannerSerial = "S530-00517";
constexpr const char* kFeederScannerSerial = "S540-00611";
constexpr const char* kMainBoardSerial = "MB-4417203";
constexpr const char* kCCDSerial = "CCD-209058";
// The scanner's frame: its sensor line of 6.34 cm across and 6.45 cm along, at its 3200 dpi
// base resolution.
constexpr std::uint32_t kSensorPixels = 7988;
constexpr std::uint32_t kFrameLines = 8126;
// Dark 100 on the 14-bit scale is 400 to 403 in the scanner's 16-bit lines: within the dark
// calibration's first check (at least 3, at most 800), as a sound scanner's dark is.
constexpr std::uint16_t kScannerDark = 100;
// Dark levels the dark calibration refuses: below 3, above 800.
constexpr std::uint16_t kScannerDarkTooLow = 1;
constexpr std::uint16_t kScannerDarkTooHigh = 900;
constexpr std::uint16_t kScannerWhite = 12000;
// Transmission of the clear film base around the picture.
constexpr std::uint16_t kFilmBase = 15000;

// The camera body code of the generic body the simulated back sits on.
constexpr std::uint32_t kGenericBody = 100;
// The Q-series body of the "qcamera" choice.
constexpr std::uint32_t kQSeriesBody = 128;

constexpr std::uint32_t kShotFileId = 7;
constexpr std::uint16_t kShotWidth = 4134;
constexpr std::uint16_t kShotHeight = 4128;
constexpr std::uint32_t kShotActiveLeft = 37;
constexpr std::uint32_t kShotActiveTop = 28;
constexpr std::uint32_t kShotActiveSide = 4080;
constexpr std::uint16_t kShotBlack = 1000;
// The back's picture is lit by a 5000 K lamp, the light a first shot is balanced for: its
// colour through the sensor's three colours (below), red strongest.
constexpr double kShotLamp[3] = {1.0, 0.90769, 0.73692};
// The shot is exposed for the picture: the lamp's red through the picture's white (255)
// gives 44000 counts above black, two thirds of the 16-bit range, the headroom a metered
// exposure leaves above the lightest white.
constexpr double kShotExposure = 44000.0;
constexpr std::uint32_t kShotPictureSize = (std::uint32_t{kShotWidth} * kShotHeight * 2 + 2047) / 2048 * 2048;

// A record of the back as it keeps it: its 16-bit words stored with their bytes swapped.
struct SBackRecord {
    explicit SBackRecord(std::size_t size) : bytes(size, 0) {}
    void byte(std::size_t k, std::uint8_t value) { bytes[k ^ 1] = value; }
    void word(std::size_t k, std::uint16_t value) {
        byte(k, static_cast<std::uint8_t>(value));
        byte(k + 1, static_cast<std::uint8_t>(value >> 8));
    }
    void longValue(std::size_t k, std::uint32_t value) {
        word(k, static_cast<std::uint16_t>(value));
        word(k + 2, static_cast<std::uint16_t>(value >> 16));
    }
    std::vector<std::uint8_t> bytes;
};

// The header of the back's buffer 0 for the shot: its size and active area.
std::vector<std::uint8_t> ShotHeader() {
    SBackRecord header(4096);
    header.byte(0, 1);
    header.byte(101, 4);
    header.word(120, kShotWidth);
    header.word(122, kShotHeight);
    header.word(124, kShotActiveLeft);
    header.word(126, kShotActiveTop);
    return header.bytes;
}

// The light a picture value stands for: the picture is encoded for display (sRGB), the film and
// the sensor see linear light, 0 to 1.
// Made once for the 256 picture values: every sample of a shot or a live frame looks one up.
double LinearLight(int value) {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[static_cast<std::size_t>(i)] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table[static_cast<std::size_t>(std::clamp(value, 0, 255))];
}

// The back's sensor sees light through the three colours in which the colour engine adapts one
// white to another (its chromatic adaptation's cone responses), each scaled so that the D65
// white of the film's sRGB colours gives 1 in all three. A white balance in the sensor's own
// colours, which a development takes by its gains and a DNG reader by the shot's neutral, is
// then the very adaptation the colour engine makes from the D50 white of a profile's colours
// to the D65 white of sRGB, so that the shot's colours through every road are the film's.
constexpr double kLinearSRGBToXyz[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                        0.0721750, 0.0193339, 0.1191920, 0.9503041};
constexpr double kXyzToCones[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

struct SSensorColours {
    // The film's linear sRGB to the sensor's colours, and the sensor's colours to XYZ.
    double fromFilm[9];
    double toXyz[9];
};

void Multiply3(const double* a, const double* b, double* out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

bool Invert3(const double* m, double* out) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (det == 0.0)
        return false;
    out[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    out[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    out[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    out[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    out[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    out[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    out[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return true;
}

const SSensorColours& SensorColours() {
    static const SSensorColours colours = [] {
        SSensorColours s{};
        double cones[9];
        Multiply3(kXyzToCones, kLinearSRGBToXyz, cones);
        for (int r = 0; r < 3; ++r) {
            const double white = cones[3 * r] + cones[3 * r + 1] + cones[3 * r + 2];
            for (int c = 0; c < 3; ++c)
                s.fromFilm[3 * r + c] = cones[3 * r + c] / white;
        }
        double toFilm[9];
        Invert3(s.fromFilm, toFilm);
        Multiply3(kLinearSRGBToXyz, toFilm, s.toXyz);
        return s;
    }();
    return colours;
}

// The filter colour at a place (red on even rows and columns, blue on odd ones, green between).
int MosaicColour(std::uint32_t x, std::uint32_t y) {
    return (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
}

// The back's value at a place of its sensor's active area through a filter colour: the black
// level and the picture's light there under the lamp.
// The scanner's usage since its last preventive maintenance, two months before the run: the
// counters A to D of its information log page (little-endian at 12, 16, 44 and 48) and, in
// its service memory from address 4, their readings at that service and its date.
// The configuration page (0x26) in both stored copies: its identity field as a blank page's
// defaults give it ("----------"), then the scanner, main-board and CCD serial numbers, each
// in a field of 11 characters.
void PlantConfigurationPage(CSimulatedFilmScanner& scanner, const char* scannerSerial) {
    constexpr std::size_t kFieldSize = 11;
    auto conf = CSimulatedFilmScanner::Page(0x26, 3 + 4 * kFieldSize);
    const char* fields[4] = {"----------", scannerSerial, kMainBoardSerial, kCCDSerial};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t c = 0; c < kFieldSize && fields[i][c] != '\0'; ++c)
            conf[3 + i * kFieldSize + c] = static_cast<std::uint8_t>(fields[i][c]);
    scanner.pages[{0x26, 1}] = conf;
    scanner.pages[{0x26, 2}] = conf;
}

void PlantServiceRecord(CSimulatedFilmScanner& scanner) {
    constexpr std::uint32_t kNow[4] = {5120, 640, 4980, 600};
    constexpr std::uint32_t kAtService[4] = {4200, 520, 4100, 480};
    constexpr std::size_t kLogOffsets[4] = {12, 16, 44, 48};
    scanner.logPage.assign(52, 0);
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t b = 0; b < 4; ++b) {
            scanner.logPage[kLogOffsets[i] + b] = static_cast<std::uint8_t>(kNow[i] >> (8 * b));
            scanner.serviceMemory[4 + 4 * i + b] = static_cast<std::uint8_t>(kAtService[i] >> (8 * b));
        }
    const std::time_t serviced = std::time(nullptr) - 61 * 24 * 3600;
    std::tm date{};
    localtime_r(&serviced, &date);
    const auto year = static_cast<std::uint16_t>(date.tm_year + 1900);
    scanner.serviceMemory[20] = static_cast<std::uint8_t>(date.tm_mday);
    scanner.serviceMemory[21] = static_cast<std::uint8_t>(date.tm_mon + 1);
    scanner.serviceMemory[22] = static_cast<std::uint8_t>(year);
    scanner.serviceMemory[23] = static_cast<std::uint8_t>(year >> 8);
}

// The charge above black of a place of the sensor's active area through a filter colour: the
// picture's light there under the lamp.
double ActiveAreaCharge(const CFilmPicture& picture, std::uint32_t ax, std::uint32_t ay, int colour) {
    if (picture.Empty())
        return 0.0;
    const int px = static_cast<int>(std::uint64_t{ax} * picture.Width() / kShotActiveSide);
    const int py = static_cast<int>(std::uint64_t{ay} * picture.Height() / kShotActiveSide);
    const double* row = SensorColours().fromFilm + 3 * colour;
    const double light = row[0] * LinearLight(picture.At(px, py, 0)) + row[1] * LinearLight(picture.At(px, py, 1)) +
                         row[2] * LinearLight(picture.At(px, py, 2));
    return light * kShotLamp[colour] * kShotExposure;
}

std::uint16_t ActiveAreaSample(const CFilmPicture& picture, std::uint32_t ax, std::uint32_t ay, int colour) {
    return static_cast<std::uint16_t>(kShotBlack + static_cast<std::uint32_t>(ActiveAreaCharge(picture, ax, ay, colour)));
}

// The sensor's rows move to its readout one transfer a row, and every transfer leaves this
// share of a pixel's charge behind, which the row read next takes along: row y keeps 1 - y x
// that share of its charge and gains the share row y - 1 lost. A back's shot correction takes
// it back with the same coefficient (90 in units of 2^-24 a row) when its calibration gives
// none of its own.
constexpr double kChargeLeftPerTransfer = 90.0 / 16777216.0;

// The back's value at a pixel of its sensor: inside the active area the picture's light
// through the pixel's filter colour, elsewhere the black level.
std::uint16_t SensorSample(const CFilmPicture& picture, std::uint32_t x, std::uint32_t y) {
    if (y < kShotActiveTop || y >= kShotActiveTop + kShotActiveSide || x < kShotActiveLeft ||
        x >= kShotActiveLeft + kShotActiveSide)
        return kShotBlack;
    return ActiveAreaSample(picture, x - kShotActiveLeft, y - kShotActiveTop, MosaicColour(x, y));
}

// The card: a disk of 4,000,000 sectors whose FAT has 100 entries of 16 bytes; small records
// (header and preview) of 385 sectors from sector 1000 on, one after the other, and the image
// data of 66,688 sectors from the disk's end downwards, one shot's after the other's.
constexpr std::uint32_t kCardSectors = 4000000;
constexpr std::uint32_t kCardFirstSector = 1000;
// A slot holds a small record with its preview as an export copies it: 1680 bytes and 3 bytes a
// preview pixel (255 x 255).
constexpr std::uint32_t kCardSmallSectors = 385;
constexpr std::uint32_t kCardFatEntries = 100;
constexpr std::uint32_t kCardLargeSectors = (kShotPictureSize + 511) / 512;
// The preview in a shot's small record: the active area shrunk 16 times.
constexpr std::uint16_t kCardPreviewScale = 16;
constexpr std::uint16_t kCardPreviewSide = kShotActiveSide / kCardPreviewScale;
// Where the preview's bytes start (after the fixed part and two empty blocks).
constexpr std::size_t kCardPreviewAt = 312;
// A gain or matrix element of 1 in a shot's small record.
constexpr double kUnitRecordGain = 4096.0;

// A shot's small record as the back keeps it (bytes in the back's word order): the shot's
// header fields and its 8-bit RGB preview, the picture as the back's display would show it.
std::vector<std::uint8_t> CardSmallRecord(const CFilmPicture& picture, std::uint32_t backId, std::uint32_t fileId,
                                          int number) {
    SBackRecord record(std::size_t{kCardSmallSectors} * 512);
    record.byte(0, 1);
    record.byte(1, 1);
    record.longValue(6, fileId);
    // Taken 2026-12-18 10:00 plus a minute per shot.
    record.word(15, 2026);
    record.byte(17, 12);
    record.byte(18, 18);
    record.byte(19, 10);
    record.byte(20, static_cast<std::uint8_t>(number));
    char name[16];
    std::snprintf(name, sizeof name, "SHOT%04d", number);
    for (std::size_t i = 0; name[i] != 0; ++i)
        record.byte(22 + i, static_cast<std::uint8_t>(name[i]));
    record.longValue(58, backId);
    record.byte(101, 4);
    record.word(120, kShotWidth);
    record.word(122, kShotHeight);
    record.word(124, kShotActiveLeft);
    record.word(126, kShotActiveTop);
    record.word(128, kShotActiveLeft + kShotActiveSide);
    record.word(130, kShotActiveTop + kShotActiveSide);
    // The back balanced the shot for its lamp, as its direct shots are: the white balance word
    // says to use the record's gains (bits 15 and 14), the gains in units of 1/4096 take the
    // lamp's colour back to neutral, and the colour matrix is the identity of its sensor's
    // linear RGB.
    record.word(204, 0xC000);
    for (std::size_t c = 0; c < 3; ++c)
        record.word(206 + 2 * c, static_cast<std::uint16_t>(kUnitRecordGain / kShotLamp[c] + 0.5));
    for (std::size_t i = 0; i < 9; ++i)
        record.word(212 + 2 * i, i % 4 == 0 ? static_cast<std::uint16_t>(kUnitRecordGain) : 0);
    record.byte(196, 1);
    record.byte(197, kCardPreviewScale);
    record.word(198, kCardPreviewSide);
    record.word(200, kCardPreviewSide);
    record.byte(246, 8);
    // The camera body's report of the exposure (body type 128, valid): focus mode AF, aperture
    // priority, spot metering, no flash, f/8 (aperture byte 72) at 1/125 s (shutter word 84),
    // no exposure value and no compensation.
    record.byte(100, 128);
    record.byte(248, 0x92);
    record.byte(255, 72);
    record.byte(256, 1 << 3 | 3);
    record.byte(257, 0);
    record.byte(258, 84);
    record.byte(259, 127);
    record.byte(260, 127);
    record.byte(262, 0xFF);
    record.byte(263, 0x01);
    // The preview (kind 1, the older layout): per row the (red, green) pairs of its pixels, then
    // their blue bytes, each the six-segment code of the picture under the lamp as the back's
    // display shows it (in the film's own colours), red and blue taken down by the fixed
    // factors the decoding of that layout multiplies back; with the record's gains the decoding
    // shows the picture balanced.
    std::array<std::uint16_t, 256> expanded{};
    for (int b = 0; b < 256; ++b)
        expanded[static_cast<std::size_t>(b)] = ExpandPreviewSample(static_cast<std::uint8_t>(b));
    const auto code = [&expanded](double value) {
        const auto above = std::upper_bound(expanded.begin(), expanded.end(), value);
        return static_cast<std::uint8_t>(above == expanded.begin() ? 0 : above - expanded.begin() - 1);
    };
    constexpr double kPreviewFactor[3] = {624.0 / 256.0, 1.0, 289.0 / 256.0};
    const std::uint32_t side = kCardPreviewSide;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            for (int c = 0; c < 3; ++c) {
                double seen = 0.0;
                if (!picture.Empty()) {
                    const auto px = static_cast<int>(x * kCardPreviewScale * picture.Width() / kShotActiveSide);
                    const auto py = static_cast<int>(y * kCardPreviewScale * picture.Height() / kShotActiveSide);
                    seen = LinearLight(picture.At(px, py, c)) * kShotLamp[c] * 65535.0 / kPreviewFactor[c];
                }
                const std::size_t row = kCardPreviewAt + std::size_t{y} * 3 * side;
                const std::size_t at = c == 2 ? row + 2 * side + x : row + 2 * x + static_cast<std::size_t>(c);
                record.byte(at, code(seen));
            }
    return record.bytes;
}

// The back's calibration, in its flash and on its card: a calibration record and a colour
// calibration record, kept on the card under file ids with all top 16 bits set (bit 7 of the
// lowest byte tells the kinds apart). Both are of generation 1 and plain. The calibration
// record's gain table has the sensor's width, as the back's column repair reads its first row,
// but only 512 rows of unit gains (the fewest a record may have): too few for the camera to
// take it in place of its own defaults, so that shots transferred from the card get the same
// calibration as the back's direct shots.
constexpr std::uint32_t kCalibrationRecordId = 0xFFFF0101;
// The longest read of the back's service texts (its debug text).
constexpr std::size_t kServiceTextArea = 30720;
constexpr std::uint32_t kColourRecordId = 0xFFFF0181;
constexpr std::uint16_t kCalibrationRows = 512;
// A gain of 1 in a colour calibration record, and in the calibration record's gain table.
constexpr std::uint16_t kUnitGain = 4096;
constexpr std::uint16_t kUnitTableGain = 0x8000;

void PutRecordLead(SBackRecord& record, std::uint32_t totalSize, std::uint32_t fileId, std::uint16_t width,
                   std::uint16_t height) {
    record.longValue(0, totalSize);
    record.longValue(4, fileId);
    record.word(8, 2);
    // Made 2026-12-01 09:00.
    record.word(12, 2026);
    record.byte(14, 12);
    record.byte(15, 1);
    record.byte(16, 9);
    record.word(21, width);
    record.word(23, height);
}

std::vector<std::uint8_t> CalibrationRecord(std::uint32_t backId) {
    const std::uint32_t samples = std::uint32_t{kShotWidth} * kCalibrationRows;
    const std::uint32_t total = 64 + 2 * samples;
    SBackRecord record((total + 2047) / 2048 * 2048);
    PutRecordLead(record, total, kCalibrationRecordId, kShotWidth, kCalibrationRows);
    for (std::size_t k = 27; k <= 31; k += 2)
        record.word(k, 0x8000);
    record.longValue(33, backId);
    for (std::uint32_t i = 0; i < samples; ++i)
        record.word(64 + 2 * std::size_t{i}, kUnitTableGain);
    return record.bytes;
}

// The colour calibration record: one white balance of unit gains and an identity matrix at
// 5000 K, no tables, and the sensor's frame of samples (zero).
std::vector<std::uint8_t> ColourCalibrationRecord(std::uint32_t backId) {
    const std::uint32_t header = 38 + 26 + 26 + 3 + 4;
    const std::uint32_t total = header + 2u * kShotWidth * kShotHeight;
    SBackRecord record((total + 2047) / 2048 * 2048);
    PutRecordLead(record, total, kColourRecordId, kShotWidth, kShotHeight);
    record.longValue(27, backId);
    record.longValue(32, header);
    record.word(36, 1);
    record.word(38, 5000);
    for (std::size_t i = 0; i < 3; ++i)
        record.word(40 + 2 * i, kUnitGain);
    for (std::size_t i = 0; i < 9; ++i)
        record.word(46 + 2 * i, i % 4 == 0 ? kUnitGain : 0);
    return record.bytes;
}

// A black exposure (the host's own, the shutter closed): the black level with the sensor's
// readout noise of -2..2, and one column of the active area that gathers dark current, as
// columns of a real sensor do, 40 counts a pixel above the others: the column the back's
// column repair finds.
constexpr std::uint32_t kWarmColumn = 2001;
constexpr std::uint32_t kWarmColumnCharge = 40;

std::uint32_t ReadoutNoise(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 73856093u ^ y * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h % 5;
}

std::vector<std::uint8_t> DarkMosaic() {
    std::vector<std::uint8_t> mosaic(kShotPictureSize, 0);
    for (std::uint32_t y = 0; y < kShotHeight; ++y)
        for (std::uint32_t x = 0; x < kShotWidth; ++x) {
            std::uint32_t value = kShotBlack - 2 + ReadoutNoise(x, y);
            if (x == kWarmColumn && y >= kShotActiveTop && y < kShotActiveTop + kShotActiveSide)
                value += kWarmColumnCharge;
            const std::size_t at = 2 * (std::size_t{y} * kShotWidth + x);
            mosaic[at] = static_cast<std::uint8_t>(value >> 8);
            mosaic[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
        }
    return mosaic;
}

// The dark frame is the same at every black exposure. It is made once, on a thread of its own
// started with the simulated back, and the back reads it where it is: a black exposure's
// start, which the camera sends from the user-interface thread, neither makes nor copies 34 MB,
// as a real back exposes and reads out its sensor without the host's processor.
std::shared_future<std::shared_ptr<const std::vector<std::uint8_t>>>& DarkMosaicMade() {
    static std::shared_future<std::shared_ptr<const std::vector<std::uint8_t>>> made =
        std::async(std::launch::async, [] { return std::make_shared<const std::vector<std::uint8_t>>(DarkMosaic()); })
            .share();
    return made;
}

// The 32-bit value at byte k of a record kept in the back's word order.
std::uint32_t BackRecordLong(const std::vector<std::uint8_t>& bytes, std::size_t k) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[(k + i) ^ 1]) << (8 * i);
    return value;
}

// A reboot: the back keeps its calibration record on its card as it is in flash copy 0,
// under the file id the record carries (a column repair counts it up), in the FAT slot of the
// record it replaces. A back without shots on its card keeps no FAT the host reads.
void StoreCalibrationOnCard(CSimulatedCameraBack& back) {
    const std::vector<std::uint8_t>& flash = back.Buffer(10);
    std::vector<std::uint8_t>& fat = back.Buffer(61);
    if (flash.size() < 8 || fat.empty())
        return;
    const std::uint32_t fileId = BackRecordLong(flash, 4);
    const std::uint32_t backId = back.Facts().serial;
    if ((fileId & 0xFFFF0000u) != 0xFFFF0000u || (fileId & 0x80) != 0)
        return;
    for (std::size_t slot = 0; slot + 16 <= fat.size(); slot += 16) {
        std::uint32_t values[4] = {};
        for (int k = 0; k < 4; ++k)
            for (int b = 0; b < 4; ++b)
                values[k] |= static_cast<std::uint32_t>(fat[slot + 4 * k + b]) << (8 * b);
        if (values[2] != backId || (values[3] & 0xFFFF0000u) != 0xFFFF0000u || (values[3] & 0x80) != 0)
            continue;
        for (int b = 0; b < 4; ++b)
            fat[slot + 12 + b] = static_cast<std::uint8_t>(fileId >> (8 * b));
        back.SetCardFile(backId, fileId, flash);
        return;
    }
}

// What the back does beyond its command answers: a black exposure (capture sequence 1, the
// host's single exposure, or 2, a black shot) delivers the dark frame on the picture buffers,
// a light one (taken from the card's shot file) nothing there; a reboot stores the calibration.
void OnBackCommand(CSimulatedCameraBack& back, const SSimCommand& command) {
    if (command.cdb.empty())
        return;
    if (command.cdb[0] == 0xE1) {
        const std::uint32_t sequence = back.PageField(0x23, 8, 1);
        if (sequence == 1 || sequence == 2)
            back.SetSharedPicture(DarkMosaicMade().get());
        else
            back.SetPicture({});
    } else if (command.cdb[0] == 0xD0) {
        StoreCalibrationOnCard(back);
    }
}

} // namespace

void CSimulatedHardware::PutShotsOnCard() {
    m_back->SetPageField(0x27, 73, kCardSectors, 4);
    // The FAT's capacity and the card's file count.
    m_back->SetPageField(0x2A, 68, kCardFatEntries, 4);
    m_back->SetPageField(0x2A, 72, kCardShots, 4);
    m_back->SetPageField(0x2A, 76, kCardSmallSectors, 4);
    m_back->SetPageField(0x2A, 80, kCardLargeSectors, 4);
    m_back->SetPageField(0x2A, 84, kCardFirstSector, 4);
    m_back->SetPageField(0x2A, 88, kCardSectors, 4);
    const std::uint32_t backId = m_back->Facts().serial;
    std::vector<std::uint8_t>& fat = m_back->Buffer(61);
    fat.assign(2048, 0);
    // FAT slot i: the small record's and the image data's sectors, the back id and the file id.
    auto putFatEntry = [&fat, backId](std::uint32_t i, std::uint32_t fileId) {
        const std::uint32_t values[4] = {kCardFirstSector + i * kCardSmallSectors,
                                         kCardSectors - (i + 1) * kCardLargeSectors, backId, fileId};
        for (int k = 0; k < 4; ++k)
            for (int b = 0; b < 4; ++b)
                fat[16 * i + 4 * k + b] = static_cast<std::uint8_t>(values[k] >> (8 * b));
    };
    const std::vector<std::uint8_t> mosaic = ShotMosaic(m_picture);
    for (std::uint32_t i = 0; i < kCardShots; ++i) {
        const std::uint32_t fileId = kFirstCardShot + i;
        putFatEntry(i, fileId);
        m_back->SetSmallRecord(i, CardSmallRecord(m_picture, backId, fileId, static_cast<int>(i + 1)));
        m_back->SetCardFile(backId, fileId, mosaic);
    }
    // The calibration records follow the shots in the FAT.
    const std::pair<std::uint32_t, std::vector<std::uint8_t>> calibration[2] = {
        {kCalibrationRecordId, CalibrationRecord(backId)}, {kColourRecordId, ColourCalibrationRecord(backId)}};
    for (std::uint32_t k = 0; k < 2; ++k) {
        putFatEntry(kCardShots + k, calibration[k].first);
        m_back->SetCardFile(backId, calibration[k].first, calibration[k].second);
    }
}

// A type-5 back's card: kCardShots TIFF shot files "R0000001.TIF" on, each a thumbnail of the
// picture (8-bit RGB, kCardThumbnailWidth wide) and a small raw directory, the first numbered
// by its unique image id, and a text file that is no shot. The back's shot record size (its logical
// disk page) holds a file's header with its thumbnail.
constexpr std::uint32_t kCardThumbnailWidth = 120;
constexpr std::uint32_t kCardFileRecordSize = 65536;

void CSimulatedHardware::MakeCardFileBack() {
    m_back = std::make_shared<CSimulatedCameraBack>();
    m_back->LoadFamily(5);
    m_back->SetPageField(0x2B, 24, kCardFileRecordSize, 4);
    const std::uint32_t width = kCardThumbnailWidth;
    const std::uint32_t height = m_picture.Empty() ? width
                                                   : std::max<std::uint32_t>(1, static_cast<std::uint32_t>(
                                                         std::uint64_t{width} * m_picture.Height() / m_picture.Width()));
    testing_support::Bytes thumbnail(std::size_t{width} * height * 3, 128);
    for (std::uint32_t y = 0; y < height && !m_picture.Empty(); ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                thumbnail[(std::size_t{y} * width + x) * 3 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
                    m_picture.At(static_cast<int>(x * static_cast<std::uint32_t>(m_picture.Width()) / width),
                                 static_cast<int>(y * static_cast<std::uint32_t>(m_picture.Height()) / height), c));
    std::uint32_t index = 0;
    for (int i = 0; i < kCardShots; ++i) {
        testing_support::Shot shot;
        shot.previewWidth = width;
        shot.previewHeight = height;
        shot.previewPixels = thumbnail;
        // The first file numbers its shot; the others carry no image number, as files another
        // program wrote to the card may not (their ids then come from the back's clock).
        if (i == 0) {
            char id[33];
            std::snprintf(id, sizeof id, "000000000000000000000000%08X", static_cast<unsigned>(kFirstCardShot + i));
            shot.exif = {testing_support::Ascii(42016, id)};
        }
        char path[32];
        std::snprintf(path, sizeof path, "\\DCIM\\R%07d.TIF", i + 1);
        m_back->PutCardFile(index++, path, testing_support::Build(shot));
        if (i == 0)
            m_back->PutCardFile(index++, "\\DCIM\\NOTES.TXT", std::vector<std::uint8_t>(512, 'x'));
    }
    m_sysfs.AddScsiGeneric("sg0", 2, 0, 3, 0, "LEICA", "DIGITAL-MODUL-R", "120", 3, "aic7xxx");
    m_nodes.AddNode("/dev/sg0", m_back, 2, 0, 3, 0);
}

bool CSimulatedHardware::ParseChoice(const std::string& text, SChoice& choice) {
    if (text.empty() || text == "1" || text == "all")
        choice = {true, true};
    else if (text == "scanner")
        choice = {true, false};
    else if (text == "camera")
        choice = {false, true};
    else if (text == "feeder")
        choice = {true, false, true};
    else if (text == "card")
        choice = {false, true, false, true};
    else if (text == "card5")
        choice = {false, true, false, false, true};
    else if (text == "qcamera")
        choice = {false, true, false, false, false, true};
    else if (text == "darklow")
        choice = {true, false, false, false, false, false, kScannerDarkTooLow};
    else if (text == "darkhigh")
        choice = {true, false, false, false, false, false, kScannerDarkTooHigh};
    else if (text == "focustarget")
        choice = {true, false, true, false, false, false, 0, true};
    else
        return false;
    return true;
}

CSimulatedHardware::SFilmPlacement CSimulatedHardware::PlaceFilm(const CFilmPicture& picture) {
    SFilmPlacement place;
    if (picture.Empty())
        return place;
    // The picture fits the frame (the sensor line across, the frame's length along), centred,
    // with its aspect kept; one scale for both directions.
    place.scale = std::max(static_cast<double>(picture.Width()) / kSensorPixels,
                           static_cast<double>(picture.Height()) / kFrameLines);
    place.left = (kSensorPixels - picture.Width() / place.scale) / 2;
    place.top = (kFrameLines - picture.Height() / place.scale) / 2;
    return place;
}

std::uint16_t CSimulatedHardware::FilmTransmission(const CFilmPicture& picture, const SFilmPlacement& place,
                                                   std::uint32_t pixel, std::uint32_t line, int colour) {
    // The sensor's value of each picture value: linear light in 14 bits.
    static const std::array<std::uint16_t, 256> kTransmission = [] {
        std::array<std::uint16_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(LinearLight(i) * 16383);
        return t;
    }();
    if (picture.Empty())
        return kFilmBase;
    // The optics mirror the sensor line: its first pixel sees the picture's right edge.
    const double x = picture.Width() - 1 - (pixel - place.left) * place.scale;
    const double y = (line - place.top) * place.scale;
    if (x < 0 || y < 0 || x >= picture.Width() || y >= picture.Height() || pixel < place.left || line < place.top)
        return kFilmBase;
    return kTransmission[static_cast<std::size_t>(picture.At(static_cast<int>(x), static_cast<int>(y), colour))];
}

bool CSimulatedHardware::WriteSensorColorTable(const std::string& path) {
    static constexpr double kD50White[3] = {0.9642, 1.0, 0.8249};
    // The development's camera matrix takes white-balanced camera RGB to XYZ D50, so that a
    // balanced neutral (1, 1, 1) is the D50 white of the working colours: the sensor's matrix
    // with column j times s[j], s the sensor's colour of the D50 white (sensor matrix x s = D50
    // white). The flash vector 1 / s undoes that scaling: the matrix of unbalanced camera RGB,
    // which the colour temperature conversion and the DNG's colour matrix use, is the sensor's
    // own, so that a 5000 K white balance is the lamp's colour.
    const double* toXyz = SensorColours().toXyz;
    double fromXyz[9];
    if (!Invert3(toXyz, fromXyz))
        return false;
    double white[3];
    for (int c = 0; c < 3; ++c)
        white[c] = fromXyz[3 * c] * kD50White[0] + fromXyz[3 * c + 1] * kD50White[1] + fromXyz[3 * c + 2] * kD50White[2];
    // The file keeps 2 x (value - 1) for the vectors and matrices.
    double matrix[9];
    for (int i = 0; i < 9; ++i)
        matrix[i] = 2.0 * (toXyz[i] * white[i % 3] - 1.0);
    double vector[3];
    for (int i = 0; i < 3; ++i)
        vector[i] = 2.0 * (1.0 / white[i] - 1.0);
    {
        CKeyCoderPC coder(path, false);
        coder.WriteLong("tf", 5000);
        coder.WriteLong("tt", 3000);
        coder.WriteDoubleArray("vf", vector, 3);
        coder.WriteDoubleArray("vt", vector, 3);
        coder.WriteDoubleArray("mf", matrix, 9);
        coder.WriteDoubleArray("mfd", matrix, 9);
        coder.WriteDoubleArray("mt", matrix, 9);
    }
    std::error_code error;
    return std::filesystem::file_size(path, error) > 0 && !error;
}

std::vector<std::uint8_t> CSimulatedHardware::ShotMosaic(const CFilmPicture& picture) {
    std::vector<std::uint8_t> mosaic(kShotPictureSize, 0);
    // The charge of each active pixel of the row before: what the row below takes along.
    std::vector<double> above(kShotActiveSide, 0.0);
    for (std::uint32_t y = 0; y < kShotHeight; ++y)
        for (std::uint32_t x = 0; x < kShotWidth; ++x) {
            // Outside the active area the sensor reads black. The filter lies on the sensor's
            // pixels, not on the active area's: the active area's first column (37) is a green one.
            std::uint32_t value = kShotBlack;
            if (y >= kShotActiveTop && y < kShotActiveTop + kShotActiveSide && x >= kShotActiveLeft &&
                x < kShotActiveLeft + kShotActiveSide) {
                const std::uint32_t ax = x - kShotActiveLeft, ay = y - kShotActiveTop;
                const double own = ActiveAreaCharge(picture, ax, ay, MosaicColour(x, y));
                // ActiveAreaCharge(picture, ax, ay - 1, MosaicColour(x, y - 1)), made for the row before.
                const double before = ay > 0 ? above[ax] : 0.0;
                above[ax] = own;
                const double charge = own * (1.0 - kChargeLeftPerTransfer * y) + before * kChargeLeftPerTransfer * (y - 1);
                value = kShotBlack + static_cast<std::uint32_t>(std::max(charge, 0.0));
            }
            const std::size_t at = 2 * (std::size_t{y} * kShotWidth + x);
            mosaic[at] = static_cast<std::uint8_t>(value >> 8);
            mosaic[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
        }
    return mosaic;
}

CSimulatedHardware::CSimulatedHardware(const CFilmPicture& picture, SChoice choice) : m_picture(picture) {
    if (choice.scanner) {
        const char* product = choice.feeder ? kFeederScannerProduct : kScannerProduct;
        m_scanner = std::make_shared<CSimulatedFilmScanner>("Quorax", product, "R123");
        if (choice.feeder) {
            // Status page byte 13 names the fitted feeder; its slot motor starts at slot 1.
            auto status = CSimulatedFilmScanner::Page(0x27, 12);
            status[13 - 8] = kFrameFeeder;
            m_scanner->pages[{0x27, 1}] = status;
            m_scanner->feederSlot = 1;
        }
        // The Mainboard page reports the integration time the scanner works with.
        auto mainboard = CSimulatedFilmScanner::Page(0x20, 25);
        mainboard[19] = kScannerIntegrationTime & 0xFF;
        mainboard[20] = (kScannerIntegrationTime >> 8) & 0xFF;
        m_scanner->pages[{0x20, 1}] = mainboard;
        const std::uint16_t dark = choice.scannerDark != 0 ? choice.scannerDark : kScannerDark;
        m_scanner->darkLevel = [dark](std::uint32_t, int) { return dark; };
        m_scanner->whiteLevel = [](std::uint32_t, int) { return kScannerWhite; };
        m_scanner->baseResolution = 3200;
        PlantServiceRecord(*m_scanner);
        PlantConfigurationPage(*m_scanner, choice.feeder ? kFeederScannerSerial : kScannerSerial);
        if (choice.focusTarget) {
            // The feeder model's calibration points (optic position, CCD position in focus,
            // resolution): 960, 1440, 2800 and 5760 dpi; the target's mark sits on the sensor's
            // nominal centre.
            static constexpr double kPoints[4][3] = {
                {203000, 51000, 960}, {514000, 309000, 1440}, {816000, 458000, 2800}, {980000, 289000, 5760}};
            for (const auto& point : kPoints)
                m_scanner->focusOptics.push_back({point[0], point[1], point[2] / 2.54});
            m_scanner->targetCentre = 4000;
        }
        const CFilmPicture* film = &m_picture;
        m_scanner->filmColour = [film, place = PlaceFilm(*film)](std::uint32_t pixel, std::uint32_t line, int colour) {
            return FilmTransmission(*film, place, pixel, line, colour);
        };
        m_sysfs.AddScsiGeneric("sg2", 0, 0, 2, 0, "QUORAX", product, "1.20", 6, "aic7xxx");
        m_nodes.AddNode("/dev/sg2", m_scanner, 0, 0, 2, 0);
    }
    if (choice.back && choice.cardFiles) {
        MakeCardFileBack();
    } else if (choice.back) {
        m_back = std::make_shared<CSimulatedCameraBack>();
        m_back->LoadFamily(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 140);
        m_back->SetMemory3(4096, 0, kShotPictureSize, {{1, m_back->Facts().serial, kShotFileId}});
        m_back->SetShotId(kShotFileId);
        m_back->SetStatusTimeline({{0, 1, 3, 0}});
        m_back->RunBackClock();
        // The back sits on the generic body (a Q-series body with "qcamera"): its body page and its
        // display setup say so. The display setup shows the back's ISO, its base ISO 50, until the
        // host writes another.
        const std::uint32_t body = choice.qSeriesBody ? kQSeriesBody : kGenericBody;
        m_back->SetPageField(0x25, 6, body, 1);
        m_back->SetPageField(0x2C, 4, body, 1);
        m_back->SetPageField(0x2C, 9, 50, 2);
        if (choice.qSeriesBody) {
            m_bus = std::make_shared<CSimulatedCameraBus>();
            m_back->LoadRelayPage();
            m_back->SetRelayBus([bus = m_bus](const CSimulatedCameraBack::SRelayEvent& event,
                                              std::vector<std::vector<std::uint8_t>>& replies) {
                return (*bus)(event, replies);
            });
        }
        m_back->Buffer(0) = ShotHeader();
        m_back->SetCardFile(m_back->Facts().serial, kShotFileId, ShotMosaic(m_picture));
        // What the service readers of the back find: its debug and log texts and the report of
        // its self-tests (whole 32-bit words of text each, the rest of the area zero as far as
        // the readers ask), and the calibration data in both copies of its flash.
        const std::pair<std::uint8_t, const char*> texts[] = {
            {60, "Controller idle, no faults kept "}, {65, "Power up, card mounted, 1 shot held "}, {63, "Self-test passed"}};
        for (const auto& [buffer, text] : texts) {
            m_back->SetWordText(buffer, text);
            m_back->Buffer(buffer).resize(kServiceTextArea, 0);
        }
        m_back->Buffer(10) = CalibrationRecord(m_back->Facts().serial);
        m_back->Buffer(11) = m_back->Buffer(10);
        if (choice.card)
            PutShotsOnCard();
        CSimulatedCameraBack* back = m_back.get();
        DarkMosaicMade();
        m_back->SetCommandHook([back](const SSimCommand& command) { OnBackCommand(*back, command); });
        // Live video sees the same picture through the same sensor, pixel for pixel.
        const CFilmPicture* film = &m_picture;
        m_back->SetLiveSensor({kShotActiveSide, kShotActiveSide, [film](std::uint32_t row, std::uint32_t column) {
                                   return SensorSample(*film, column, row);
                               }});
        m_sysfs.AddScsiGeneric("sg0", 2, 0, 3, 0, "QUORAX", "Calvex", "135", 3, "aic7xxx");
        m_nodes.AddNode("/dev/sg0", m_back, 2, 0, 3, 0);
    }
    m_nodes.SetRecording(false);
    if (m_scanner)
        m_scanner->SetRecording(false);
    if (m_back)
        m_back->SetRecording(false);
}

CSimulatedHardware::~CSimulatedHardware() {
    if (m_installed) {
        SetNodeIo(nullptr);
        SetScsiSysfsRoot("");
    }
}

void CSimulatedHardware::Install() {
    SetScsiSysfsRoot(m_sysfs.Root());
    SetNodeIo(&m_nodes);
    m_installed = true;
}
