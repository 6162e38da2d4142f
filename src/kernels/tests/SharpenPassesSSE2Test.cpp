#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/AlignedStorage.h"
#include "kernels/SharpenAndBlur.h"
#include "kernels/sse2/SharpenPassesSSE2.h"

namespace {

// The plain passes of the stage in three-channel mode with kernels set by the test.
class CPlainPasses : public CSharpenAndBlur {
public:
    CPlainPasses(std::uint32_t pixels, const std::vector<std::int32_t>& luma, const std::vector<std::int32_t>& chroma)
        : CSharpenAndBlur(pixels, nullptr, 0, 640, 0, 1.0f) {
        m_sigmaChroma = 1.0f;
        m_taps = int(luma.size());
        m_halfWidth = (m_taps - 1) / 2;
        std::copy(luma.begin(), luma.end(), m_kernelLuma.begin());
        std::copy(chroma.begin(), chroma.end(), m_kernelChroma.begin());
        m_sumLuma = m_sumChroma = 0;
        for (int k = 0; k < m_taps; ++k) {
            m_sumLuma += std::uint32_t(luma[k]);
            m_sumChroma += std::uint32_t(chroma[k]);
        }
        Allocate();
    }
    std::vector<std::uint16_t> Row(const std::vector<std::uint16_t>& padded) {
        std::copy(padded.begin(), padded.end(), m_inputRing[m_ringIndex]);
        FilterLineSharpen();
        return {m_hRing[m_ringIndex], m_hRing[m_ringIndex] + 3 * m_pixels};
    }
    // Lines oldest first.
    std::vector<std::uint16_t> Column(const std::vector<std::vector<std::uint16_t>>& lines) {
        m_ringIndex = 0;
        for (int k = 0; k < m_taps; ++k)
            std::copy(lines[k].begin(), lines[k].end(), m_hRing[(m_ringIndex + 1 + k) % m_taps]);
        FilterLineBlur();
        return {m_lineOut, m_lineOut + 3 * m_pixels};
    }
    // Values between the start of a padded ring line and the next buffer.
    std::ptrdiff_t PaddedCapacity() const { return m_sourceRing[0] - m_inputRing[0]; }
    CSharpenPassInput Input(const CSharpenVectorConstants& constants) const {
        CSharpenPassInput input;
        input.constants = &constants;
        input.lumaKernel = m_kernelLuma.data();
        input.chromaKernel = m_kernelChroma.data();
        input.lumaSum = m_sumLuma;
        input.chromaSum = m_sumChroma;
        input.taps = m_taps;
        input.pixels = m_pixels;
        return input;
    }
};

struct SKernelCase {
    std::vector<std::int32_t> luma, chroma; // equal sums
};

const SKernelCase kKernels[] = {
    {{1000, 2000, 1000}, {500, 3000, 500}},
    {{300, 4000, 11400, 4000, 300}, {5000, 5000, 0 + 0, 5000, 5000}},
    {{100, 2000, 9000, 20000, 9000, 2000, 100}, {6000, 6000, 6000, 6200, 6000, 6000, 6000}},
    {{500, 1500, 4000, 9000, 65000, 9000, 4000, 1500, 500}, {11000, 11000, 11000, 11000, 11000, 11000, 11000, 11000, 7000}},
};

// A padded line: h copies of the first and last pixel around the pixels.
std::vector<std::uint16_t> Padded(const std::vector<std::uint16_t>& line, int taps, std::size_t capacity) {
    const int h = (taps - 1) / 2, pixels = int(line.size() / 3);
    std::vector<std::uint16_t> padded(std::max<std::size_t>(capacity, 3 * (pixels + 2 * h)), 0);
    for (int x = -h; x < pixels + h; ++x)
        for (int c = 0; c < 3; ++c)
            padded[3 * (x + h) + c] = line[3 * std::clamp(x, 0, pixels - 1) + c];
    return padded;
}

std::vector<std::uint16_t> RandomLine(int pixels, int top, std::mt19937& random) {
    std::vector<std::uint16_t> line(3 * std::size_t(pixels));
    for (auto& v : line)
        v = std::uint16_t(std::uniform_int_distribution<int>(0, top)(random));
    return line;
}

} // namespace

