// The per-back calibration files, the stored blemish item, loading a stored calibration and the
// small operations of the calibration object around them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationStoreItems.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/records/DarkData.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40ColorCalibration.h"
#include "core/Stream.h"

namespace {

constexpr std::uint8_t kPixelFileVersion = 5;
constexpr std::int64_t kStoredCalibrationMinimum = 10000000;
constexpr std::int64_t kColourCalibrationMinimum = 25000000;

// The bad pixel map keeps the readout's rows whatever layout the last shot left.
int CbfMapRows(const SensorGeometry& g) { return g.refHeight > 0 ? g.refHeight : g.height; }

// The pixels of the record's blemish lists, at their readout places.
void CbfMarkRecordBadPixels(CCameraCalibration& cal, const CalibrationRecord& record) {
    const CalibrationHeader& h = record.header;
    const int words = (h.width + 31) / 32;
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(words) * h.height, 0);
    if (words == 0 || !BlemishListToBitmap(record, bits.data(), words))
        return;
    const int left = int{h.sensorLeft} - h.frameLeft, top = int{h.sensorTop} - h.frameTop;
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x)
            if (bits[static_cast<std::size_t>(y) * words + x / 32] & (0x80000000u >> (x % 32)))
                cal.SetBad(x + left, y + top, false);
}

} // namespace

std::string CCameraCalibration::BackFileName(const char* extension) const {
    return std::string("Back_") + std::string(backName.data(), strnlen(backName.data(), backName.size())) + "." +
           extension;
}

void CCameraCalibration::WriteBackPixelFile() {
    std::uint32_t count = 0;
    const std::vector<std::uint8_t> entries =
        storeitems::EncodePixelEntries(badPixelMap.get(), RowLength(), RowCount(), bitmapWords, 0, &count);
    const auto header = storeitems::BuildFileHeader(1, kPixelFileVersion, count, entries.data(), entries.size());
    WriteNamedFile(BackFileName("pix").c_str(), entries.data(), static_cast<std::uint32_t>(entries.size()),
                   header.data(), static_cast<std::uint32_t>(header.size()));
}

void CCameraCalibration::WriteBackGainFile() {
    if (gainFrame == nullptr)
        return;
    const std::string name = BackFileName("ccd");
    std::array<std::uint8_t, storeitems::kBackFileHeaderSize> old{};
    bool haveOld = false;
    if (OpenSection(name.c_str(), 0, 0)) {
        haveOld = GetSectionSize(0) >= old.size() && ReadSection(old.data(), static_cast<std::uint32_t>(old.size()), 0);
        CloseSection(0);
    }
    const std::size_t bytes = FrameSamples() * 2;
    auto header = storeitems::BuildFileHeader(0, 0, 0, reinterpret_cast<const std::uint8_t*>(gainFrame), bytes);
    // The old file's marker and flag stay; the data length is the new frame's.
    if (haveOld) {
        header[23] = old[23];
        header[24] = old[24];
    }
    SaveCalibrationFrame(name.c_str(), gainFrame, header.data(), static_cast<std::uint32_t>(header.size()));
}

bool CCameraCalibration::ReadBlemishItem() {
    const std::string item = ReadWholeSection("Blemish");
    if (!storeitems::ReadBlemishItem(reinterpret_cast<const std::uint8_t*>(item.data()), item.size(), CbfMapRows(sensorGeometry),
                                     bitmapWords, blemishState, badPixelMap.get()))
        return false;
    RecountColumnBadCounts();
    return true;
}

void CCameraCalibration::WriteBlemishItem() {
    const std::vector<std::uint8_t> item =
        storeitems::EncodeBlemishItem(blemishState, badPixelMap.get(), CbfMapRows(sensorGeometry), bitmapWords);
    if (!OpenSection("Blemish", 1, 0))
        return;
    WriteSection(item.data(), static_cast<std::uint32_t>(item.size()), 0);
    CloseSection(0);
}

