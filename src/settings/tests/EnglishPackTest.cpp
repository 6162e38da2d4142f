// The English catalogue installed beside the program, loaded through the desktop factory as
// start-up loads it: every section is there and the texts people meet first are readable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestStreamFactory.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "settings/MessageFactoryPC.h"
#include "tables/MessageGroups.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace {

class EnglishPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        ::setenv("LC_ALL", "C", 1);
        CFileSpec program;
        program.SetPath(TestPath("VANTREL_PROGRAM_FOLDER"));
        SetAppFolderSpec(program);
        SetStreamFactory(new CTestStreamFactory);
        GetHeadlessMessageBoxPresenter().TakeShown();
        SetMessageFolder();
        ASSERT_TRUE(CreateMessageFactory());
    }
    void TearDown() override {
        DeleteMessageFactory();
        DeleteAllGroups();
        SetStreamFactory(nullptr);
        SetAppFolderSpec(CFileSpec());
        ::unsetenv("LC_ALL");
    }
};

TEST_F(EnglishPackTest, InstalledCatalogueAnswersWithoutPlaceholders) {
    CMessageFactory* factory = GetMessageFactory();
    ASSERT_NE(factory, nullptr);
    const std::string folder = GetMessageFolderSpec().GetFullPath();
    EXPECT_NE(folder.find("/Language/English/Cross"), std::string::npos) << folder;

    // Every section holds at least its first message.
    for (const MessageGroupEntry& group : kMessageGroups) {
        const std::string text = factory->GetMessage(static_cast<std::int16_t>(group.id), 1);
        EXPECT_EQ(text.find("Unknown message"), std::string::npos) << group.name << ": " << text;
    }
    // The questions and errors a new user meets first: the quit question with tasks running,
    // the virtual scanner's preview, preventive maintenance, the frame editor's field error.
    const struct {
        std::int16_t section;
        int number;
        const char* contains;
    } cases[] = {
        {4, 16, "?"},         {20, 3, "scanner"}, {19, 35, "maintenance"},
        {4, 12, "too large"}, {6, 1, "Devices"},  {14, 2, "Sindral"},
    };
    for (const auto& c : cases) {
        const std::string text = factory->GetMessage(c.section, c.number);
        EXPECT_NE(text.find(c.contains), std::string::npos) << c.section << "/" << c.number << ": " << text;
    }
    // A lookup past a section's end still gives the placeholder, and only that one shows a box.
    EXPECT_EQ(factory->GetMessage(6, 2), "Unknown message (Id:6(Devices) Idx:2)");
    EXPECT_EQ(GetHeadlessMessageBoxPresenter().TakeShown().size(), 1u);
}

} // namespace
