#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StringListArray.h"
#include "pipeline/ColorTempConversion.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PointCurve.h"
#include "settings/Preferences.h"
#include "settings/ScanRuvoPreferences.h"
#include "tables/PreferenceKeys.h"

namespace {

// An owned memory stream in the given byte order.
struct MemoryStream {
    explicit MemoryStream(bool bigEndian = true) : stream(nullptr, 4096) { stream.SetBigEndian(bigEndian); }
    std::vector<std::uint8_t> Bytes() {
        const std::uint8_t* data = stream.GetData();
        return std::vector<std::uint8_t>(data, data + stream.GetPosition());
    }
    CStreamDirectMemory stream;
};

std::vector<std::uint8_t> WriteBinary(CPreferences& prefs, bool bigEndian = true) {
    MemoryStream memory(bigEndian);
    prefs.WriteToStream(&memory.stream);
    return memory.Bytes();
}

// An independent reader of the Pref.prf layout, written from the byte table: it walks
// the items in order and keeps the values the tests look at.
class PrfDecoder {
public:
    PrfDecoder(const std::vector<std::uint8_t>& bytes, bool bigEndian) : m_bytes(bytes), m_big(bigEndian) {}

    std::uint8_t Byte() { return m_bytes.at(m_pos++); }
    std::int16_t Short() {
        const std::uint8_t a = Byte(), b = Byte();
        return static_cast<std::int16_t>(m_big ? (a << 8 | b) : (b << 8 | a));
    }
    std::int32_t Long() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t byte = Byte();
            value = m_big ? (value << 8 | byte) : (value | byte << (8 * i));
        }
        return static_cast<std::int32_t>(value);
    }
    std::string Text() {
        std::string text;
        while (std::uint8_t byte = Byte())
            text.push_back(static_cast<char>(byte));
        return text;
    }
    struct Window {
        int visible, left, top, width, height;
    };
    Window Win() { return {Byte(), Long(), Long(), Long(), Long()}; }
    void Skip(std::size_t count) { m_pos += count; }
    std::size_t Position() const { return m_pos; }
    std::size_t Size() const { return m_bytes.size(); }

private:
    const std::vector<std::uint8_t>& m_bytes;
    bool m_big;
    std::size_t m_pos = 0;
};

int BinarySize(CStreamable& object) {
    MemoryStream memory;
    object.WriteToStream(&memory.stream);
    return memory.stream.GetPosition();
}

// The bytes of a version-N file of the older layouts: items 1 to 9 and the gated items
// up to version 10, with default image records.
std::vector<std::uint8_t> OldFile(std::uint8_t version, bool bigEndian, std::uint16_t powerOff) {
    MemoryStream memory(bigEndian);
    CStream* s = &memory.stream;
    WriteByte(s, version);
    WriteShort(s, 3); // linked application: volume, parent, name
    WriteLong(s, 77);
    WriteCString(s, "Linked");
    WriteByte(s, 1);
    for (int i = 0; i < 7; ++i) {
        WriteByte(s, i == 2 ? 1 : 0);
        WriteLong(s, 10 * i);
        WriteLong(s, 20 * i);
        WriteLong(s, 5);
        WriteLong(s, 6);
    }
    WriteCString(s, "Old setup");
    CImageCorrection correction;
    CImageDescription description;
    WriteTaggedStreamable(s, &correction);
    WriteTaggedStreamable(s, &description);
    for (int i = 0; i < 6; ++i) {
        WriteLong(s, 100 + i); // CCD
        WriteLong(s, 200 + i); // optic
        WriteLong(s, 300 + i); // drum
    }
    WriteShort(s, static_cast<std::int16_t>(powerOff));
    WriteShort(s, 7);
    if (version >= 2)
        WriteByte(s, 1);
    if (version >= 3)
        for (int i = 0; i < 4; ++i) {
            WriteByte(s, 0);
            WriteCString(s, "");
            WriteShort(s, 0);
        }
    if (version >= 4)
        WriteByte(s, 0);
    if (version >= 5)
        for (int i = 6; i <= 9; ++i)
            for (int k = 0; k < 3; ++k)
                WriteLong(s, 1000 + i);
    if (version >= 6)
        WriteByte(s, 3);
    if (version >= 7)
        for (int i = 10; i <= 19; ++i)
            for (int k = 0; k < 3; ++k)
                WriteLong(s, 1000 + i);
    if (version >= 8)
        WriteByte(s, 1);
    if (version >= 9)
        WriteByte(s, 0);
    if (version >= 10)
        WriteShort(s, -2);
    return memory.Bytes();
}

