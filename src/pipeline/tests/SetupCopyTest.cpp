// Copies of a setup through a memory stream and the clearing of profile file identifiers.
#include <gtest/gtest.h>

#include <memory>

#include "core/FileSpec.h"
#include "core/StreamPC.h"
#include "pipeline/SetupCopy.h"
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

} // namespace setup_copy_test
