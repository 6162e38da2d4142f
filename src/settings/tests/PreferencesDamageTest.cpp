// Damaged preferences files: window placements whose edges overflow, colour presets with
// gains that give no temperature, and setup menus next to an empty one.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/KeyCoderPC.h"
#include "core/StreamDirectMemory.h"
#include "core/StringListArray.h"
#include "settings/Preferences.h"

namespace {

constexpr std::int32_t kMaxLong = std::numeric_limits<std::int32_t>::max();

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool ReadPrefs(CPreferences& prefs, std::vector<std::uint8_t> bytes) {
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(true); // as a file stream opens
    return prefs.ReadPrefsStream(&stream);
}

void DecodeXml(CPreferences& prefs, std::string text) {
    CStreamDirectMemory stream(text.data(), static_cast<int>(text.size()));
    CKeyCoderPC coder(&stream, static_cast<int>(text.size()));
    prefs.Decode(&coder);
}

std::string Plist(const std::string& body) {
    return "<plist><dict>" + body + "</dict></plist>";
}

std::string Reals(double a, double b, double c) {
    auto real = [](double v) {
        if (std::isnan(v))
            return std::string("<real>nan</real>");
        if (std::isinf(v))
            return std::string(v > 0 ? "<real>inf</real>" : "<real>-inf</real>");
        return "<real>" + std::to_string(v) + "</real>";
    };
    return "<array>" + real(a) + real(b) + real(c) + "</array>";
}

} // namespace

TEST(PreferencesDamage, WindowEdgesOfAPrfFileStayInRange) {
    // Version 0 (little-endian), no link, window 0 with left 2^31 - 1 and a width of 1.
    CPreferences prefs;
    ReadPrefs(prefs, FromHex("00fdffff7f00000000ffffffff7f0000000001"));
    const CWindowState window = prefs.GetWindowState(0);
    EXPECT_EQ(window.m_left, kMaxLong);
    EXPECT_EQ(window.m_right, kMaxLong);
}

TEST(PreferencesDamage, WindowWiderThanTheRangeIsWrittenAtTheLargestWidth) {
    // From a Pref.xml: left -2,000,000,000 and right 2,000,000,000 on the binary form.
    CPreferences prefs;
    DecodeXml(prefs, Plist("<key>WindowStates</key><array><dict><key>Left</key><integer>-2000000000</integer>"
                           "<key>Top</key><integer>-5</integer><key>Right</key><integer>2000000000</integer>"
                           "<key>Bottom</key><integer>5</integer></dict></array>"));
    ASSERT_EQ(prefs.GetWindowState(0).m_left, -2000000000);
    ASSERT_EQ(prefs.GetWindowState(0).m_right, 2000000000);

    CStreamDirectMemory stream(nullptr, 4096);
    stream.SetBigEndian(true);
    prefs.WriteToStream(&stream);
    // Window 0 follows the version, the linked application (2 + 4 bytes and its empty
    // name) and the link flag: visible, left, top, width, height.
    const std::uint8_t* b = stream.GetData();
    const auto long32 = [b](int at) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 |
                                         b[at + 2] << 8 | b[at + 3]);
    };
    const int window = 1 + 2 + 4 + 1 + 1;
    EXPECT_EQ(long32(window + 1), -2000000000);
    EXPECT_EQ(long32(window + 9), kMaxLong);
    EXPECT_EQ(long32(window + 13), 10);

    CPreferences copy;
    std::vector<std::uint8_t> bytes(b, b + stream.GetPosition());
    ASSERT_TRUE(ReadPrefs(copy, bytes));
    EXPECT_EQ(copy.GetWindowState(0).m_left, -2000000000);
    EXPECT_EQ(copy.GetWindowState(0).m_right, -2000000000 + kMaxLong);
}

TEST(PreferencesDamage, PresetGainsThatGiveNoTemperatureStayAsRead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double r, g, b;
    } cases[] = {{0, 0, 0}, {1, inf, 1}, {nan, 1, 1}, {-1, 1, 1.2}, {1.4, 0, 1.2}};
    for (const auto& c : cases) {
        CPreferences prefs;
        DecodeXml(prefs, Plist("<key>Neutralizations</key><array><dict><key>Gain</key>" +
                               Reals(c.r, c.g, c.b) + "</dict></array>"));
        ASSERT_EQ(prefs.GetNeutralizationCount(), 1);
        const CNeutralization* preset = prefs.GetNeutralization(0);
        EXPECT_EQ(preset->GetTemperature(), 0) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(preset->GetTint(), 0);
        EXPECT_FALSE(preset->IsNormalized());
    }
    // Sound gains are still turned into a temperature.
    CPreferences prefs;
    DecodeXml(prefs, Plist("<key>Neutralizations</key><array><dict><key>Gain</key>" +
                           Reals(1.4858, 1, 1.2108) + "</dict></array>"));
    EXPECT_GT(prefs.GetNeutralization(0)->GetTemperature(), 0);
}

TEST(PreferencesDamage, EachPresetAndMenuKeepsItsOwnArrays) {
    // The first preset holds two gains (not taken), the second three; the camera menu
    // holds an empty "Keylist", the scanner menu one list.
    CPreferences prefs;
    DecodeXml(
        prefs,
        Plist("<key>Neutralizations</key><array>"
              "<dict><key>Name</key><string>Two</string><key>Gain</key><array><real>5</real><real>5</real>"
              "</array></dict>"
              "<dict><key>Name</key><string>Three</string><key>Gain</key>" +
              Reals(2, 1, 3) +
              "<key>Temperature</key><integer>5000</integer></dict></array>"
              "<key>CameraSetupMenu</key><dict><key>Keylist</key><array/></dict>"
              "<key>ScannerSetupMenu</key><dict><key>Slides</key><array><string>Day</string></array>"
              "<key>Keylist</key><array><string>Slides</string></array></dict>"));
    ASSERT_EQ(prefs.GetNeutralizationCount(), 2);
    const double* gains = prefs.GetNeutralization(1)->GetGains();
    EXPECT_EQ((std::vector<double>(gains, gains + 3)), (std::vector<double>{2, 1, 3}));
    CStringListArray* scanner = prefs.GetSetupMenu(false);
    ASSERT_NE(scanner->FindList("Slides"), nullptr);
    EXPECT_EQ(*scanner->FindList("Slides"), (CStringListArray::List{"Day"}));
    EXPECT_EQ(prefs.GetSetupMenu(true)->GetCount(), 0);
}
