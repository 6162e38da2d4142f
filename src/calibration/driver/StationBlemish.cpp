// The engine's side of the sensor defect analysis of sensor kinds 8 and 9: shots handed to the
// detector, its totals and verdict, its report and bad-pixel map, and its stored state.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/CameraCalibration.h"

namespace {

// Room for the messages of one analysed shot.
constexpr std::size_t kStationShotTextSize = 64 * 1024;
// The leading part of "Blemish.bin" read before the stored size is known.
constexpr std::uint32_t kStationStoredHead = 256;

std::int64_t StationAddedTotal(const BlemishStateRecord& s) {
    return s.PointTotal() + s.ColumnTotal() + std::int64_t{s.smallClusters} + s.largeClusters;
}

} // namespace

int CCameraCalibration::DetectStationBlemishes(const std::uint16_t* shot) {
    CBlemish* detector = blemishState.detector.get();
    if (detector == nullptr || shot == nullptr) return 0;
    std::string text;
    text.reserve(kStationShotTextSize);
    const BlemishStateRecord* before = detector->State();
    const std::int64_t start = before != nullptr ? StationAddedTotal(*before) : 0;
    int newPoints = 0;
    detector->DetectBlemishes(&text, shot, sensorGeometry.width, false, &newPoints);
    LogText(text.c_str(), 1);
    const BlemishStateRecord* after = detector->State();
    if (after == nullptr) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(StationAddedTotal(*after) - start, INT32_MIN, INT32_MAX));
}

bool CCameraCalibration::SumStationBlemishCounts(int* single, int* columns, int* clusters, int* spots) {
    if (spots != nullptr) *spots = 0;
    CBlemish* detector = blemishState.detector.get();
    if (detector == nullptr || detector->State() == nullptr) {
        if (single != nullptr) *single = 0;
        if (columns != nullptr) *columns = 0;
        if (clusters != nullptr) *clusters = 0;
        return false;
    }
    const bool verdict = detector->GetBlemishCounts(single, columns, clusters);
    blemishState.verdict = verdict ? 1 : 0;
    return verdict;
}

bool CCameraCalibration::ReportStationBlemishStatus() {
    CBlemish* detector = blemishState.detector.get();
    if (detector == nullptr) return false;
    int wordsPerRow = 0;
    const std::uint32_t* map = detector->GetBadPixelMap(&wordsPerRow);
    const int width = sensorGeometry.width;
    const int height = sensorGeometry.height;
    const int storedWords = (width + 31) / 32;
    if (map != nullptr && width > 0 && height > 0 && OpenSection("blemMap.raw", 1, 0)) {
        if (wordsPerRow == storedWords) {
            WriteSection(map, static_cast<std::uint32_t>(std::size_t(height) * storedWords * 4u), 0);
        } else {
            std::unique_ptr<std::uint32_t[]> row(new std::uint32_t[static_cast<std::size_t>(storedWords)]());
            for (int y = 0; y < height; ++y) {
                const int copied = std::min(wordsPerRow, storedWords);
                std::fill(row.get(), row.get() + storedWords, 0u);
                if (copied > 0) std::memcpy(row.get(), map + std::size_t(y) * wordsPerRow, std::size_t(copied) * 4u);
                WriteSection(row.get(), static_cast<std::uint32_t>(storedWords * 4), 0);
            }
        }
        CloseSection(0);
    }
    std::string report;
    const bool verdict = detector->EvaluateBlemishes(&report);
    blemishState.verdict = verdict ? 1 : 0;
    LogText(report.c_str(), 1);
    return verdict;
}

bool CCameraCalibration::LoadStationBlemishState() {
    CBlemish* detector = blemishState.detector.get();
    if (detector == nullptr || badPixelMap == nullptr) return false;
    if (!OpenSection("Blemish.bin", 0, 0)) return false;
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[kStationStoredHead]);
    std::size_t size = kStationStoredHead;
    bool ok = ReadSection(data.get(), kStationStoredHead, 0) && detector->GetSerializedSize(&size, data.get());
    if (ok && size > kStationStoredHead) {
        if (size > 0xFFFFFFFFu) {
            ok = false;
        } else {
            std::unique_ptr<std::uint8_t[]> whole(new std::uint8_t[size]);
            std::memcpy(whole.get(), data.get(), kStationStoredHead);
            ok = ReadSection(whole.get() + kStationStoredHead, static_cast<std::uint32_t>(size - kStationStoredHead), 0);
            data = std::move(whole);
        }
    }
    CloseSection(0);
    if (!ok) return false;
    if (!detector->LoadSerialized(badPixelMap.get(), bitmapWords, nullptr, nullptr, data.get(), size)) return false;
    RecountColumnBadCounts();
    return true;
}

bool CCameraCalibration::SaveStationBlemishState() {
    CBlemish* detector = blemishState.detector.get();
    if (detector == nullptr) return false;
    std::size_t size = 0;
    std::unique_ptr<std::uint8_t[]> data = detector->Serialize(&size);
    if (data == nullptr || size == 0 || size > 0xFFFFFFFFu) return false;
    if (!OpenSection("Blemish.bin", 1, 0)) return false;
    WriteSection(data.get(), static_cast<std::uint32_t>(size), 0);
    CloseSection(0);
    return true;
}
