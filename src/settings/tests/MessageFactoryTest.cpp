#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/KeyCoderPC.h"
#include "core/StreamDirectMemory.h"
#include "platform/StringConversions.h"
#include "settings/KeyFileAccess.h"
#include "settings/MessageFactory.h"

namespace {

constexpr std::int16_t kLabels = 13;
constexpr std::int16_t kLocations = 14;

// A factory whose boxes are only recorded.
class CRecordingMessageFactory : public CMessageFactory {
public:
    int ShowError(const std::string& text) override {
        std::lock_guard lock(m_lock);
        m_errors.push_back(text);
        return 0;
    }
    bool AskYesNo(const std::string& text) override {
        m_questions.push_back(text);
        return true;
    }
    CProgress* CreateProgress() override { return nullptr; }

    std::vector<std::string> TakeErrors() {
        std::lock_guard lock(m_lock);
        return std::exchange(m_errors, {});
    }
    std::vector<std::string> m_questions;

private:
    std::mutex m_lock;
    std::vector<std::string> m_errors;
};

// A catalogue document: sections as (name, texts) under "Messages".
std::string MessageFactoryCatalogue(const std::vector<std::pair<std::string, std::vector<std::string>>>& sections) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                      "<key>Messages</key>\n<dict>\n";
    for (const auto& [name, texts] : sections) {
        xml += "<key>" + name + "</key>\n<array>\n";
        for (const std::string& text : texts)
            xml += text.empty() ? "<string/>\n" : "<string>" + text + "</string>\n";
        xml += "</array>\n";
    }
    return xml + "</dict>\n</dict>\n</plist>\n";
}

std::vector<std::string> Numbered(const std::string& prefix, int count) {
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i)
        texts.push_back(prefix + std::to_string(i));
    return texts;
}

std::unique_ptr<CKeyCoder> Parse(std::string xml) {
    CStreamDirectMemory stream(xml.data(), static_cast<int>(xml.size()));
    return ReadKeyDocument(&stream);
}

class MessageCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteAllGroups();
        SetMessageFactory(&m_factory);
    }
    void TearDown() override {
        SetMessageFactory(nullptr);
        DeleteAllGroups();
    }
    void Load(const std::string& xml) {
        std::unique_ptr<CKeyCoder> coder = Parse(xml);
        ASSERT_TRUE(coder);
        ASSERT_TRUE(coder->HasKey("Messages"));
        coder->ReadObject("Messages", &m_factory);
    }
    std::string Text(std::int16_t section, int number) {
        return WideToUtf8String(m_factory.GetMessageW(section, number));
    }

    CRecordingMessageFactory m_factory;
};

TEST_F(MessageCatalogueTest, ShorterCatalogueOverwritesOnlyItsOwnTextsAndKeepsTheEnglishRest) {
    Load(MessageFactoryCatalogue({{"Labels", Numbered("en", 10)}, {"Locations", {"Settings"}}}));
    std::vector<std::string> german = Numbered("de", 6);
    german[2].clear(); // an empty text stores nothing
    Load(MessageFactoryCatalogue({{"Labels", german}}));

    const std::vector<std::string> expected = {"de1", "de2", "en3", "de4", "de5",
                                               "de6", "en7", "en8", "en9", "en10"};
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(Text(kLabels, n), expected[static_cast<std::size_t>(n - 1)]) << n;
    EXPECT_EQ(Text(kLocations, 1), "Settings");
    EXPECT_TRUE(m_factory.TakeErrors().empty());
}

// A document longer than the group replaces the group whole: all its entries come from the
// document, and a position it leaves empty is empty, whatever the group held there before.
TEST_F(MessageCatalogueTest, ALongerCatalogueReplacesTheGroupWhole) {
    Load(MessageFactoryCatalogue({{"Labels", Numbered("en", 10)}}));
    std::vector<std::string> longer = Numbered("xx", 12);
    longer[4].clear();
    longer[11].clear();
    Load(MessageFactoryCatalogue({{"Labels", longer}}));
    EXPECT_EQ(Text(kLabels, 11), "xx11");
    EXPECT_EQ(Text(kLabels, 4), "xx4");
    EXPECT_EQ(Text(kLabels, 5), ""); // empty in the longer document: no English text left
    EXPECT_EQ(Text(kLabels, 12), "");
    EXPECT_EQ(m_factory.TakeErrors().size(), 2u);
}

