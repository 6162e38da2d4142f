// The map file analyser: address checks, the lookup of function, object and line in a
// handwritten linker map, and the failures of damaged maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "ui/kit/LinkerMapReader.h"
#include "ui/kit/MapFileAnalyser.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace map_file_analyser_test {

const char* const kHeader = " Vantrel\n\n Timestamp is 3f0a1b2c\n\n Preferred load address is 10000000\n\n"
                            " Start         Length     Name                   Class\n"
                            " 0001:00000000 00001000H .text                   CODE\n\n"
                            "  Address         Publics by Value              Rva+Base     Lib:Object\n\n";
const char* const kPublics = " 0001:00000000       ?ALPHA@@YAXXZ              10001000 f   alpha.obj\n"
                             " 0001:00000100       ?BETA@@YAXXZ               10001100 f   beta.obj\n"
                             " 0001:00000200       ?GAMMA@@YAXXZ              10001200 f   gamma.obj\n"
                             "\n entry point at        0001:00000000\n\n";
const char* const kAlphaBlock = "Line numbers for .\\Release\\alpha.obj(C:\\src\\alpha.cpp) segment .text\n\n"
                                "     3 0001:00000000     4 0001:00000010\n\n";
const char* const kBetaBlock = "Line numbers for .\\Release\\beta.obj(C:\\src\\beta.cpp) segment .text\n\n"
                               "    12 0001:00000100    13 0001:00000110    14 0001:00000120\n"
                               "    20 0001:00000140    21 0001:00000150\n\n";

std::string FullMap() { return std::string(kHeader) + kPublics + kAlphaBlock + kBetaBlock; }

bool Lookup(const std::string& map, std::uint32_t target, SMapLookup& found) {
    std::istringstream in(map);
    return ParseLinkerMap(in, target, found);
}

TEST(LinkerMapReader, AddressesResolveToFunctionObjectAndLine) {
    const struct {
        std::uint32_t target;
        bool found;
        const char* object;
        const char* function;
        const char* line;
    } cases[] = {
        {0x10001108, true, "BETA.OBJ", "?BETA@@YAXXZ", "12 - 13"},
        {0x10001110, true, "BETA.OBJ", "?BETA@@YAXXZ", "13"},
        {0x10001100, true, "BETA.OBJ", "?BETA@@YAXXZ", "12"}, // exactly at the symbol
        {0x10001148, true, "BETA.OBJ", "?BETA@@YAXXZ", "20 - 21"},
        // Between the last entry of one line and the first of the next: no result.
        {0x10001130, false, "BETA.OBJ", "?BETA@@YAXXZ", ""},
        // An entry at offset 0 never opens a pair: the line is not found.
        {0x10001008, false, "ALPHA.OBJ", "?ALPHA@@YAXXZ", ""},
    };
    for (const auto& c : cases) {
        SMapLookup found;
        EXPECT_EQ(Lookup(FullMap(), c.target, found), c.found) << std::hex << c.target;
        EXPECT_EQ(found.m_object, c.object) << std::hex << c.target;
        EXPECT_EQ(found.m_function, c.function) << std::hex << c.target;
        EXPECT_EQ(found.m_line, c.line) << std::hex << c.target;
    }
    // Below the load address the offset is the address - 0x1000.
    const std::string low = std::string(" Preferred load address is 20000000\n") +
                            "  Address         Publics by Value              Rva+Base     Lib:Object\n" +
                            " 0001:00000100       ?LOW@@YAXXZ                00001100 f   low.obj\n" +
                            " 0001:00000200       ?HIGH@@YAXXZ               00001200 f   high.obj\n" +
                            "Line numbers for .\\low.obj(low.cpp) segment .text\n" +
                            "     7 0001:00000100     8 0001:00000110\n";
    SMapLookup found;
    EXPECT_TRUE(Lookup(low, 0x1110, found));
    EXPECT_EQ(found.m_function, "?LOW@@YAXXZ");
    EXPECT_EQ(found.m_line, "8");
}

TEST(LinkerMapReader, DamagedMapsFailWithoutReadingOutOfRange) {
    const std::string withoutBeta = std::string(kHeader) + kPublics + kAlphaBlock;
    std::string badHex = FullMap();
    badHex.replace(badHex.find("10001100"), 8, "1000G100");
    std::string badEntry = FullMap();
    badEntry.replace(badEntry.find("0001:00000110"), 13, "0001:0000011Z");
    std::string shortSymbol = std::string(kHeader) + " 0001:0000 ?A 1\n" + kBetaBlock;
    std::string longLine = std::string(kHeader) + std::string(200000, 'x') + "\n" + kPublics + kBetaBlock;
    std::string manyLines = std::string(kHeader);
    for (int i = 0; i < kMaxMapLines; ++i)
        manyLines += "x\n";
    manyLines += std::string(kPublics) + kBetaBlock;
    const struct {
        const char* what;
        std::string map;
    } cases[] = {
        {"no block of the object", withoutBeta},
        {"bad symbol address", badHex},
        {"bad entry offset", badEntry},
        {"short symbol line", shortSymbol},
        {"block before the bounds", std::string(kHeader) + kBetaBlock + kPublics},
        {"no load address", std::string(kPublics) + kBetaBlock},
        {"too many lines", manyLines},
        {"empty", ""},
        {"a line of 200000 characters among the symbols", longLine},
    };
    for (const auto& c : cases) {
        SMapLookup found;
        EXPECT_FALSE(Lookup(c.map, 0x10001108, found)) << c.what;
        EXPECT_TRUE(found.m_line.empty()) << c.what;
    }
}