bool PreferencesReadPrefs(CPreferences& prefs, std::vector<std::uint8_t> bytes) {
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(true); // as a file stream opens
    return prefs.ReadPrefsStream(&stream);
}

std::string EncodeXml(CPreferences& prefs) {
    CKeyCoderPC coder("", false);
    prefs.Encode(&coder);
    return coder.GetDocumentText();
}

void PreferencesDecodeXml(CPreferences& prefs, std::string text) {
    CStreamDirectMemory stream(text.data(), static_cast<int>(text.size()));
    CKeyCoderPC coder(&stream, static_cast<int>(text.size()));
    prefs.Decode(&coder);
}

// Removes one top-level scalar key and its value from a written document.
std::string WithoutKey(const std::string& text, const std::string& key) {
    // A scalar value, an empty element or a whole dictionary one level below the root.
    const std::regex entry("\\n    <key>" + key +
                           "</key>\\n    (<[a-z]+>[^<]*</[a-z]+>|<[a-z]+/>|<dict>[\\s\\S]*?\\n    </dict>)");
    std::string result = std::regex_replace(text, entry, "", std::regex_constants::format_first_only);
    EXPECT_TRUE(result != text) << key;
    return result;
}

std::string ReplaceValue(const std::string& text, const std::string& key, const std::string& element) {
    const std::regex entry("(<key>" + key + "</key>\\s*)(<[a-z]+>[^<]*</[a-z]+>|<[a-z]+/>)");
    std::string result =
        std::regex_replace(text, entry, "$1" + element, std::regex_constants::format_first_only);
    EXPECT_TRUE(result != text) << key;
    return result;
}

std::string InsertBeforeKey(const std::string& text, const std::string& before, const std::string& fragment) {
    const std::size_t at = text.find("<key>" + before + "</key>");
    EXPECT_NE(at, std::string::npos);
    return text.substr(0, at) + fragment + text.substr(at);
}

} // namespace

TEST(PreferencesRecord, FreshRecordHasTheDefaults) {
    CPreferences prefs;
    const CWindowState main = prefs.GetWindowState(0);
    EXPECT_EQ((std::vector<int>{main.m_left, main.m_top, main.m_right, main.m_bottom}),
              (std::vector<int>{1, 44, 805, 720}));
    EXPECT_EQ(main.m_visible, 1);
    for (int i = 1; i < CPreferences::kWindowCount; ++i)
        EXPECT_EQ(prefs.GetWindowState(i).m_visible, 0) << i;
    const CWindowState last = prefs.GetWindowState(22);
    EXPECT_EQ((std::vector<int>{last.m_left, last.m_top, last.m_right, last.m_bottom}),
              (std::vector<int>{50, 50, 390, 285}));
    EXPECT_EQ(prefs.GetCameraType(), 99);
    EXPECT_EQ(prefs.GetFlashDelay(), 5);
    EXPECT_EQ(prefs.GetCaptureISO(), 50);
    EXPECT_EQ(prefs.GetGradationLines(), 4);
    EXPECT_EQ(prefs.GetLastRecent(), -1);
    EXPECT_EQ(prefs.GetGridColor().m_red, 3200);
    EXPECT_EQ(prefs.GetCropMaskColor().m_blue, 63736);
    EXPECT_EQ(prefs.GetDefaultOutProfile(2).GetName(), ".dfC:");
    EXPECT_EQ(prefs.GetDefaultOutProfile(0).GetName(), "");
    EXPECT_EQ(prefs.GetDefaultOutProfile(4).GetName(), "");
    std::string setup;
    bool userDefined = true;
    prefs.GetCurrentSetup(setup, userDefined);
    EXPECT_EQ(setup, "Initial setup"); // no message catalogue in this test
    EXPECT_FALSE(userDefined);
    ASSERT_NE(prefs.GetImageCorrection(), nullptr);
    ASSERT_NE(prefs.GetImageDescription(), nullptr);
    EXPECT_EQ(prefs.GetScanRuvoPreferences(), prefs.GetLiveScanRuvoPreferences());
}