std::uint8_t CCameraCalibration::HasCalibrationSections() {
    for (const char* name : {"Blemish", "DarkData", "Linearity", "CteDiffusionData"}) {
        if (OpenSection(name, 0, 0)) {
            CloseSection(0);
            return 1;
        }
    }
    return 0;
}

void CCameraCalibration::SetBackName(const char* name) {
    backName.fill('\0');
    if (name != nullptr)
        std::strncpy(backName.data(), name, backName.size() - 1);
}

bool CCameraCalibration::GetErrorText(char* text, std::size_t room) const {
    const std::size_t length = strnlen(errorText.data(), errorText.size());
    if (text != nullptr && room > 0) {
        const std::size_t n = std::min(length, room - 1);
        std::memcpy(text, errorText.data(), n);
        text[n] = '\0';
    }
    return length > 0;
}

void CCameraCalibration::SetProgressCallback(CalibrationProgressCallback callback, void* context) {
    progressCallback = callback;
    progressContext = context;
}

bool CCameraCalibration::ReportBusy(const char* text) {
    return progressCallback != nullptr && progressCallback(progressContext, -2, text);
}

bool CCameraCalibration::LoadCalibration(int progressStart, int progressEnd, bool preferStored, bool allowOther) {
    const int type = BackType();
    // The back's calibration file: the copy read back from the back first when that is preferred,
    // the other kind only when allowed and the first lookup found nothing.
    char found[64] = {};
    std::uint32_t foundSize = FindCalibrationFile(found, preferStored);
    if (foundSize == 0 && allowOther)
        foundSize = FindCalibrationFile(found, !preferStored);
    if (foundSize > 0)
        std::snprintf(calibrationFileName.data(), calibrationFileName.size(), "%s", found);
    const std::string fileName = foundSize > 0 ? std::string(found) : std::string();
    auto report = [&](int progress, const char* text) {
        return progressCallback != nullptr && progressCallback(progressContext, progress, text);
    };
    if (type == kBackCalvex)
        return LoadColourCalibrationFile(fileName);
    if (type == kBackLater || type == kBackLeica) {
        std::unique_ptr<CStream> stream(fileName.empty() ? nullptr : OpenCalibrationStream(fileName.c_str()));
        if (!stream)
            return false;
        const std::int64_t size = stream->GetLength();
        if (size <= kStoredCalibrationMinimum)
            return false;
        if (type == kBackLeica) {
            if (backRecord528 == nullptr)
                return false;
            if (ReadSensorCalibrationHeader(stream.get(), backRecord528) != nullptr &&
                std::memcmp(backRecord528->header.tag, "GAIN", 4) == 0)
                return true;
            // A record of another tag is dropped: the run goes on with a fresh record, not
            // with the values read from that file.
            DeleteSensorCalibration3884(backRecord528);
            backRecord528 = CreateSensorCalibration3884();
            return false;
        }
        if (calibrationRecord == nullptr)
            return false;
        report(progressStart, "Load calibration");
        FreeCalibrationRecord(calibrationRecord);
        *calibrationRecord = CalibrationRecord{};
        ReadCalibrationRecord(stream.get(), *calibrationRecord, static_cast<std::uint32_t>(size), true, 0);
        stream.reset();
        report((progressStart + progressEnd) / 2, nullptr);
        if (GetCalibrationGainSection(*calibrationRecord) == nullptr ||
            calibrationRecord->header.tag != kCalibrationTag) {
            FreeCalibrationRecord(calibrationRecord);
            *calibrationRecord = CalibrationRecord{};
            InitCalibrationRecord(calibrationRecord, CcdType());
            return false;
        }
        CbfMarkRecordBadPixels(*this, *calibrationRecord);
        if (report(progressEnd, nullptr))
            return true;
        const int channels = IsTwoHalf() ? 2 : 1;
        if (!linearityLut)
            linearityLut = std::make_unique<std::uint16_t[]>(2 * 65536);
        for (int c = 0; c < channels; ++c)
            if (calibrationRecord->luts[c].size() >= 65536)
                std::copy_n(calibrationRecord->luts[c].data(), 65536, linearityLut.get() + 65536 * c);
        return true;
    }
    // Other backs: the separate items.
    const std::size_t samples = FrameSamples();
    std::string item = ReadWholeSection("White.raw");
    if (workFrame != nullptr && storeitems::IsFrameItem(item.size(), samples)) {
        std::memcpy(workFrame, item.data(), samples * 2);
        std::uint16_t means[4] = {};
        MeasureChannelMeans(sensorGeometry, workFrame, means);
        exposureRatios[0][0] = means[0] / 65535.0;
        exposureRatios[0][1] = (means[1] + means[2]) / 131070.0;
        exposureRatios[0][2] = means[3] / 65535.0;
    }
    item = ReadWholeSection("Black.raw");
    if (const std::uint8_t* black =
            storeitems::BlackFrameOf(reinterpret_cast<const std::uint8_t*>(item.data()), item.size(), samples);
        black != nullptr && darkFrame != nullptr)
        std::memcpy(darkFrame, black, samples * 2);
    ReadBlemishItem();
    item = ReadWholeSection(BackFileName("ccd").c_str());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(item.data());
    if (const std::uint8_t* gains = storeitems::GainFrameOf(bytes, item.size(), samples);
        gains != nullptr && gainFrame != nullptr) {
        std::memcpy(gainFrame, gains, samples * 2);
        if (bytes[24] == 1) {
            ClearDefects();
            MarkBadFromMask(gainFrame);
            return BuildBadColumnMapCount() > 0;
        }
    }
    item = ReadWholeSection(BackFileName("pix").c_str());
    std::vector<storeitems::PixelEntry> entries;
    if (!storeitems::ReadPixelFile(reinterpret_cast<const std::uint8_t*>(item.data()), item.size(), RowLength(),
                                   RowCount(), entries))
        return false;
    ClearDefects();
    for (const storeitems::PixelEntry& e : entries)
        SetBad(e.column, e.row, false);
    return BuildBadColumnMapCount() > 0;
}