TEST_F(MessageCatalogueTest, MissingTextsRaiseAtMostThreeBoxesPerFactory) {
    Load(MessageFactoryCatalogue({{"Locations", {"Settings"}}}));
    EXPECT_EQ(Text(kLocations, 0), "");
    EXPECT_EQ(Text(25, 1), "");
    EXPECT_EQ(Text(23, 1), "");
    EXPECT_EQ(Text(kLocations, 2), "");
    EXPECT_EQ(m_factory.TakeErrors(),
              (std::vector<std::string>{"Error!\n\nLocations(0) not found in message file!",
                                        "Error!\n\nUnknown group!(1) not found in message file!",
                                        "Error!\n\nSpecialCharacters(1) not found in message file!"}));
    EXPECT_EQ(m_factory.GetErrorCount(), 3);

    CRecordingMessageFactory fresh;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                fresh.GetMessageW(kLabels, i);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(fresh.TakeErrors().size(), 3u);
}

TEST_F(MessageCatalogueTest, Utf8TextIsCutAtACharacterBoundaryBelow256Bytes) {
    std::string longText;
    for (int i = 0; i < 200; ++i)
        longText += "\xC3\xA9"; // é, two bytes each
    Load(MessageFactoryCatalogue({{"Labels", {longText, "short"}}}));
    const std::string text = m_factory.GetMessage(kLabels, 1);
    EXPECT_EQ(text.size(), 254u);
    EXPECT_EQ(text, longText.substr(0, 254));
    EXPECT_EQ(m_factory.GetMessage(kLabels, 2), "short");
}

TEST_F(MessageCatalogueTest, ExportStringsEscapesQuotesInUtf16OfTheStreamsByteOrder) {
    CMessageGroup group(&m_factory, "Labels", kLabels);
    std::string xml = MessageFactoryCatalogue({{"Labels", {"say \"hi\" now", "b"}}});
    std::unique_ptr<CKeyCoder> coder = Parse(xml);
    ASSERT_TRUE(coder);
    std::unique_ptr<CKeyCoder> messages(coder->CreateSubCoder("Messages"));
    ASSERT_TRUE(messages);
    group.Decode(messages.get());
    ASSERT_EQ(group.GetCount(), 2u);

    CStreamDirectMemory stream(nullptr, 64);
    stream.SetBigEndian(true);
    group.ExportStrings(&stream);
    const std::string expected = "\"Labels#0\" = \"say \\\"hi\\\" now\";\n\"Labels#1\" = \"b\";\n";
    ASSERT_GE(stream.GetPosition(), static_cast<int>(expected.size() * 2));
    EXPECT_EQ(stream.GetPosition(), static_cast<int>(expected.size() * 2));
    const unsigned char* bytes = stream.GetData();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(bytes[2 * i], 0) << i;
        EXPECT_EQ(bytes[2 * i + 1], static_cast<unsigned char>(expected[i])) << i;
    }
}

