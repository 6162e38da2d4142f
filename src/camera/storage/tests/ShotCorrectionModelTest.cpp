// The row rule and the plain full-frame road against an independent python model, bit for
// bit on random bands, and the plain and SSE2 row kernels against each other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ShotCorrectionFixture.h"
#include "kernels/ShotRowCorrection.h"
#include "kernels/VectorMethods.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace shot_correction_model_test {

using shot_correction_fixture::CPreferencesScope;

class CInput {
public:
    void Int(std::int32_t v) { Put(&v, 4); }
    template <typename T>
    void Array(const std::vector<T>& values) {
        for (T v : values)
            Put(&v, sizeof(T));
    }
    const std::vector<char>& Bytes() const { return m_bytes; }

private:
    void Put(const void* p, std::size_t n) {
        const char* c = static_cast<const char*>(p);
        m_bytes.insert(m_bytes.end(), c, c + n);
    }
    std::vector<char> m_bytes;
};

bool HavePython() {
    static const bool have = std::system("python3 -c 'import struct' >/dev/null 2>&1") == 0;
    return have;
}

std::vector<std::uint16_t> RunModel(const char* mode, const CInput& input) {
    const std::filesystem::path script = std::filesystem::path(TestPath("VANTREL_TEST_FOLDER")) / "shot_correction_model.py";
    const std::filesystem::path in = std::filesystem::path(testing::TempDir()) / (std::string(mode) + "_model.in");
    const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / (std::string(mode) + "_model.out");
    {
        std::ofstream file(in, std::ios::binary);
        file.write(input.Bytes().data(), static_cast<std::streamsize>(input.Bytes().size()));
    }
    const std::string command =
        "python3 '" + script.string() + "' " + mode + " '" + in.string() + "' '" + out.string() + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream file(out, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::uint16_t> values(bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>(std::uint8_t(bytes[2 * i]) | (std::uint8_t(bytes[2 * i + 1]) << 8));
    return values;
}

struct SBand {
    int w = 72, h = 64, first = 4, count = 62, top = 2;
    std::uint32_t coefficient, dark, scale;
    int shift;
    std::vector<std::uint16_t> raw, gain;
    std::vector<std::int16_t> black;

    explicit SBand(std::mt19937& random)
        : coefficient(random() % 20000), dark(random() % 3000), scale(random() % 0x10000), shift(random() % 4),
          raw(std::size_t(w) * h), gain(raw.size()), black(raw.size()) {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            raw[i] = static_cast<std::uint16_t>(random() % 8 == 0 ? 0xFFFF : random() % 65536);
            gain[i] = static_cast<std::uint16_t>(random() % 65536);
            black[i] = static_cast<std::int16_t>(random() % 8000 - 4000);
        }
    }
    // Every row through a row kernel (null: the shared plain rule).
    std::vector<std::uint16_t> Correct(CVectorMethods* kernels) const {
        std::vector<std::uint16_t> pixels = raw;
        SShotRowSetup setup;
        setup.blackScale = scale;
        setup.gainShift = shift;
        setup.firstRow = top;
        setup.firstColumn = first;
        SDarkCorrectionParameters parameters;
        if (kernels != nullptr)
            kernels->SetDarkCorrectionParameters(&parameters, nullptr, nullptr, std::int32_t(scale), shift, top, first);
        for (int r = 0; r < h; ++r) {
            const std::uint32_t t = (std::uint64_t(r) * coefficient) >> 8;
            std::uint16_t* row = pixels.data() + std::size_t(r) * w;
            std::uint16_t* carry = r + 1 < h ? row + w : nullptr;
            const std::int16_t* b = black.data() + std::size_t(r) * w;
            const std::uint16_t* g = gain.data() + std::size_t(r) * w;
            if (kernels != nullptr && carry != nullptr)
                kernels->ApplyDarkCorrection(&parameters, nullptr, row + first, std::uint16_t(t), std::uint16_t(dark),
                                             carry + first, b + first, g + first, count, r - top);
            else
                CorrectShotRowPixels(setup, nullptr, row, t, dark, first, carry, b, g, count, r - top, false);
        }
        return pixels;
    }
};

TEST(ShotCorrectionModelTest, RowRuleMatchesTheModelAndTheKernels) {
    std::mt19937 random(2024);
    const bool python = HavePython();
    for (int band = 0; band < 6; ++band) {
        const SBand b(random);
        const std::vector<std::uint16_t> plain = b.Correct(nullptr);
        CVectorMethods scalar;
        CVectorMethodsSSE2 sse2;
        EXPECT_EQ(b.Correct(&scalar), plain) << band;
        EXPECT_EQ(b.Correct(&sse2), plain) << band;
        // One band through the model: starting python is what costs here.
        if (!python || band != 0)
            continue;
        CInput input;
        for (std::int32_t v : {b.w, b.h, b.first, b.count, b.top, std::int32_t(b.coefficient), std::int32_t(b.dark),
                               std::int32_t(b.scale), b.shift})
            input.Int(v);
        input.Array(b.raw);
        input.Array(b.black);
        input.Array(b.gain);
        EXPECT_EQ(RunModel("row", input), plain) << band;
    }
    if (!python)
        GTEST_SKIP() << "python3 is not available";
}

TEST(ShotCorrectionModelTest, PlainFullFrameRoadMatchesTheModel) {
    if (!HavePython())
        GTEST_SKIP() << "python3 is not available";
    CPreferencesScope preferences;
    std::mt19937 random(99);
    const int n = 48, m = 64, d0 = 5, c0 = 6, lead = 3;
    for (int band = 0; band < 1; ++band) {
        auto record = std::make_unique<CalibrationRecord>();
        CalibrationHeader& h = record->header;
        h.tag = kCalibrationTag;
        h.version = 14;
        h.totalLength = 4096;
        h.badColumnOffset = 1024;
        h.width = n;
        h.height = m;
        h.sensorTop = d0;
        h.sensorLeft = c0;
        h.blackTopFirstRow = 1;
        h.blackTopRowCount = lead;
        h.channelGainShift = 15;
        h.channelGain = {static_cast<std::uint16_t>(20000 + random() % 40000), static_cast<std::uint16_t>(random() % 65536),
                         static_cast<std::uint16_t>(random() % 65536)};
        std::vector<std::uint16_t> gain(std::size_t(n) * m);
        std::vector<std::int16_t> black(std::size_t(n) * (m + lead)), columns(n);
        for (auto& g : gain)
            g = static_cast<std::uint16_t>(random() % 65536);
        for (auto& k : black)
            k = static_cast<std::int16_t>(random() % 2000 - 1000);
        for (auto& c : columns)
            c = static_cast<std::int16_t>(random() % 200 - 100);
        record->gainRows = gain;
        record->blackRows = black;
        record->darkRow = columns;
        record->blemishRows.assign(std::size_t(4) * m, 0);
        std::vector<std::uint16_t> frame(std::size_t(d0 + m) * CRawShotCorrection::kFrameLineWords);
        for (auto& v : frame)
            v = static_cast<std::uint16_t>(random() % 16 == 0 ? 0xFFFC + random() % 4 : random() % 65536);
        for (int line = 0; line < d0 + m; ++line)
            for (int c = 4144; c < CRawShotCorrection::kFrameLineWords; ++c)
                frame[std::size_t(line) * CRawShotCorrection::kFrameLineWords + c] = 700;
        const std::vector<std::uint16_t> raw = frame;
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(s.UseCalibrationRecord(std::move(record), false));
        SShotCorrectionAccess::StartFrame(s, frame.data(), 0x1F2);
        const std::uint32_t scale = random() % 0x8000;
        s.SetFrameState(70000, 0.0, scale);
        s.CorrectFullFrame(frame.data(), frame.data(), static_cast<int>(frame.size()), 0x1F2);
        CInput input;
        for (std::int32_t v : {n, m, d0, c0, 700, 0, std::int32_t(scale), std::int32_t(s.GetChannelFactor(0)),
                               std::int32_t(s.GetChannelFactor(1)), std::int32_t(s.GetChannelFactor(2)), lead})
            input.Int(v);
        input.Array(raw);
        input.Array(black);
        input.Array(gain);
        input.Array(columns);
        const std::vector<std::uint16_t> expected = RunModel("plain", input);
        ASSERT_EQ(expected.size(), std::size_t(n) * m);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.begin())) << band;
    }
}

} // namespace shot_correction_model_test
