#include "raw/develop/BilinearDemosaic.h"

#include <cstdint>
#include <cstring>

#include "raw/develop/DemosaicJob.h"

namespace {

// Progress rows of the two kernels.
constexpr int kFrameReportRow = 99;
constexpr int kBalancedReportRow = 50;

inline std::uint16_t Gained(std::uint32_t value, double gain) {
    const double product = value * gain;
    if (!(product >= 1.0))
        return 0;
    return product >= 65535.0 ? 65535 : static_cast<std::uint16_t>(product);
}

// Polls the sink at a report row; true when the run goes on.
bool ReportRow(CTaskQueues* progress, int done, int total) {
    if (!progress || total <= 0)
        return true;
    ReportDemosaicPosition(progress, static_cast<int>(static_cast<long long>(done) * DemosaicProgressSpan(progress) / total));
    return !IsDemosaicCancelled(progress);
}

// One row of the balanced kernel: `up` and `down` are null where that row does not exist.
void BalancedRow(const DemosaicJob& job, int row, const std::uint16_t* up, const std::uint16_t* s,
                 const std::uint16_t* down) {
    const int verticalCount = (up ? 1 : 0) + (down ? 1 : 0);
    const bool oddRow = row & 1;
    for (int c = job.left; c < job.right; ++c) {
        const bool hasLeft = c > job.left, hasRight = c + 1 < job.right;
        const int horizontalCount = (hasLeft ? 1 : 0) + (hasRight ? 1 : 0);
        const std::uint32_t horizontal = (hasLeft ? s[c - 1] : 0u) + (hasRight ? s[c + 1] : 0u);
        const std::uint32_t vertical = (up ? up[c] : 0u) + (down ? down[c] : 0u);
        const std::uint32_t own = s[c];
        std::uint32_t red, green, blue;
        if (oddRow != bool(c & 1)) {
            // Green site: on an even row red lies along the row, on an odd row across it.
            const std::uint32_t along = horizontalCount ? horizontal / horizontalCount : 0;
            const std::uint32_t across = verticalCount ? vertical / verticalCount : 0;
            green = own;
            red = oddRow ? across : along;
            blue = oddRow ? along : across;
        } else {
            const int edgeCount = horizontalCount + verticalCount;
            std::uint32_t diagonal = 0;
            int diagonalCount = 0;
            for (const std::uint16_t* line : {up, down}) {
                if (!line)
                    continue;
                if (hasLeft) {
                    diagonal += line[c - 1];
                    ++diagonalCount;
                }
                if (hasRight) {
                    diagonal += line[c + 1];
                    ++diagonalCount;
                }
            }
            green = edgeCount ? (horizontal + vertical) / edgeCount : 0;
            const std::uint32_t opposite = diagonalCount ? diagonal / diagonalCount : 0;
            red = oddRow ? opposite : own;
            blue = oddRow ? own : opposite;
        }
        std::uint16_t* pixel = job.OutputPixel(row, c);
        pixel[0] = Gained(red, job.redGain);
        pixel[1] = Gained(green, job.greenGain);
        pixel[2] = Gained(blue, job.blueGain);
    }
}

// One pixel inside the frame, from its own row and the rows above and below.
void FramePixel(std::uint16_t* out, const std::uint16_t* up, const std::uint16_t* s, const std::uint16_t* down,
                int c, bool oddRow, bool smoothGreen) {
    const std::uint32_t own = s[c];
    const std::uint32_t edges = (std::uint32_t(up[c]) + down[c] + s[c - 1] + s[c + 1] + 2) >> 2;
    const std::uint32_t diagonals = (std::uint32_t(up[c - 1]) + up[c + 1] + down[c - 1] + down[c + 1] + 2) >> 2;
    const std::uint32_t along = (std::uint32_t(s[c - 1]) + s[c + 1] + 1) >> 1;
    const std::uint32_t across = (std::uint32_t(up[c]) + down[c] + 1) >> 1;
    const bool oddColumn = c & 1;
    if (oddRow == oddColumn) {
        out[0] = std::uint16_t(oddRow ? diagonals : own);
        out[1] = std::uint16_t(edges);
        out[2] = std::uint16_t(oddRow ? own : diagonals);
        return;
    }
    out[0] = std::uint16_t(oddRow ? across : along);
    out[2] = std::uint16_t(oddRow ? along : across);
    const std::uint32_t diagonalGreens = std::uint32_t(up[c - 1]) + up[c + 1] + down[c - 1] + down[c + 1];
    out[1] = std::uint16_t(smoothGreen ? (4 * own + diagonalGreens + 4) >> 3 : own);
}

} // namespace

bool DemosaicBilinearFrame(const DemosaicJob& job, CTaskQueues* progress) {
    const int w = job.sourceWidth, h = job.sourceHeight;
    for (int r = 0; r < h; ++r) {
        if (r % 100 == kFrameReportRow && !ReportRow(progress, r, h))
            return false;
        std::uint16_t* out = job.output + static_cast<std::size_t>(r) * w * 3;
        if (r == 0 || r == h - 1) {
            std::memset(out, 0, sizeof(std::uint16_t) * 3 * static_cast<std::size_t>(w));
            continue;
        }
        const std::uint16_t* up = GetDemosaicSourceRow(job, r - 1);
        const std::uint16_t* s = GetDemosaicSourceRow(job, r);
        const std::uint16_t* down = GetDemosaicSourceRow(job, r + 1);
        std::memset(out, 0, sizeof(std::uint16_t) * 3);
        std::memset(out + 3 * static_cast<std::size_t>(w - 1), 0, sizeof(std::uint16_t) * 3);
        if (!s)
            continue;
        const bool oddRow = r & 1;
        int c = 1;
        if (!oddRow) {
            FramePixel(out + 3, up, s, down, 1, oddRow, false); // column 1 alone, own green
            c = 2;
        }
        for (; c < w - 2; c += 2) {
            FramePixel(out + 3 * c, up, s, down, c, oddRow, true);
            FramePixel(out + 3 * (c + 1), up, s, down, c + 1, oddRow, true);
        }
        for (; c <= w - 2; ++c)
            FramePixel(out + 3 * c, up, s, down, c, oddRow, false);
    }
    return true;
}

bool DemosaicBilinearBalanced(const DemosaicJob& job, CTaskQueues* progress) {
    for (int i = job.top; i < job.bottom; ++i) {
        if (((i % 100) + 100) % 100 == kBalancedReportRow && !ReportRow(progress, i - job.top, job.bottom - job.top))
            return false;
        const std::uint16_t* up = i - 1 >= job.top ? GetDemosaicSourceRow(job, i - 1) : nullptr;
        const std::uint16_t* down = i + 1 < job.bottom ? GetDemosaicSourceRow(job, i + 1) : nullptr;
        BalancedRow(job, i, up, GetDemosaicSourceRow(job, i), down);
    }
    return true;
}