TEST(SharpenPassesSSE2, RowAndColumnPassesMatchThePlainPasses) {
    std::mt19937 random(11);
    for (const SKernelCase& kernel : kKernels)
        for (int pixels : {13, 8, 1, 35}) {
            const int taps = int(kernel.luma.size());
            CPlainPasses plain(pixels, kernel.luma, kernel.chroma);
            CSharpenVectorConstants constants;
            ASSERT_TRUE(constants.Allocate());
            constants.Build(kernel.luma.data(), kernel.chroma.data(), taps, 0, 0);
            const CSharpenPassInput input = plain.Input(constants);
            constants.Build(kernel.luma.data(), kernel.chroma.data(), taps, input.lumaSum, input.chromaSum);

            const std::vector<std::uint16_t> padded = Padded(RandomLine(pixels, 16383, random), taps, 3 * pixels + 48);
            const std::vector<std::uint16_t> expected = plain.Row(padded);
            std::vector<std::uint16_t> row(3 * pixels + 8, 0xABCD);
            SelectRowPass(taps)(input, padded.data(), row.data());
            for (int i = 0; i < 3 * pixels; ++i)
                ASSERT_LE(std::abs(int(row[i]) - int(expected[i])), 1) << "taps " << taps << " value " << i;
            EXPECT_EQ(row[3 * pixels], 0xABCD) << "exactly W pixels";

            std::vector<std::vector<std::uint16_t>> lines;
            for (int k = 0; k < taps; ++k)
                lines.push_back(RandomLine(pixels, 16383, random));
            const std::vector<std::uint16_t> expectedColumn = plain.Column(lines);
            std::vector<const std::uint16_t*> pointers;
            for (const auto& l : lines)
                pointers.push_back(l.data());
            std::vector<std::uint16_t> column(3 * pixels + 8, 0xABCD);
            SelectColumnPass(taps)(input, pointers.data(), column.data());
            for (int i = 0; i < 3 * pixels; ++i) {
                const int slack = i < 3 * (pixels / 8 * 8) ? 1 : 0; // the tail divides exactly
                ASSERT_LE(std::abs(int(column[i]) - int(expectedColumn[i])), slack) << "taps " << taps << " value " << i;
            }
            EXPECT_EQ(column[3 * pixels], 0xABCD);
            constants.Release();
        }
}

TEST(SharpenPassesSSE2, PaddedLinesHoldTheVectorLoads) {
    const std::vector<std::int32_t> kernel = {1, 2, 1};
    for (std::uint32_t pixels : {1u, 13u, 100u, 7000u})
        EXPECT_GE(CPlainPasses(pixels, kernel, kernel).PaddedCapacity(), std::ptrdiff_t(3 * pixels + 48)) << pixels;
}

TEST(SharpenPassesSSE2, ScaledSumsAboveTheSignedRangeSaturate) {
    const std::vector<std::int32_t> ones = {1, 1, 1};
    CPlainPasses plain(13, ones, ones);
    CSharpenVectorConstants constants;
    ASSERT_TRUE(constants.Allocate());
    constants.Build(ones.data(), ones.data(), 3, 3, 3);
    const std::vector<std::uint16_t> padded = Padded(std::vector<std::uint16_t>(39, 40000), 3, 39 + 48);
    EXPECT_EQ(plain.Row(padded)[0], 40000);
    std::vector<std::uint16_t> row(39);
    RowPass3(plain.Input(constants), padded.data(), row.data());
    EXPECT_EQ(row[0], 32767);
    EXPECT_EQ(row[38], 32767);
    constants.Release();
}

