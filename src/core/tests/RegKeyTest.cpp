// The registry wrapper: typed values over the key store, the placement value, recursive
// deletion and the walk. Each test has its own configuration folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/RegKey.h"

namespace reg_key_test {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class RegKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/regkey-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadConfig = old != nullptr;
        m_oldConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
    }
    void TearDown() override {
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(m_root);
    }
    std::string Store() const { return m_root + "/Vantrel/Registry.xml"; }
    bool WriteRaw(const std::string& path, const std::string& name, std::vector<std::uint8_t> bytes,
                  std::uint32_t type) {
        CRegValue value;
        value.Assign(std::move(bytes), type);
        return m_key.WriteValue(path, name, value);
    }

    std::string m_root;
    bool m_hadConfig = false;
    std::string m_oldConfig;
    CRegKey m_key;
};

TEST_F(RegKeyTest, MainWinPosIsReadOnlyAsFortyFourBinaryBytes) {
    std::vector<std::uint8_t> placement(44);
    for (std::size_t i = 0; i < placement.size(); ++i)
        placement[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_TRUE(m_key.WriteMainWindowPlacement(placement.data()));
    std::vector<std::uint8_t> read(44, 0xEE);
    ASSERT_TRUE(m_key.ReadMainWindowPlacement(read.data(), read.size()));
    EXPECT_EQ(read, placement);

    struct {
        std::size_t size;
        std::uint32_t type;
    } const ignored[] = {{43, kRegBinary}, {45, kRegBinary}, {44, kRegNone}, {44, kRegDword}};
    for (const auto& c : ignored) {
        ASSERT_TRUE(WriteRaw(kMakerRegistryKey, kMainWinPosValue, std::vector<std::uint8_t>(c.size, 7), c.type));
        std::vector<std::uint8_t> buffer(44, 0xEE);
        EXPECT_FALSE(m_key.ReadMainWindowPlacement(buffer.data(), buffer.size())) << c.size << " " << c.type;
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(44, 0xEE)) << "buffer left alone";
    }
}

TEST_F(RegKeyTest, ValueBuffersKeepTheRegistryForms) {
    CRegValue multi;
    multi.SetMultiString({});
    EXPECT_EQ(std::vector<std::uint8_t>(multi.GetData(), multi.GetData() + multi.GetSize()),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));
    multi.SetMultiString({u"ab", u"c"});
    EXPECT_EQ(std::vector<std::uint8_t>(multi.GetData(), multi.GetData() + multi.GetSize()),
              (std::vector<std::uint8_t>{'a', 0, 'b', 0, 0, 0, 'c', 0, 0, 0, 0, 0}));

    CRegValue binary;
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    binary.SetBinary(bytes, sizeof bytes);
    std::uint8_t out[5] = {9, 9, 9, 9, 9};
    EXPECT_FALSE(binary.GetBinary(out, 3));
    EXPECT_FALSE(binary.GetBinary(out, 5));
    EXPECT_EQ(out[0], 9);
    EXPECT_TRUE(binary.GetBinary(out, 4));
    EXPECT_EQ(out[3], 4);

    // A getter of another type leaves its output alone.
    std::uint32_t number = 77;
    EXPECT_FALSE(binary.GetDWORD(number));
    EXPECT_EQ(number, 77u);
    std::u16string text = u"keep";
    EXPECT_FALSE(binary.GetString(text));
    EXPECT_EQ(text, u"keep");

    // Big-endian DWORDs come back in the machine's order.
    CRegValue big;
    big.Assign({0x12, 0x34, 0x56, 0x78}, kRegDwordBigEndian);
    ASSERT_TRUE(big.GetDWORD(number));
    EXPECT_EQ(number, 0x12345678u);
    big.Assign({0x12, 0x34, 0x56, 0x78}, kRegDword);
    ASSERT_TRUE(big.GetDWORD(number));
    EXPECT_EQ(number, 0x78563412u);
}

TEST_F(RegKeyTest, TypedValuesRoundTripThroughTheStore) {
    ASSERT_TRUE(m_key.WriteString("Soft\\Texts", "", u"Grüße \u6F22"));
    std::u16string text;
    ASSERT_TRUE(m_key.ReadDefaultString("Soft\\Texts", text));
    EXPECT_EQ(text, u"Grüße \u6F22");
    CRegValue stored;
    ASSERT_TRUE(m_key.ReadValue("Soft\\Texts", "", stored));
    EXPECT_EQ(stored.GetType(), kRegSz);
    EXPECT_EQ(stored.GetSize(), 16u) << "seven characters and the terminator, in bytes";

    ASSERT_TRUE(m_key.WriteDWORD("Soft", "Count", 0xA1B2C3D4));
    std::uint32_t number = 0;
    ASSERT_TRUE(m_key.ReadDWORD("Soft", "Count", number));
    EXPECT_EQ(number, 0xA1B2C3D4u);

    std::vector<std::u16string> texts{u"one", u"two"};
    ASSERT_TRUE(m_key.WriteMultiString("Soft", "List", texts));
    std::vector<std::u16string> read{u"old"};
    ASSERT_TRUE(m_key.ReadMultiString("Soft", "List", read));
    EXPECT_EQ(read, texts);

    // A value of the wrong type reads as missing.
    EXPECT_FALSE(m_key.ReadDefaultString("Soft", text));
    EXPECT_FALSE(m_key.ReadDWORD("Soft", "List", number));
    EXPECT_FALSE(m_key.ReadMultiString("Soft", "Count", read));

    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        const std::string command = "xmllint --noout '" + Store() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
}