TEST(MapFileAnalyser, HexStringToIntReadsAsTheStreamExtractionDoes) {
    const struct {
        const char* text;
        std::uint32_t value;
    } read[] = {{"1A", 26}, {"  ff", 255}, {"  1aF  ", 0x1AF}, {"0x1f", 31}, {"0X1F", 31}, {"-1", 0xFFFFFFFFu}};
    for (const auto& c : read)
        EXPECT_EQ(HexStringToInt(c.text), c.value) << c.text;
    for (const char* text : {"12 3", "", "12G", "xyz", "100000000", "0x"})
        EXPECT_THROW(HexStringToInt(text), std::invalid_argument) << text;
}

TEST(LinkerMapReader, AddressTextsAreCheckedAndNormalised) {
    const struct {
        const char* typed;
        bool hex;
        bool valid;
        const char* kept;
    } cases[] = {
        {"0X0000ABC", true, true, "ABC"}, {"0XX00ABC", true, true, "ABC"}, {"123456789", true, false, ""},
        {"12345678", true, true, "12345678"}, {"12G", true, false, ""},   {"", true, false, ""},
        {"12A", false, false, ""},        {"4096", false, true, "4096"},  {"12345678901", false, false, ""},
    };
    for (const auto& c : cases) {
        std::string text = c.typed;
        EXPECT_EQ(NormalizeMapAddress(text, c.hex), c.valid) << c.typed;
        if (c.valid) {
            EXPECT_EQ(text, c.kept) << c.typed;
        }
    }
    EXPECT_EQ(MapAddressValue("4096", false), 0x1000u);
    EXPECT_EQ(MapAddressValue("9999999999", false), 2147483647u);
}

class MapFileAnalyserDialog : public testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxPresenter(&m_presenter);
        m_path = std::filesystem::temp_directory_path() / ("vantrel-map-" + std::to_string(::getpid()) + ".map");
        std::ofstream(m_path) << FullMap();
    }
    void TearDown() override {
        SetMessageBoxPresenter(nullptr);
        std::filesystem::remove(m_path);
    }
    std::string Field(int id) { return m_dialog.Edit(id)->text().toStdString(); }
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : m_presenter.TakeShown())
            texts.push_back(WideToUtf8String(box.m_text));
        return texts;
    }

    CHeadlessMessageBoxPresenter m_presenter;
    std::filesystem::path m_path;
    CMapFileAnaLyser m_dialog;
};

TEST_F(MapFileAnalyserDialog, AnalyseFillsTheResultsOrSaysWhatWentWrong) {
    EXPECT_EQ(Field(CMapFileAnaLyser::kLoadAddressEdit), "0x400000");
    EXPECT_TRUE(m_dialog.GetHexModeBox()->isChecked());
    m_dialog.Edit(CMapFileAnaLyser::kMapPathEdit)->setText(QString::fromStdString(m_path.string()));
    m_dialog.Edit(CMapFileAnaLyser::kAddressEdit)->setText(QStringLiteral("0x10001108"));
    m_dialog.Analyse();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Field(CMapFileAnaLyser::kObjectEdit), "BETA.OBJ");
    EXPECT_EQ(Field(CMapFileAnaLyser::kFunctionEdit), "?BETA@@YAXXZ");
    EXPECT_EQ(Field(CMapFileAnaLyser::kLineEdit), "12 - 13");
    EXPECT_EQ(Field(CMapFileAnaLyser::kAddressEdit), "10001108");

    m_dialog.Edit(CMapFileAnaLyser::kAddressEdit)->setText(QStringLiteral("123456789"));
    m_dialog.Analyse();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Invalid hex address"}));
    EXPECT_EQ(Field(CMapFileAnaLyser::kAddressEdit), "");

    m_dialog.GetHexModeBox()->setChecked(false);
    m_dialog.Edit(CMapFileAnaLyser::kAddressEdit)->setText(QStringLiteral("12A"));
    m_dialog.Analyse();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Invalid hex address"}));

    // The map without beta.obj's block.
    m_dialog.GetHexModeBox()->setChecked(true);
    std::ofstream(m_path) << std::string(kHeader) + kPublics + kAlphaBlock;
    m_dialog.Edit(CMapFileAnaLyser::kAddressEdit)->setText(QStringLiteral("10001108"));
    m_dialog.Analyse();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Parsing mapfile failed!"}));
    for (int id : {CMapFileAnaLyser::kObjectEdit, CMapFileAnaLyser::kFunctionEdit, CMapFileAnaLyser::kLineEdit})
        EXPECT_EQ(Field(id), "") << id;

    // A damaged map: the caught error is reported first, then the parse failure; a bad
    // hexadecimal number is the reader's unknown error, a short symbol line a standard one.
    std::string badHex = FullMap();
    badHex.replace(badHex.find("10001100"), 8, "1000G100");
    const struct {
        std::string map;
        const char* report;
    } damaged[] = {
        {badHex, "Failure: caught an unknown exception. in File:"},
        {std::string(kHeader) + " 0001:0000 ?A 1\n" + kBetaBlock, "Exception thrown:"},
    };
    for (const auto& d : damaged) {
        std::ofstream(m_path) << d.map;
        m_dialog.Edit(CMapFileAnaLyser::kAddressEdit)->setText(QStringLiteral("10001108"));
        m_dialog.Analyse();
        const std::vector<std::string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 2u) << d.report;
        EXPECT_EQ(boxes[0].rfind(d.report, 0), 0u) << boxes[0];
        EXPECT_EQ(boxes[1], "Parsing mapfile failed!");
        EXPECT_EQ(Field(CMapFileAnaLyser::kFunctionEdit), "") << d.report;
    }

    m_dialog.Clear();
    EXPECT_EQ(Field(CMapFileAnaLyser::kAddressEdit), "");
    EXPECT_EQ(Field(CMapFileAnaLyser::kMapPathEdit), "");
}

} // namespace map_file_analyser_test
