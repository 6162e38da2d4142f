// Damaged key documents: documents nested too deep to walk, documents that do not parse,
// and two-call array reads whose counting call was never followed by its filling call.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/KeyCoderPC.h"
#include "core/MessageBox.h"
#include "core/StreamDirectMemory.h"
#include "core/Streamable.h"
#include "platform/StringConversions.h"
#include "core/StringListArray.h"

namespace {

namespace fs = std::filesystem;

std::unique_ptr<CKeyCoderPC> CoderOver(std::string& text) {
    CStreamDirectMemory stream(text.data(), static_cast<int>(text.size()));
    return std::make_unique<CKeyCoderPC>(&stream, static_cast<int>(text.size()));
}

std::string Plist(const std::string& body) {
    return "<plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

std::string Repeat(const std::string& text, int count) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// A record that reads its "Gain" array only when it holds three values, as the colour
// presets do: its counting call is then not followed by a filling call.
class CGains : public CStreamable {
public:
    int Decode(CKeyCoder* coder) override {
        unsigned count = 0;
        coder->ReadDoubleArray("Gain", nullptr, &count);
        if (count == 3)
            coder->ReadDoubleArray("Gain", gains.data(), &count);
        return 0;
    }
    std::vector<double> gains = std::vector<double>(3, 0.0);
};

} // namespace

TEST(KeyCoderPCDamage, DeeplyNestedDocumentsAreDamagedNotACrash) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"60,000 unclosed elements", Repeat("<a>", 60000)},
        {"50,000 nested dictionaries, well-formed",
         Plist(Repeat("<key>k</key><dict>", 50000) + Repeat("</dict>", 50000) +
               "<key>After</key><integer>7</integer>")},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        auto coder = CoderOver(text);
        EXPECT_FALSE(coder->IsReadOnly()) << c.what;
        EXPECT_EQ(coder->ReadLong("After"), 0) << c.what;
        EXPECT_TRUE(coder->GetDocumentText().empty()) << c.what;
        EXPECT_TRUE(coder->GetKeys().empty()) << c.what;
    }
}

TEST(KeyCoderPCDamage, DeepFileIsReportedAsAFailedLoad) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path path =
        fs::path(tmp != nullptr ? tmp : "/tmp") / ("deep-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(path, std::ios::binary)
        << Plist(Repeat("<key>k</key><dict>", 50000) + Repeat("</dict>", 50000));
    GetHeadlessMessageBoxPresenter().TakeShown();
    {
        CKeyCoderPC reader(path.string(), true);
        EXPECT_EQ(reader.ReadLong("k"), 0);
    }
    std::vector<std::string> texts;
    for (const auto& request : GetHeadlessMessageBoxPresenter().TakeShown())
        texts.push_back(WideToUtf8String(request.m_text));
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Loading XML file m_sXMLFilePath:" + path.string() + " failed!"}));
    fs::remove(path);
}

TEST(KeyCoderPCDamage, NestingFarBeyondTheProgramsOwnStillReads) {
    // 120 nested dictionaries, each holding a value: far deeper than any record the
    // program writes, and read down to the innermost level.
    std::string body;
    for (int i = 0; i < 120; ++i)
        body += "<key>V</key><integer>" + std::to_string(i) + "</integer><key>In</key><dict>";
    body += "<key>V</key><integer>120</integer>" + Repeat("</dict>", 120);
    std::string text = Plist(body);
    auto coder = CoderOver(text);
    ASSERT_TRUE(coder->IsReadOnly());

    long deepest = -1;
    std::unique_ptr<CKeyCoderPC> level(coder->CreateSubCoder("In"));
    for (int i = 1; level && i <= 120; ++i) {
        deepest = level->ReadLong("V");
        level.reset(level->CreateSubCoder("In"));
    }
    EXPECT_EQ(deepest, 120);
    EXPECT_NE(coder->GetDocumentText().find("<integer>120</integer>"), std::string::npos);
}

TEST(KeyCoderPCDamage, TruncatedDocumentReadsNothing) {
    // The first entries of a document cut short are not taken: a damaged document is
    // read as none, so that the caller falls back as for a missing one.
    std::string full = Plist("<key>A</key><integer>1</integer><key>B</key><integer>2</integer>");
    std::string text = full.substr(0, full.find("<key>B</key>") + 8);
    auto coder = CoderOver(text);
    EXPECT_FALSE(coder->IsReadOnly());
    EXPECT_EQ(coder->ReadLong("A"), 0);
    EXPECT_FALSE(coder->HasKey("A"));
}

TEST(KeyCoderPCDamage, UnfilledCountOfAnArrayNeverFeedsAnotherObject) {
    // Two presets, the first with two gains (counted, never filled), the second with three.
    std::string text =
        Plist("<key>Presets</key><array>"
              "<dict><key>Gain</key><array><real>9</real><real>9</real></array></dict>"
              "<dict><key>Gain</key><array><real>2</real><real>1</real><real>3</real></array></dict>"
              "</array>");
    auto coder = CoderOver(text);
    CGains first;
    CGains second;
    CStreamable* presets[] = {&first, &second};
    unsigned count = 2;
    coder->ReadObjectList("Presets", presets, &count);
    EXPECT_EQ(first.gains, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(second.gains, (std::vector<double>{2, 1, 3}));

    // Two named-list objects: the first has an empty "Keylist", the second keeps its list.
    std::string menus = Plist("<key>Camera</key><dict><key>Keylist</key><array/></dict>"
                              "<key>Scanner</key><dict><key>Films</key><array><string>Slide</string>"
                              "<string>Negative</string></array>"
                              "<key>Keylist</key><array><string>Films</string></array></dict>");
    auto menuCoder = CoderOver(menus);
    CStringListArray camera;
    CStringListArray scanner;
    menuCoder->ReadObject("Camera", &camera);
    menuCoder->ReadObject("Scanner", &scanner);
    EXPECT_EQ(camera.GetCount(), 0);
    ASSERT_NE(scanner.FindList("Films"), nullptr);
    EXPECT_EQ(*scanner.FindList("Films"), (CStringListArray::List{"Slide", "Negative"}));
}