TEST_F(RegKeyTest, ADamagedStoreReadsAsMissingAndIsNotRewritten) {
    ASSERT_TRUE(m_key.WriteDWORD("Soft", "Count", 1));
    for (const std::string& damage : {std::string("<registry><key name=\"Soft\">"),
                                     std::string("<registry><key name=\"Soft\"><value name=\"Count\" "
                                                 "type=\"REG_DWORD\">zz</value></key></registry>"),
                                     std::string("<registry><key name=\"Soft\"><value name=\"Count\" "
                                                 "type=\"REG_WHATEVER\">00</value></key></registry>")}) {
        { std::ofstream(Store(), std::ios::binary) << damage; }
        std::uint32_t number = 5;
        EXPECT_FALSE(m_key.ReadDWORD("Soft", "Count", number));
        EXPECT_EQ(number, 5u);
        std::vector<std::uint8_t> buffer(44);
        EXPECT_FALSE(m_key.ReadMainWindowPlacement(buffer.data(), buffer.size()));
        EXPECT_EQ(ReadFile(Store()), damage);
    }
}

class CRefusingKey : public CRegKey {
public:
    std::string m_refused;
    std::vector<std::string> m_deleted;

protected:
    bool DeleteSingleKey(const std::string& path) override {
        if (path == m_refused)
            return false;
        m_deleted.push_back(path);
        return CRegKey::DeleteSingleKey(path);
    }
};

TEST_F(RegKeyTest, DeleteRemovesNestedKeysBottomUpAndStopsAtOneThatCannotGo) {
    for (const char* path : {"A\\B\\C", "A\\D", "Z"})
        ASSERT_TRUE(m_key.WriteDWORD(path, "v", 1));
    std::uint32_t keys = 9, values = 9;
    EXPECT_TRUE(m_key.HasChildren("A", &keys, &values));
    EXPECT_EQ(keys, 2u);
    EXPECT_EQ(values, 0u);

    CRefusingKey refusing;
    refusing.m_refused = "A\\D";
    EXPECT_FALSE(refusing.Delete("A"));
    EXPECT_EQ(refusing.m_deleted, (std::vector<std::string>{"A\\B\\C", "A\\B"}));
    EXPECT_FALSE(RegistryKeyExists(eRegistryCurrentUser, "A\\B"));
    EXPECT_TRUE(RegistryKeyExists(eRegistryCurrentUser, "A\\D"));

    EXPECT_TRUE(m_key.Delete("A"));
    EXPECT_FALSE(RegistryKeyExists(eRegistryCurrentUser, "A"));
    EXPECT_TRUE(RegistryKeyExists(eRegistryCurrentUser, "Z"));
    EXPECT_FALSE(m_key.Delete("A"));
    EXPECT_TRUE(m_key.Delete("Z", "v"));
    EXPECT_FALSE(m_key.HasChildren("Z", &keys, &values));
    EXPECT_EQ(values, 0u);
}

class CRecordingWalk : public CRegKey {
public:
    std::vector<std::string> m_seen;
    std::string m_stopAt;
    bool OnValue(const std::string& keyPath, const std::string& name, const CRegValue&, int depth) override {
        m_seen.push_back("v " + keyPath + "/" + name + " " + std::to_string(depth));
        return true;
    }
    bool OnKey(const std::string& name, int depth) override {
        m_seen.push_back("k " + name + " " + std::to_string(depth));
        return name != m_stopAt;
    }
};

TEST_F(RegKeyTest, WalkReportsValuesAndKeysWithTheirDepth) {
    ASSERT_TRUE(m_key.WriteDWORD("W", "a", 1));
    ASSERT_TRUE(m_key.WriteDWORD("W\\X", "b", 2));
    ASSERT_TRUE(m_key.WriteDWORD("W\\Y", "c", 3));
    CRecordingWalk walk;
    EXPECT_TRUE(walk.Walk("W", 3));
    EXPECT_EQ(walk.m_seen, (std::vector<std::string>{"v W/a 0", "k X 0", "v W\\X/b 1", "k Y 0", "v W\\Y/c 1"}));
    CRecordingWalk stopping;
    stopping.m_stopAt = "X";
    EXPECT_FALSE(stopping.Walk("W", 2));
    EXPECT_EQ(stopping.m_seen, (std::vector<std::string>{"k X 0"}));
    EXPECT_FALSE(CRegKey().Walk("W", 1)) << "the base callbacks stop the walk";
    EXPECT_FALSE(m_key.Connect("other", eRegistryLocalMachine));
    EXPECT_EQ(m_key.GetRoot(), eRegistryCurrentUser);
}

} // namespace reg_key_test