TEST(PreferencesRecord, BodyTableAndMeasureFactor) {
    CPreferences prefs;
    EXPECT_EQ(prefs.GetBodySetting(99), -1);
    prefs.SetBodySetting(255, 12);
    EXPECT_EQ(prefs.GetBodySetting(99), 12);
    prefs.SetBodySetting(123, 40);
    EXPECT_EQ(prefs.GetBodySetting(123), 40);
    prefs.SetBodySetting(124, 77); // ignored
    EXPECT_EQ(prefs.GetBodySetting(124), 150);
    EXPECT_EQ(prefs.GetBodySetting(200), 150);
    EXPECT_EQ(prefs.GetCurrentBodySetting(), 12); // camera type 99

    for (auto [unit, factor] : {std::pair{0, 1.0}, {1, 2.54}, {2, 2.54}}) {
        prefs.SetMeasureUnit(unit);
        EXPECT_DOUBLE_EQ(prefs.GetMeasureFactor(), factor) << unit;
    }
    prefs.AddNeutralization(CNeutralization(1.0, 1.0, 1.0, "a", true));
    EXPECT_EQ(prefs.GetNeutralization(1), nullptr);
    prefs.RemoveNeutralization(5);
    EXPECT_EQ(prefs.GetNeutralizationCount(), 1);
    prefs.SelectScanRuvoPreferences(1);
    EXPECT_EQ(prefs.GetScanRuvoPreferences(), prefs.GetAutoScanRuvoPreferences());
}

TEST(PreferencesBinary, LayoutMatchesTheByteTable) {
    CPreferences prefs;
    prefs.SetCurrentSetup("Film A", true);
    prefs.SetCameraGains(1.5f, 1.0f, 2.0f);
    prefs.SetIconFileName("Icons");
    prefs.SetByline("by");
    prefs.SetCopyright("(c)");
    prefs.SetSelectedDevice(2, 5, 9);
    prefs.SetMeasureUnit(1);
    prefs.SetHWIncludeTransferred(false);
    prefs.SetBodySetting(100, 33);
    const std::vector<std::uint8_t> bytes = WriteBinary(prefs);

    PrfDecoder d(bytes, true);
    EXPECT_EQ(d.Byte(), 37);
    EXPECT_EQ(d.Short(), 0); // linked application volume
    EXPECT_EQ(d.Long(), 0);
    EXPECT_EQ(d.Text(), "");
    EXPECT_EQ(d.Byte(), 0);
    const auto w0 = d.Win();
    EXPECT_EQ((std::vector<int>{w0.visible, w0.left, w0.top, w0.width, w0.height}),
              (std::vector<int>{1, 1, 44, 804, 676}));
    for (int i = 1; i <= 6; ++i)
        d.Win();
    EXPECT_EQ(d.Text(), "Film A");
    EXPECT_EQ(d.Short(), 2); // correction tag
    d.Skip(static_cast<std::size_t>(BinarySize(*prefs.GetImageCorrection())));
    EXPECT_EQ(d.Short(), 1); // description tag
    d.Skip(static_cast<std::size_t>(BinarySize(*prefs.GetImageDescription())));
    d.Skip(6 * 12 + 4 + 1); // positions 0-5, power and light, preview batch
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.Byte(), 0);
        EXPECT_EQ(d.Text(), "");
        EXPECT_EQ(d.Short(), 0);
    }
    EXPECT_EQ(d.Byte(), 1); // ScannerOption
    d.Skip(4 * 12);
    EXPECT_EQ(d.Byte(), 2); // picker size
    d.Skip(10 * 12 + 1);
    EXPECT_EQ(d.Byte(), 1);   // ScannerCheck
    EXPECT_EQ(d.Short(), 0);  // ScannerValue
    EXPECT_EQ(d.Short(), 99); // camera type
    EXPECT_EQ(d.Short(), 5);  // flash delay
    d.Win();
    d.Win();
    EXPECT_EQ(d.Long(), std::bit_cast<std::int32_t>(1.5f));
    EXPECT_EQ(d.Long(), std::bit_cast<std::int32_t>(1.0f));
    EXPECT_EQ(d.Long(), std::bit_cast<std::int32_t>(2.0f));
    d.Skip(4);
    EXPECT_EQ(d.Text(), "Icons");
    d.Skip(6);
    EXPECT_EQ(d.Text(), ""); // icon folder name
    EXPECT_EQ(d.Byte(), 0);
    d.Win();                  // window 9
    EXPECT_EQ(d.Short(), -1); // body entry 0
    EXPECT_EQ(d.Short(), 33); // body 100
    d.Skip(23 * 2);
    EXPECT_EQ(d.Short(), 0); // empty list
    EXPECT_EQ(d.Short(), 8); // grid lines
    EXPECT_EQ(d.Long(), 3200);
    d.Skip(8);
    EXPECT_EQ(d.Long(), 2); // bus
    EXPECT_EQ(d.Long(), 5); // unit; the third number is not stored
    EXPECT_EQ(d.Short(), 1);
    d.Skip(1 + 1);
    EXPECT_EQ(d.Short(), -1); // colour temperature
    d.Skip(3 * 17);           // windows 9, 10, 11
    EXPECT_EQ(d.Short(), 100);
    EXPECT_EQ(d.Long(), 1000);
    EXPECT_EQ(d.Text(), "by");
    EXPECT_EQ(d.Text(), "(c)");
    EXPECT_EQ(d.Short(), 9); // live video aperture
    EXPECT_EQ(d.Long(), 63736);
    d.Skip(8);
    EXPECT_EQ(d.Long(), 0);
    EXPECT_EQ(d.Byte(), 0); // monitor feedback
    d.Skip(10 * 17);
    EXPECT_EQ(d.Short(), 1); // measure unit
    d.Skip(4);
    EXPECT_EQ(d.Short(), 1); // SpareWord
    d.Skip(1);
    EXPECT_EQ(d.Byte(), 1); // control camera
    EXPECT_EQ(d.Byte(), 0);
    for (const char* name : {".dfR:", ".dfC:", ".dfG:"}) {
        EXPECT_EQ(d.Text(), name);
        d.Skip(6);
    }
    EXPECT_EQ(d.Byte(), 0); // HW include transferred
    EXPECT_EQ(d.Position(), d.Size());
}