TEST_F(MessageCatalogueTest, ExportStringsWritesUtf16CodeUnitsLittleEndianOnALittleEndianStream) {
    // The euro sign is one code unit (AC 20), the musical G clef a surrogate pair.
    std::unique_ptr<CKeyCoder> coder = Parse(MessageFactoryCatalogue({{"Labels", {"\xE2\x82\xAC\xF0\x9D\x84\x9E"}}}));
    ASSERT_TRUE(coder);
    std::unique_ptr<CKeyCoder> messages(coder->CreateSubCoder("Messages"));
    ASSERT_TRUE(messages);
    CStreamDirectMemory stream(nullptr, 64);
    stream.SetBigEndian(false);
    CMessageGroup group(&m_factory, "Labels", kLabels);
    group.Decode(messages.get());
    group.ExportStrings(&stream);

    std::vector<unsigned char> expected;
    for (char c : std::string("\"Labels#0\" = \""))
        expected.insert(expected.end(), {static_cast<unsigned char>(c), 0});
    expected.insert(expected.end(), {0xAC, 0x20, 0x34, 0xD8, 0x1E, 0xDD});
    for (char c : std::string("\";\n"))
        expected.insert(expected.end(), {static_cast<unsigned char>(c), 0});
    ASSERT_EQ(stream.GetPosition(), static_cast<int>(expected.size()));
    EXPECT_EQ(std::vector<unsigned char>(stream.GetData(), stream.GetData() + expected.size()), expected);
}

TEST_F(MessageCatalogueTest, SetMessageBeyondTheGroupShowsTheErrorBox) {
    Load(MessageFactoryCatalogue({{"Labels", {"a", "b"}}}));
    SetMessageByName("Labels", 1, u"changed text", 7);
    EXPECT_EQ(Text(kLabels, 2), "changed");
    SetMessageByName("Labels", 2, u"x", 1);
    EXPECT_EQ(m_factory.TakeErrors(), std::vector<std::string>{"Unable to add UCMessage! \n\nError: (13,2)"});
}

TEST_F(MessageCatalogueTest, LocalizeMessageSpellsOutEllipsesAndFallsBackWithoutFactory) {
    Load(MessageFactoryCatalogue({{"Labels", {"Wait\xE2\x80\xA6"}}}));
    EXPECT_EQ(LocalizeMessage(kLabels, 1, u"fallback"), u"Wait...");
    EXPECT_TRUE(AskMessageQuestion(kLabels, 1));
    EXPECT_EQ(m_factory.m_questions, std::vector<std::string>{"Wait\xE2\x80\xA6"});
    SetMessageFactory(nullptr);
    EXPECT_EQ(LocalizeMessage(kLabels, 1, u"fallback"), u"fallback");
}

TEST_F(MessageCatalogueTest, EncodedGroupsDecodeBackIntoTheSameTexts) {
    Load(MessageFactoryCatalogue({{"Labels", {"one", "two"}}, {"Prefixes", Numbered("p", 9)}}));
    std::unique_ptr<CKeyCoder> out = CreateKeyDocument();
    ASSERT_TRUE(out);
    out->WriteObject("Messages", &m_factory);
    CStreamDirectMemory stream(nullptr, 256);
    ASSERT_EQ(out->WriteDocument(&stream, false), 0);
    const std::string text(reinterpret_cast<const char*>(stream.GetData()),
                           static_cast<std::size_t>(stream.GetPosition()));

    DeleteAllGroups();
    Load(text);
    EXPECT_EQ(Text(kLabels, 2), "two");
    EXPECT_EQ(Text(17, 9), "p9");
}

TEST_F(MessageCatalogueTest, LookupsOnWorkerThreadsWhileTheCatalogueIsReloaded) {
    const std::string xml = MessageFactoryCatalogue({{"Labels", Numbered("en", 20)}});
    Load(xml);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                const std::string text = m_factory.GetMessage(kLabels, 7);
                if (text != "en7")
                    ++wrong;
            }
        });
    for (int i = 0; i < 200; ++i)
        Load(xml);
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(KeyDocumentReading, DamagedDocumentsAreRefusedInsteadOfReadAsEmpty) {
    const std::vector<std::string> damaged = {
        "",
        "<plist version=\"1.0\"><dict><key>Messages</key><dict><key>Labels</key><array><string>a</string>",
        "\x01\x02\x03 binary",
        "<plist><dict><key>x</key></plist>",
    };
    for (const std::string& bytes : damaged)
        EXPECT_FALSE(Parse(bytes)) << bytes;
    EXPECT_TRUE(Parse(MessageFactoryCatalogue({})));
}

} // namespace