TEST(SharpenPassesSSE2, SelectionAndConstantsLayout) {
    EXPECT_EQ(SelectRowPass(3), &RowPass3);
    EXPECT_EQ(SelectRowPass(5), &RowPass5);
    EXPECT_EQ(SelectRowPass(7), &RowPass7);
    EXPECT_EQ(SelectRowPass(9), &RowPass9);
    EXPECT_EQ(SelectColumnPass(3), &ColumnPass3);
    EXPECT_EQ(SelectColumnPass(5), &ColumnPass);

    CSharpenVectorConstants constants;
    ASSERT_TRUE(constants.Allocate());
    const std::int32_t luma[9] = {1, 2, 3, 4, 70000, 4, 3, 2, 1}, chroma[9] = {10, 20, 30, 40, 50, 40, 30, 20, 10};
    constants.Build(luma, chroma, 9, 70020, 250);
    for (void* p : {(void*)constants.rowWeights, (void*)constants.tap8Mask, (void*)constants.rowReciprocals,
                    (void*)constants.columnWeights, (void*)constants.columnReciprocals})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(constants.rowWeights[0], 1);
    EXPECT_EQ(constants.rowWeights[1], 10);
    EXPECT_EQ(constants.rowWeights[2], 10);
    EXPECT_EQ(constants.rowWeights[12], std::uint16_t(70000)); // the low 16 bits
    EXPECT_EQ(constants.rowWeights[21], 2);
    EXPECT_EQ(constants.tap8Mask[2], 0xFFFF);
    EXPECT_EQ(constants.tap8Mask[3], 0);
    EXPECT_EQ(constants.rowReciprocals[0], float(1.0L / 70020));
    EXPECT_EQ(constants.rowReciprocals[1], float(1.0L / 250));
    EXPECT_EQ(constants.rowReciprocals[3], 0.0f);
    EXPECT_EQ(constants.columnWeights[24 * 8 + 21], 1);
    EXPECT_EQ(constants.columnWeights[24 * 8 + 22], 10);
    EXPECT_EQ(constants.columnReciprocals[3], float(1.0L / 70020));
    constants.Build(luma, chroma, 7, 70020, 250);
    EXPECT_EQ(constants.tap8Mask[0], 0);
    EXPECT_EQ(constants.rowWeights[21], 0); // zero after the last tap
    constants.Release();

    EXPECT_EQ(AllocAlignedInts(16, 0), nullptr);
    std::int32_t* ints = AllocAlignedInts(16, 9);
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ints) % 16, 0u);
    EXPECT_EQ(ints[9] | ints[10] | ints[11], 0); // the rounding tail is zeroed
    FreeAligned(ints);
}

// The row pass reads nothing past 3 (W + n - 1) values: the line ends right before a page
// that may not be read. No pixels: nothing written.
TEST(SharpenPassesSSE2, RowPassStaysInsideThePaddedLine) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    auto* base = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    std::mt19937 random(5);
    for (const SKernelCase& kernel : kKernels)
        for (int pixels : {13, 16, 3}) {
            const int taps = int(kernel.luma.size());
            CPlainPasses plain(pixels, kernel.luma, kernel.chroma);
            CSharpenVectorConstants constants;
            ASSERT_TRUE(constants.Allocate());
            const CSharpenPassInput input = plain.Input(constants);
            constants.Build(kernel.luma.data(), kernel.chroma.data(), taps, input.lumaSum, input.chromaSum);
            const std::vector<std::uint16_t> padded = Padded(RandomLine(pixels, 16383, random), taps, 0);
            auto* line = reinterpret_cast<std::uint16_t*>(base + page - padded.size() * 2);
            std::copy(padded.begin(), padded.end(), line);
            std::vector<std::uint16_t> row(3 * pixels);
            SelectRowPass(taps)(input, line, row.data());
            const std::vector<std::uint16_t> expected = plain.Row(padded);
            for (int i = 0; i < 3 * pixels; ++i)
                ASSERT_LE(std::abs(int(row[i]) - int(expected[i])), 1) << "taps " << taps << " pixels " << pixels;
            CSharpenPassInput none = input;
            none.pixels = 0;
            std::uint16_t untouched[3] = {7, 7, 7};
            SelectRowPass(taps)(none, line, untouched);
            SelectColumnPass(taps)(none, nullptr, untouched);
            EXPECT_EQ(untouched[0], 7);
            constants.Release();
        }
    munmap(base, 2 * page);
}