TEST(PreferencesBinary, RoundTripKeepsTheStoredFields) {
    CPreferences prefs;
    CWindowState state;
    state.m_left = 10;
    state.m_top = 20;
    state.m_right = 310;
    state.m_bottom = 220;
    state.m_visible = 1;
    prefs.SetWindowState(11, state);
    prefs.SetCurrentSetup("Neg", false);
    prefs.SetCCDPos(19, -4);
    prefs.SetCameraType(110);
    prefs.SetGridLines(3);
    prefs.SetCopyright("Me");
    prefs.SetScannerValue(-300);
    prefs.SetHWIncludeTransferred(false);
    CFileSpec profile("My RGB", 2, 44);
    prefs.SetDefaultOutProfile(1, profile);

    CPreferences copy;
    ASSERT_TRUE(PreferencesReadPrefs(copy, WriteBinary(prefs)));
    const CWindowState back = copy.GetWindowState(11);
    EXPECT_EQ((std::vector<int>{back.m_left, back.m_top, back.m_right, back.m_bottom, back.m_visible}),
              (std::vector<int>{10, 20, 310, 220, 1}));
    EXPECT_EQ(copy.GetCCDPos(19), -4);
    EXPECT_EQ(copy.GetCameraType(), 110);
    EXPECT_EQ(copy.GetGridLines(), 3);
    EXPECT_STREQ(copy.GetCopyright(), "Me");
    EXPECT_EQ(copy.GetScannerValue(), -300);
    EXPECT_FALSE(copy.GetHWIncludeTransferred());
    EXPECT_EQ(copy.GetDefaultOutProfile(1).GetName(), "My RGB");
    EXPECT_EQ(copy.GetDefaultOutProfile(1).GetParID(), 44);
    EXPECT_EQ(copy.GetCurrentSetupW(), u"Neg");
}

