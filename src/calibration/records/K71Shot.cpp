// Correcting a raw shot of the back with 4192-word lines for the service tools.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/records/SensorCalibration3884.h"
#include "calibration/records/ShotConversion3884.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/Stream.h"

namespace {

constexpr std::size_t kK71Samples = 23139840;
constexpr std::size_t kReadChunk = 131072;

}  // namespace

bool CorrectK71Shot(CStream* calibration, CStream* shot) {
    if (!shot)
        return true;
    shot->Seek(0);
    const long length = shot->GetLength();
    const std::size_t count = std::min<std::size_t>(kK71Samples, length > 0 ? std::size_t(length) / 2 : 0);
    CRawShotCorrection correction;
    correction.Init(nullptr, false);
    const bool loaded = calibration && correction.LoadCalibration(calibration, false);
    // The output lines are written over the raw words: the buffer holds the whole frame.
    std::vector<std::uint16_t> samples(std::max(count, loaded ? correction.FullFrameWords() : 0));
    std::vector<std::uint8_t> bytes(std::min(count, kReadChunk) * 2);
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(count - done, kReadChunk);
        shot->Read(bytes.data(), int(2 * n));
        for (std::size_t i = 0; i < n; ++i)
            samples[done + i] = std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        done += n;
    }
    int finished = -1;
    std::size_t lineWords = 0;
    if (loaded && count > 0) {
        finished = correction.CorrectFullFrame(samples.data(), samples.data(), int(count), 0xFFFFFFFFu);
        lineWords = correction.GetCalibrationRecord()->header.width;
    }
    const std::size_t words = std::min(std::size_t(finished + 1) * lineWords, samples.size());
    correction.Free();
    const std::string path = SensorBackOutputPath("K71Corrected.raw");
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (!file)
        return true;
    std::vector<std::uint8_t> out(2 * std::min(words, kReadChunk));
    for (std::size_t done = 0; done < words;) {
        const std::size_t n = std::min(words - done, kReadChunk);
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = std::uint8_t(samples[done + i] >> 8);
            out[2 * i + 1] = std::uint8_t(samples[done + i]);
        }
        std::fwrite(out.data(), 1, 2 * n, file);
        done += n;
    }
    std::fclose(file);
    return true;
}
