// Live video of the simulated type-3 back: the live-video page's answer to a window and the
// frames of that window, read from the sensor's samples.
#include <algorithm>
#include <utility>

#include "testing/SimulatedCameraBack.h"

namespace {

// Fields of the live-video page (code 0x26) the command layer writes and reads back.
constexpr std::size_t kLiveCropLeft = 5;     // the sensor column: first column + 34 (the dark columns)
constexpr std::size_t kLiveCropTop = 7;
constexpr std::size_t kLiveCropWidth = 9;    // width x binning
constexpr std::size_t kLiveCropHeight = 11;  // height x binning
constexpr std::size_t kLiveBinning = 13;
constexpr std::size_t kLiveByteSize = 18;
constexpr std::size_t kLivePixelsPerLine = 22;
constexpr std::size_t kLiveLines = 24;
constexpr std::size_t kLiveDarkLines = 26;
constexpr std::uint32_t kLiveChunk = 2048;

} // namespace

void CSimulatedCameraBack::SetLiveSensor(SLiveSensor sensor) {
    fLiveSensor = std::move(sensor);
    if (fFamily == 3 && fPages.count(0x26) == 0) {
        std::vector<std::uint8_t> page(28, 0);
        page[0] = 0x26;
        page[1] = static_cast<std::uint8_t>(page.size() - 2);
        SetPage(0x26, std::move(page));
    }
}

void CSimulatedCameraBack::AnswerLiveWindow() {
    const std::uint32_t binning = std::max<std::uint32_t>(PageField(0x26, kLiveBinning, 1), 1);
    const std::uint32_t lines = PageField(0x26, kLiveCropHeight, 2) / binning;
    // A binned window reads every binning-th line across the whole area.
    const std::uint32_t samples = binning > 1 ? fLiveSensor.width : PageField(0x26, kLiveCropWidth, 2);
    const std::uint32_t bytes = (lines * samples * 2 + kLiveChunk - 1) / kLiveChunk * kLiveChunk;
    SetPageField(0x26, kLiveByteSize, bytes, 4);
    SetPageField(0x26, kLivePixelsPerLine, samples, 2);
    SetPageField(0x26, kLiveLines, lines, 2);
    SetPageField(0x26, kLiveDarkLines, 0, 2);
    fLiveFrameStale = true;
}

SSimReply CSimulatedCameraBack::LiveRead(const SSimCommand& command) {
    if (command.cdb[2] == 2) {
        fLivePosition = 0;
        ++fLiveFrames;
        if (fLiveFrameStale) {
            const std::uint32_t binning = std::max<std::uint32_t>(PageField(0x26, kLiveBinning, 1), 1);
            // The window's crop words are sensor columns and rows: its first column lies
            // past the dark columns, on the filter's red column as the window's origin is even.
            const std::uint32_t left = PageField(0x26, kLiveCropLeft, 2);
            const std::uint32_t top = PageField(0x26, kLiveCropTop, 2);
            const std::uint32_t samples = PageField(0x26, kLivePixelsPerLine, 2);
            const std::uint32_t lines = PageField(0x26, kLiveLines, 2);
            fLiveFrame.assign(PageField(0x26, kLiveByteSize, 4), 0);
            for (std::uint32_t y = 0; y < lines; ++y) {
                // Lines come in pairs of neighbouring sensor rows (a red and a blue row, one
                // filter cell high), every binning-th pair of a binned window.
                const std::uint32_t row = top + (y >> 1) * 2 * binning + (y & 1);
                for (std::uint32_t x = 0; x < samples; ++x) {
                    const std::uint16_t value = fLiveSensor.sample(row, left + x);
                    const std::size_t at = 2 * (std::size_t{y} * samples + x);
                    if (at + 1 < fLiveFrame.size()) {
                        fLiveFrame[at] = static_cast<std::uint8_t>(value >> 8);
                        fLiveFrame[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
                    }
                }
            }
            fLiveFrameStale = false;
        }
    }
    SSimReply reply;
    const std::size_t length = SimCdbLength(command.cdb);
    const std::size_t start = std::min(fLivePosition, fLiveFrame.size());
    const std::size_t end = std::min(fLiveFrame.size(), start + length);
    reply.dataIn.assign(fLiveFrame.begin() + static_cast<std::ptrdiff_t>(start),
                        fLiveFrame.begin() + static_cast<std::ptrdiff_t>(end));
    reply.dataIn.resize(length, 0);
    fLivePosition = start + length;
    return reply;
}