TEST(PreferencesBinary, VersionTenFileKeepsLaterDefaults) {
    CPreferences prefs;
    prefs.SetCameraGains(3, 3, 3);
    ASSERT_TRUE(PreferencesReadPrefs(prefs, OldFile(10, true, 0x1234)));
    EXPECT_EQ(prefs.GetStoredVersion(), 10);
    EXPECT_EQ(prefs.GetCameraType(), 99);
    EXPECT_EQ(prefs.GetFlashDelay(), 10);
    EXPECT_EQ(prefs.GetPowerOff(), 0x1234);
    EXPECT_EQ(prefs.GetScannerValue(), -2);
    EXPECT_EQ(prefs.GetDrumPos(19), 1019);
    EXPECT_EQ(prefs.GetLinkToApp().GetName(), "Linked");
    EXPECT_EQ(prefs.GetWindowState(2).m_visible, 1);
    EXPECT_EQ(prefs.GetWindowState(2).m_right, 25);
    const CWindowState w8 = prefs.GetWindowState(8);
    EXPECT_EQ((std::vector<int>{w8.m_left, w8.m_top, w8.m_right, w8.m_bottom}),
              (std::vector<int>{645, 44, 1021, 719}));
    float r, g, b;
    prefs.GetCameraGains(r, g, b);
    EXPECT_EQ(r, 0.0f);
}

TEST(PreferencesBinary, FirstByteBelowTenMeansLittleEndian) {
    // A version-9 file of the little-endian era and the same content written big-endian
    // with version 11 or later read to the same values.
    CPreferences little;
    ASSERT_TRUE(PreferencesReadPrefs(little, OldFile(9, false, 0x1234)));
    EXPECT_EQ(little.GetPowerOff(), 0x1234);
    EXPECT_EQ(little.GetCCDPos(3), 103);
    EXPECT_EQ(little.GetWindowState(6).m_left, 60);
    EXPECT_EQ(little.GetPickerSize(), 3);

    CPreferences big;
    ASSERT_TRUE(PreferencesReadPrefs(big, WriteBinary(little)));
    EXPECT_EQ(big.GetPowerOff(), 0x1234);
    EXPECT_EQ(big.GetCCDPos(3), 103);
}

TEST(PreferencesBinary, LongSetupNameIsCutSoTheRestStaysAligned) {
    CPreferences prefs;
    const std::string name = "A setup name of more than thirty-two bytes \xC3\xA9";
    prefs.SetCurrentSetup(name, false);
    prefs.SetHWIncludeTransferred(false);
    prefs.SetMeasureUnit(2);
    CPreferences copy;
    ASSERT_TRUE(PreferencesReadPrefs(copy, WriteBinary(prefs)));
    std::string back;
    bool userDefined;
    copy.GetCurrentSetup(back, userDefined);
    EXPECT_EQ(back, name.substr(0, 31));
    EXPECT_EQ(copy.GetMeasureUnit(), 2);
    EXPECT_FALSE(copy.GetHWIncludeTransferred());

    // A cut never splits a character.
    prefs.SetCurrentSetup(std::string(30, 'x') + "\xC3\xA9", false);
    ASSERT_TRUE(PreferencesReadPrefs(copy, WriteBinary(prefs)));
    copy.GetCurrentSetup(back, userDefined);
    EXPECT_EQ(back, std::string(30, 'x'));
}

TEST(PreferencesBinary, WrongClassTagIsAnErrorNotAMissingObject) {
    std::vector<std::uint8_t> bytes = OldFile(10, true, 1);
    // The correction's tag follows the setup name "Old setup".
    const std::string marker = "Old setup";
    auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()) + marker.size() + 1;
    ASSERT_EQ(*at, 0);
    ASSERT_EQ(*(at + 1), 2);
    *(at + 1) = 3; // a point curve where the correction belongs

    CPreferences prefs;
    EXPECT_FALSE(PreferencesReadPrefs(prefs, bytes));
    ASSERT_NE(prefs.GetImageCorrection(), nullptr);
    ASSERT_NE(prefs.GetImageDescription(), nullptr);
    EXPECT_EQ(prefs.GetPowerOff(), 0); // nothing after the bad object was read
    // The record still writes a well-formed file.
    CPreferences copy;
    EXPECT_TRUE(PreferencesReadPrefs(copy, WriteBinary(prefs)));
}

