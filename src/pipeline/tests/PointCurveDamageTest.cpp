// Curve points whose DY read from a damaged file lies beyond the range of the keyed form.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/KeyCoderPC.h"
#include "core/StreamDirectMemory.h"
#include "settings/ImageCorrection.h"
#include "settings/PointCurve.h"
#include "settings/TaggedStreamable.h"

namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string Keyed(CStreamable& object) {
    CKeyCoderPC coder("", false);
    coder.WriteObject("Object", &object);
    return coder.GetDocumentText();
}

} // namespace

TEST(PointCurveDamage, DYOfAnySizeIsHeldInTheKeyedRange) {
    // A binary correction record and a tagged correction record, both cut short, whose
    // first curve's first point has a DY of about -2.4e24.
    const char* inputs[] = {"0b0000000003e803e8", "00020b010001000400ffff"};
    for (const char* hex : inputs) {
        std::vector<std::uint8_t> bytes = FromHex(hex);
        CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
        stream.SetBigEndian(true);
        std::unique_ptr<CStreamable> object;
        if (bytes[0] == 0x0b) {
            auto correction = std::make_unique<CImageCorrection>();
            correction->ReadFromStream(&stream);
            object = std::move(correction);
        } else {
            object.reset(ReadTaggedStreamable(&stream));
        }
        ASSERT_NE(object, nullptr) << hex;
        const std::string text = Keyed(*object);
        EXPECT_NE(text.find("<key>DY</key>\n              <integer>-2147483648</integer>"), std::string::npos)
            << hex;
    }

    // Points set directly: the integer part, held at the 32-bit ends.
    const struct {
        double dy;
        long stored;
    } cases[] = {{-3.7, -3},
                 {2.9, 2},
                 {1e30, std::numeric_limits<std::int32_t>::max()},
                 {-1e300, std::numeric_limits<std::int32_t>::min()},
                 {std::numeric_limits<double>::infinity(), 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        CCurvePoint point(10, 20, c.dy);
        CKeyCoderPC coder("", false);
        coder.WriteObject("Point", &point);
        std::string text = coder.GetDocumentText();
        CStreamDirectMemory stream(text.data(), static_cast<int>(text.size()));
        CKeyCoderPC back(&stream, static_cast<int>(text.size()));
        CCurvePoint read;
        back.ReadObject("Point", &read);
        EXPECT_EQ(read.m_dy, static_cast<double>(c.stored)) << c.dy;
        EXPECT_EQ(read.m_x, 10);
    }
}
