// Copies of a setup through a memory stream and the clearing of profile file identifiers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/StreamPC.h"
#include "pipeline/SetupCopy.h"
#include "platform/FrameworkException.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"

namespace setup_copy_test {

TEST(SetupCopy, TheDestinationPairBecomesTheSourcePair) {
    CImageCorrection sourceCorrection;
    CImageDescription sourceDescription;
    sourceCorrection.m_gamma = 1.7f;
    sourceDescription.m_resolution = 1234;
    sourceDescription.m_rotation = 90;
    CImageCorrection correction;
    CImageDescription description;
    ASSERT_FALSE(description == sourceDescription);

    // A missing argument copies nothing.
    CopySetupViaStream(&correction, &sourceDescription, nullptr, &sourceCorrection);
    EXPECT_NE(correction.m_gamma, 1.7f);

    CopySetupViaStream(&correction, &sourceDescription, &description, &sourceCorrection);
    EXPECT_FLOAT_EQ(correction.m_gamma, 1.7f);
    EXPECT_TRUE(description == sourceDescription);

    // The undo commands' stream access round-trips the same way.
    std::unique_ptr<CStream> stream(CStreamPC::CreateMemoryStream(1024));
    sourceDescription.m_resolution = 777;
    WriteSetupToStreamSafe(&sourceDescription, stream.get(), &sourceCorrection);
    WriteSetupToStreamSafe(nullptr, stream.get(), &sourceCorrection);
    ReadSetupFromStreamSafe(stream.get(), &correction, &description);
    EXPECT_EQ(description.m_resolution, 777);
}

TEST(SetupCopy, ProfileFilesKeepNamesAndPathsAndLoseTheirIdentifiers) {
    CImageCorrection correction;
    CFileSpec rgb("Wide.icc", 3, 7);
    rgb.SetPath("/profiles/");
    ASSERT_TRUE(correction.SetRGBProfile(rgb));
    CFileSpec grey("Grey.icc", 2, 5);
    ASSERT_TRUE(correction.SetGrayProfile(grey));
    ClearProfileFileIds(&correction);
    ClearProfileFileIds(nullptr);
    const CFileSpec clearedRgb = correction.GetRGBProfile();
    EXPECT_EQ(clearedRgb.GetName(), "Wide.icc");
    EXPECT_EQ(clearedRgb.GetPath(), "/profiles/");
    EXPECT_EQ(clearedRgb.GetVRefNum(), 0);
    EXPECT_EQ(clearedRgb.GetParID(), 0);
    EXPECT_EQ(correction.GetGrayProfile().GetName(), "Grey.icc");
    EXPECT_EQ(correction.GetGrayProfile().GetParID(), 0);
}

// A correction whose writing throws what the case gives.
class CThrowingCorrection : public CImageCorrection {
public:
    explicit CThrowingCorrection(std::function<void()> thrower) : m_thrower(std::move(thrower)) {}
    int Encode(CKeyCoder*) override {
        m_thrower();
        return 0;
    }

private:
    std::function<void()> m_thrower;
};

// A failed copy is reported in one box whose text tells the kind of failure, and the
// destination pair is left as it was.
TEST(SetupCopy, AFailedCopyReportsItsKindAndLeavesTheDestination) {
    struct SCase {
        const char* name;
        std::function<void()> thrower;
        std::u16string start;
    };
    const SCase cases[] = {
        {"framework exception with a description", [] { throw CMemoryException("Stream full"); }, u"Exception: Stream full"},
        {"framework memory exception", [] { throw CMemoryException(); }, u"Exception: Out of memory !."},
        {"framework file exception", [] { throw CFileException(); }, u"Exception: A file read/write operation failed!."},
        {"standard exception", [] { throw std::runtime_error("bad curve"); }, u"Exception thrown:bad curve in File:"},
        {"anything else", [] { throw 7; }, u"Failure: caught an unknown exception. in File:"},
    };
    SetMessageBoxesSuppressed(true);
    for (const SCase& c : cases) {
        CThrowingCorrection source(c.thrower);
        CImageDescription sourceDescription;
        sourceDescription.m_resolution = 4321;
        CImageCorrection correction;
        CImageDescription description;
        TakeLastMessage();
        CopySetupViaStream(&correction, &sourceDescription, &description, &source);
        const std::u16string text = TakeLastMessage();
        EXPECT_EQ(text.substr(0, c.start.size()), c.start) << c.name;
        EXPECT_NE(description.m_resolution, 4321) << c.name;
    }
    SetMessageBoxesSuppressed(false);
}

} // namespace setup_copy_test