TEST(PreferencesBinary, NewerCorrectionStopsTheReadWithADefaultDescription) {
    CPreferences source;
    source.GetImageDescription()->m_zoom = 3.0f;
    source.SetPowerOff(42);
    source.SetCameraType(110);
    std::vector<std::uint8_t> bytes = WriteBinary(source);
    // The correction's version byte follows its tag, which follows the setup name.
    std::string setup;
    bool userDefined;
    source.GetCurrentSetup(setup, userDefined);
    auto at = std::search(bytes.begin(), bytes.end(), setup.begin(), setup.end()) + setup.size() + 1;
    ASSERT_EQ(*(at + 1), 2);
    *(at + 2) = 120;

    CPreferences prefs;
    prefs.GetImageDescription()->m_zoom = 5.0f;
    EXPECT_TRUE(PreferencesReadPrefs(prefs, bytes));
    EXPECT_EQ(prefs.GetImageCorrection()->GetStoredVersion(), 120);
    EXPECT_TRUE(*prefs.GetImageDescription() == CImageDescription());
    EXPECT_EQ(prefs.GetPowerOff(), 0);
    EXPECT_EQ(prefs.GetCameraType(), 99);
    EXPECT_EQ(prefs.GetWindowState(0).m_right, 805); // read before the correction
}

TEST(PreferencesKeyed, WritesEveryKeyInOrderAndReadsItBack) {
    CPreferences prefs;
    prefs.SetFlashDelay(7);
    prefs.SetCurrentSetup("Sl\xC3\xA9", true);
    prefs.SetDrumPos(5, 55);
    prefs.SetUseLensCorrection(false);
    prefs.SetCropMaskColor(1, 1, 2, 3);
    prefs.AddNeutralization(CNeutralization(5000, 10, "Day"));
    prefs.GetSetupMenu(true)->SetList("Cam", {"a", "b"});
    const std::string text = EncodeXml(prefs);

    std::string written;
    {
        std::vector<std::string> order;
        std::regex topKey("\\n    <key>([A-Za-z]+)</key>");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), topKey); it != std::sregex_iterator();
             ++it)
            order.push_back((*it)[1]);
        std::vector<std::string> expected;
        for (std::string_view key : kPreferencesKeyOrder)
            if (key != kPreferencesScannerSetupMenuKey) // empty menus are not written
                expected.emplace_back(key);
        EXPECT_EQ(order, expected);
    }

    CPreferences copy;
    PreferencesDecodeXml(copy, text);
    EXPECT_EQ(copy.GetStoredVersion(), 37);
    EXPECT_EQ(copy.GetFlashDelay(), 7);
    EXPECT_EQ(copy.GetCurrentSetupW(), u"Sl\u00E9");
    EXPECT_EQ(copy.GetDrumPos(5), 55);
    EXPECT_FALSE(copy.GetUseLensCorrection());
    EXPECT_EQ(copy.GetCropMaskColor().m_green, 2);
    EXPECT_EQ(copy.GetWindowState(0).m_right, 805);
    ASSERT_EQ(copy.GetNeutralizationCount(), 1);
    EXPECT_EQ(copy.GetNeutralization(0)->GetTemperature(), 5000);
    ASSERT_NE(copy.GetSetupMenu(true)->FindList("Cam"), nullptr);
    EXPECT_EQ(copy.GetDefaultOutProfile(3).GetName(), ".dfG:");
}

TEST(PreferencesKeyed, AbsentKeysReadAsTheRulesSay) {
    CPreferences prefs;
    const std::string text = EncodeXml(prefs);
    CPreferences copy;
    // Read without a presence test: absent means 0, not the default.
    PreferencesDecodeXml(copy, WithoutKey(WithoutKey(text, "FlashDelay"), "LastRecent"));
    EXPECT_EQ(copy.GetFlashDelay(), 0);
    EXPECT_EQ(copy.GetLastRecent(), 0);
    // Read only when present: the default stays.
    PreferencesDecodeXml(copy, WithoutKey(WithoutKey(text, "CaptureISO"), "JPEGQuality"));
    EXPECT_EQ(copy.GetCaptureISO(), 50);
    EXPECT_EQ(copy.GetJPEGQuality(), -1);
}

TEST(PreferencesKeyed, TheCCDImprintSwitchSurvivesTheKeyedFile) {
    CPreferences prefs;
    prefs.SetScannerOption(0);
    CPreferences copy;
    PreferencesDecodeXml(copy, EncodeXml(prefs));
    EXPECT_EQ(copy.GetScannerOption(), 0);
    // A file written before the key existed gives the default: on.
    const std::string older = WithoutKey(EncodeXml(prefs), "ScannerOption");
    CPreferences fresh;
    PreferencesDecodeXml(fresh, older);
    EXPECT_EQ(fresh.GetScannerOption(), 1);
}