int CCameraCalibration::BuildBadColumnMapCount() {
    // The map and its report come from the blemish status report; what it counts are the
    // defective pixels of the bookkeeping.
    ReportBlemishStatus();
    int errors = 0;
    for (int c = 0; c < RowLength(); ++c)
        errors += columnBadCounts[c];
    return errors;
}

bool CCameraCalibration::LoadColourCalibrationFile(const std::string& fileName) {
    const std::string file = fileName.empty() ? std::string() : ReadWholeSection(fileName.c_str());
    if (static_cast<std::int64_t>(file.size()) <= kColourCalibrationMinimum)
        return false;
    const std::size_t samples = static_cast<std::size_t>(RowLength()) * RowCount();
    std::vector<std::uint16_t> values(samples);
    CK40ColorCalibrationRecord local;
    CK40ColorCalibrationRecord& record = colourRecord ? colourRecord->stored : local;
    record.tables = nullptr;
    record.tableCapacity = 0;
    record.samples = values.data();
    record.sampleCapacity = values.size();
    const bool decoded =
        DecodeColorCalibrationRecord(record, reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    record.samples = nullptr;
    record.sampleCapacity = 0;
    if (colourRecord) UpdateColourRecordCorrections(*colourRecord);
    // Packed samples are not pixel values: such a record marks nothing.
    if (!decoded || record.width != RowLength() || record.height != RowCount() ||
        (record.flags & CK40ColorCalibrationRecord::kPackedFlag) != 0 || !badPixelMap) {
        Log("LoadCalibration(): colour calibration file %s not usable", fileName.c_str());
        return false;
    }
    std::fill(badPixelMap.get(), badPixelMap.get() + static_cast<std::size_t>(RowCount()) * bitmapWords, 0u);
    for (int y = 0; y < RowCount(); ++y)
        for (int x = 0; x < RowLength(); ++x)
            if (values[static_cast<std::size_t>(y) * RowLength() + x] < 4096)
                SetBad(x, y, false);
    return true;
}