TEST(PreferencesKeyed, GradationLinesAreFourOrTen) {
    CPreferences prefs;
    const std::string text = EncodeXml(prefs);
    for (auto [stored, expected] : {std::pair{7, 4}, {10, 10}, {0, 4}, {-4, 4}}) {
        CPreferences copy;
        PreferencesDecodeXml(copy,
                  ReplaceValue(text, "GradationLines", "<integer>" + std::to_string(stored) + "</integer>"));
        EXPECT_EQ(copy.GetGradationLines(), expected) << stored;
    }
}

TEST(PreferencesKeyed, LongTextsAreBoundedToTheirFields) {
    CPreferences prefs;
    const std::string text = EncodeXml(prefs);
    const std::string longText = std::string(254, 'b') + "\xC3\xA9" + std::string(100, 'c');
    CPreferences copy;
    PreferencesDecodeXml(copy, ReplaceValue(ReplaceValue(text, "Byline", "<string>" + longText + "</string>"),
                                 "IconFileName", "<string>" + std::string(400, 'i') + "</string>"));
    EXPECT_EQ(std::string(copy.GetByline()), std::string(254, 'b'));
    EXPECT_EQ(std::string(copy.GetIconFileName()), std::string(255, 'i'));
}

TEST(PreferencesKeyed, ADecodedTextClearsTheRestOfItsField) {
    CPreferences prefs;
    prefs.SetByline("by");
    prefs.SetCopyright("");
    const std::string text = EncodeXml(prefs);
    CPreferences copy;
    copy.SetByline(std::string(200, 'x'));
    copy.SetCopyright(std::string(90, 'y'));
    PreferencesDecodeXml(copy, text);
    const std::string byline(copy.GetByline(), CPreferences::kTextFieldSize);
    const std::string copyright(copy.GetCopyright(), CPreferences::kTextFieldSize);
    EXPECT_EQ(byline, "by" + std::string(CPreferences::kTextFieldSize - 2, '\0'));
    EXPECT_EQ(copyright, std::string(CPreferences::kTextFieldSize, '\0'));
}

TEST(PreferencesKeyed, NeutralizationsStoredByGainsGetATemperature) {
    CPreferences prefs;
    prefs.AddNeutralization(CNeutralization(1.4858, 1.0, 1.2108, "Sun", false));
    prefs.AddNeutralization(CNeutralization(6500, -20, "Kept"));
    CPreferences copy;
    PreferencesDecodeXml(copy, EncodeXml(prefs));
    ASSERT_EQ(copy.GetNeutralizationCount(), 2);
    const CNeutralization* sun = copy.GetNeutralization(0);
    // The temperature and tint of the gains through the identity conversion, on the grid.
    const double gains[3] = {1.4858, 1.0, 1.2108};
    std::int32_t kelvin = 0;
    double duv = 0.0;
    CColorTempConversion().GainsToColorTemp(gains, true, &kelvin, &duv);
    EXPECT_NE(kelvin, 0);
    EXPECT_EQ(sun->GetTemperature(), kelvin);
    EXPECT_EQ(sun->GetTint(), ConvertDuvToTint(duv));
    EXPECT_TRUE(sun->IsNormalized());
    EXPECT_DOUBLE_EQ(sun->GetGains()[0], 1.4858);
    EXPECT_EQ(sun->GetName(), "Sun");
    EXPECT_EQ(copy.GetNeutralization(1)->GetTemperature(), 6500);
    EXPECT_EQ(copy.GetNeutralization(1)->GetTint(), -20);
}

TEST(PreferencesKeyed, OldScanToFileKeysMoveIntoTheLiveRecord) {
    CPreferences prefs;
    prefs.SetAutoFrame(false);
    std::string text = WithoutKey(EncodeXml(prefs), "ScanRuvoLivePreferences");
    const std::string legacy =
        "<key>CustomSetups</key>\n<array>\n<string>A</string>\n<string>B</string>\n<string>C</string>\n"
        "<string>D</string>\n</array>\n"
        "<key>CustomSetupIsUserDefined</key>\n<array>\n<true/>\n<false/>\n<true/>\n<false/>\n</array>\n"
        "<key>RuvoOutputPPI</key>\n<integer>600</integer>\n"
        "<key>RuvoBleed</key>\n<integer>65537</integer>\n"
        "<key>UseCurrentSetupForRuvo</key>\n<integer>2</integer>\n";
    text = InsertBeforeKey(text, "ScanRuvoAutoPreferences", legacy);
    // The live record's own key holds an object; without it the old keys are read.
    ASSERT_EQ(text.find("<key>ScanRuvoLivePreferences</key>"), std::string::npos);

    CPreferences copy;
    PreferencesDecodeXml(copy, text);
    std::string current;
    bool userDefined = false;
    copy.GetCurrentSetup(current, userDefined);
    EXPECT_EQ(current, "A");
    EXPECT_TRUE(userDefined);
    const CScanRuvoPreferences* live = copy.GetLiveScanRuvoPreferences();
    std::string name;
    bool flag = false;
    live->GetCustomSetup(0, name, flag);
    EXPECT_EQ(name, "B");
    EXPECT_FALSE(flag);
    live->GetCustomSetup(2, name, flag);
    EXPECT_EQ(name, "D");
    EXPECT_EQ(live->GetOutputPPI(), 600);
    EXPECT_EQ(live->GetMaxSize(), 1000); // absent: default kept
    EXPECT_EQ(live->GetBleed(), 1);      // 16 bits kept
    EXPECT_TRUE(live->GetUseCurrentSetup(1));
    EXPECT_FALSE(live->GetFrameRecognition()); // from the record's auto frame
}

TEST(PreferencesKeyed, ShortOrMissingOldSetupListsLoseNoSetup) {
    CPreferences prefs;
    prefs.SetCurrentSetup("Own", true);
    const std::string base = WithoutKey(EncodeXml(prefs), "ScanRuvoLivePreferences");

    // Two names: the current setup and custom setup 0; custom setups 1 and 2 are empty,
    // whatever the decoded record held before.
    CPreferences copy;
    copy.GetLiveScanRuvoPreferences()->SetCustomSetup(1, std::string("Stale"), true);
    PreferencesDecodeXml(copy, InsertBeforeKey(base, "ScanRuvoAutoPreferences",
                                    "<key>CustomSetups</key>\n<array>\n<string>A</string>\n"
                                    "<string>B</string>\n</array>\n"
                                    "<key>CustomSetupIsUserDefined</key>\n<array>\n<false/>\n<true/>\n"
                                    "<true/>\n<true/>\n</array>\n"));
    std::string name;
    bool flag = false;
    copy.GetCurrentSetup(name, flag);
    EXPECT_EQ(name, "A");
    EXPECT_FALSE(flag);
    copy.GetLiveScanRuvoPreferences()->GetCustomSetup(0, name, flag);
    EXPECT_EQ(name, "B");
    EXPECT_TRUE(flag);
    copy.GetLiveScanRuvoPreferences()->GetCustomSetup(1, name, flag);
    EXPECT_EQ(name, "");
    EXPECT_FALSE(flag); // a flag without a name is not taken

    // No list at all: the file's own "CurrentSetup" stays.
    CPreferences plain;
    PreferencesDecodeXml(plain, base);
    plain.GetCurrentSetup(name, flag);
    EXPECT_EQ(name, "Own");
    EXPECT_TRUE(flag);
}

TEST(PreferencesKeyed, WrittenFileLoadsWithPythonPlistlib) {
    if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp ? tmp : "/tmp") + "/prefsXXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/Pref.xml";
    {
        CPreferences prefs;
        prefs.SetCurrentSetup("Dia", false);
        prefs.AddNeutralization(CNeutralization(5000, 0, "Day"));
        CKeyCoderPC coder(path, false);
        prefs.Encode(&coder);
    }
    const std::string script =
        "import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "assert d['streamableVersion']==37\n"
        "assert d['FlashDelay']==5\n"
        "assert d['CurrentSetup']=='Dia'\n"
        "assert len(d['WindowStates'])==23 and d['WindowStates'][0]['Right']==805\n"
        "assert d['WindowStates'][0]['Open'] is True\n"
        "assert len(d['OpticPos'])==20\n"
        "assert [p['Name'] for p in d['DefaultOutProfiles']]==['.dfR:','.dfC:','.dfG:']\n";
    const std::string scriptPath = folder + "/check.py";
    std::ofstream(scriptPath) << script;
    EXPECT_EQ(std::system(("python3 " + scriptPath + " " + path).c_str()), 0);
    std::remove(scriptPath.c_str());
    std::remove(path.c_str());
}
