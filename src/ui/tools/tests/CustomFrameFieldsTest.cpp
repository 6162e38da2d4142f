// Editing a custom frame in the custom frame window: the length fields, the limits with
// their messages, the resolution, the name and the type.
#include <gtest/gtest.h>

#include <QComboBox>

#include "CustomFrameTestSupport.h"
#include "scanner/ScannerSCSI.h"
#include "ui/frame/MirrorMenu.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/tools/CustomFrameWindowFactory.h"

namespace custom_frame_fields_test {

using custom_frame_test_support::CustomFrameFixture;
using Fields = CustomFrameFixture;

TEST_F(Fields, WidthTextsAreReadWithEitherSeparatorAndShownWithAComma) {
    const int id = MakeCustomFrame("Mine");
    ASSERT_TRUE(Field(CFrameWindow::kWidthEditId)->isEnabled());
    const std::pair<const char*, const char*> cases[] = {{"24,5", "24,5"}, {"24.5", "24,5"}, {"24,0000", "24"},
                                                         {"30,05", "30,05"}};
    for (const auto& [typed, shown] : cases) {
        Type(CFrameWindow::kWidthEditId, QString::fromUtf8(typed));
        EXPECT_EQ(Field(CFrameWindow::kWidthEditId)->text(), QString::fromUtf8(shown)) << typed;
        EXPECT_EQ(StoredWidthUm(id), m_window->GetWidthUm()) << typed;
    }
    Type(CFrameWindow::kWidthEditId, QStringLiteral("24,5"));
    EXPECT_EQ(m_window->GetWidthUm(), 24500);
    EXPECT_EQ(StoredWidthUm(id), 24500);
    EXPECT_TRUE(m_window->m_errors.empty());
}

TEST_F(Fields, OffsetAndHeightLimitsReportTheirMessagesAndKeepTheOldValue) {
    const int id = MakeCustomFrame("Mine", 4.0f, 0.5f);
    Type(CFrameWindow::kOffsetEditId, QStringLiteral("0,9"));
    ASSERT_EQ(m_window->m_errors.size(), 1u);
    EXPECT_EQ(m_window->m_errors[0], std::make_pair(4, 13));
    EXPECT_EQ(Field(CFrameWindow::kOffsetEditId)->text(), QStringLiteral("5")); // the old offset
    Type(CFrameWindow::kOffsetEditId, QStringLiteral("1"));
    EXPECT_EQ(m_window->m_errors.size(), 1u);
    EXPECT_EQ(m_window->GetOffsetUm(), 1000);

    Type(CFrameWindow::kHeightEditId, QStringLiteral("1"));
    ASSERT_EQ(m_window->m_errors.size(), 2u);
    EXPECT_EQ(m_window->m_errors[1], std::make_pair(4, 13));
    EXPECT_EQ(StoredHeightUm(id), 40000);
    Type(CFrameWindow::kHeightEditId, QStringLiteral("1,001"));
    EXPECT_EQ(m_window->m_errors.size(), 2u);
    EXPECT_EQ(StoredHeightUm(id), 1001);
    // Longer than the film of the type (28 cm) less the offset: too large.
    Type(CFrameWindow::kHeightEditId, QStringLiteral("280"));
    ASSERT_EQ(m_window->m_errors.size(), 3u);
    EXPECT_EQ(m_window->m_errors[2], std::make_pair(4, 12));
    // A refused value never blocks the checks that follow.
    Type(CFrameWindow::kHeightEditId, QStringLiteral("50"));
    EXPECT_EQ(m_window->m_errors.size(), 3u);
    EXPECT_EQ(StoredHeightUm(id), 50000);
}

TEST_F(Fields, AResolutionFollowsItsOwnDirectionAndIsStoredAtOnce) {
    const int id = MakeCustomFrame("Mine");
    const int before = StoredWidthUm(id);
    Type(CFrameWindow::kResolutionEditId, QStringLiteral("200000")); // a width below 1000 µm
    ASSERT_EQ(m_window->m_errors.size(), 1u);
    EXPECT_EQ(m_window->m_errors[0], std::make_pair(4, 12));
    EXPECT_EQ(StoredWidthUm(id), before);
    Type(CFrameWindow::kResolutionEditId, QStringLiteral("500")); // 20.32 cm, wider than the type allows
    ASSERT_EQ(m_window->m_errors.size(), 2u);
    EXPECT_EQ(m_window->m_errors[1], std::make_pair(4, 13));

    const int refills = m_host.m_resolutionRefills;
    Type(CFrameWindow::kResolutionEditId, QStringLiteral("3000"));
    EXPECT_EQ(m_window->m_errors.size(), 2u);
    EXPECT_EQ(m_window->GetWidthUm(), 33866); // 4000 x 2.54 / 3000 cm, truncated
    EXPECT_EQ(StoredWidthUm(id), 33866);
    EXPECT_EQ(Field(CFrameWindow::kWidthEditId)->text(), QStringLiteral("33,866"));
    EXPECT_GT(m_host.m_resolutionRefills, refills);
    EXPECT_FALSE(m_window->IsDirty());
}

TEST_F(Fields, ANarrowWidthIsKeptWithAWarning) {
    MakeCustomFrame("Mine");
    m_scanner.m_widthAtMax = 3.0; // the sensor covers 3 cm at its highest resolution
    Type(CFrameWindow::kWidthEditId, QStringLiteral("24"));
    ASSERT_EQ(m_window->m_errors.size(), 1u);
    EXPECT_EQ(m_window->m_errors[0], std::make_pair(4, 14));
    EXPECT_EQ(m_window->GetWidthUm(), 24000);
}

TEST_F(Fields, AnEmptyNameStoresNothingAndADuplicateNameMayBeRefused) {
    const int id = MakeCustomFrame("Mine");
    Field(CFrameWindow::kNameEditId)->setText(QString());
    Type(CFrameWindow::kHeightEditId, QStringLiteral("30"));
    EXPECT_EQ(StoredHeightUm(id), 40000);
    EXPECT_EQ(Frame(id)->fName, "Mine");

    const int other = m_manager->SetCustomFrame(-1, 13, 0.0f, 3.6f, 4.0f, "Other");
    m_window->m_answers = {false};
    Type(CFrameWindow::kNameEditId, QStringLiteral("other  "));
    EXPECT_EQ(m_window->m_questions, 1);
    EXPECT_EQ(Field(CFrameWindow::kNameEditId)->text(), QStringLiteral("Mine"));
    EXPECT_EQ(Frame(id)->fName, "Mine");
    Type(CFrameWindow::kNameEditId, QStringLiteral("Renamed"));
    EXPECT_EQ(Frame(id)->fName, "Renamed");
    EXPECT_NE(Frame(other), nullptr);
}

TEST_F(Fields, AnotherTypeRebuildsTheFrameKeepingIdAndNameWithTheWidthClamped) {
    const int id = MakeCustomFrame("Mine", 4.0f, 0.0f, 28);
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(m_window.get(), CFrameWindow::kTypeComboId));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 4); // 13, 28, 5 and 4 for this model
    EXPECT_EQ(combo->currentIndex(), 1);
    // Each type is an entry of the themed list, which draws the item.
    auto* themed = dynamic_cast<CThemeComboBox*>(combo);
    ASSERT_TRUE(themed && themed->HasMirror());
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_NE(themed->GetMirror()->Find(i, kComboByPosition), nullptr) << i;
    combo->setCurrentIndex(0); // template 13: 21.145 cm, wider than its type allows here
    emit combo->activated(0);
    const CFrame* frame = Frame(id);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->fName, "Mine");
    EXPECT_EQ(frame->fModel, 13);
    const int largest = static_cast<int>(m_manager->GetModelExtraEntry(m_manager->GetFrameOption(id)) * 10000.0 + 5.0);
    EXPECT_EQ(m_window->GetWidthUm(), largest);
    EXPECT_NEAR(StoredWidthUm(id), largest, 1);
    EXPECT_EQ(m_window->GetCurrentFrame(), id);
}

TEST_F(Fields, StandardFramesAreReadOnlyAndNoFrameEmptiesTheFields) {
    m_window->SetCurrentFrame(1);
    EXPECT_FALSE(Field(CFrameWindow::kNameEditId)->isEnabled());
    EXPECT_FALSE(Field(CFrameWindow::kHeightEditId)->isEnabled());
    EXPECT_FALSE(GetDlgItem(m_window.get(), CFrameWindow::kDeleteButtonId)->isEnabled());
    // 6.45 cm as a float is a hair short of 64500 µm, and lengths are truncated.
    EXPECT_EQ(Field(CFrameWindow::kHeightEditId)->text(), QStringLiteral("64,499"));
    Type(CFrameWindow::kHeightEditId, QStringLiteral("30"));
    EXPECT_EQ(StoredHeightUm(1), 64499);
    m_window->SetCurrentFrame(9999); // not usable: no frame
    m_window->RefreshFields(false);
    EXPECT_EQ(m_window->GetCurrentFrame(), -1);
    EXPECT_TRUE(Field(CFrameWindow::kHeightEditId)->text().isEmpty());
    EXPECT_FALSE(GetDlgItem(m_window.get(), CFrameWindow::kSplitButtonId)->isEnabled());
}

TEST_F(Fields, WithoutATypeListTheTemplateIsLeftAlone) {
    m_host.m_preview = false; // no preview window: the type combo stays empty
    const int id = MakeCustomFrame("Mine", 4.0f, 0.0f, 28);
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(m_window.get(), CFrameWindow::kTypeComboId));
    EXPECT_EQ(combo->count(), 0);
    Type(CFrameWindow::kHeightEditId, QStringLiteral("50"));
    EXPECT_EQ(StoredHeightUm(id), 50000);
    EXPECT_EQ(Frame(id)->fModel, 28);
    EXPECT_EQ(m_window->GetTemplateFrame(), 28);
}

} // namespace custom_frame_fields_test

namespace custom_frame_source_test {

// The window's width limits over a SCSI scanner are the scanner's frame widths of the class:
// the sensor's 7992 pixels at the class's highest resolution (+ 0.4) and at its lowest
// (- 0.4); a class the model does not scan has no largest width.
TEST(ScannerFrameSource, TheWidthLimitsAreTheScannersFrameWidthsOfTheClass) {
    CScannerSCSI scanner;
    scanner.SetModel(5); // classes 0, 2, 3 and 4 from 950 to 8000 dpi
    CScannerFrameSource source(&scanner);
    EXPECT_NEAR(source.GetWidthAtMaxResolution(0), 7992 * 2.54 / 8000.4, 1e-5);
    EXPECT_NEAR(source.GetWidthAtMinResolution(0), 7992 * 2.54 / 949.6, 1e-4);
    EXPECT_NEAR(source.GetWidthAtMaxResolution(1), 7992 * 2.54 / 0.4, 1e-1);
    EXPECT_EQ(source.GetWidthAtMinResolution(1), 0.0);
    EXPECT_EQ(source.GetWidthAtMaxResolution(8), 0.0);
    CScannerFrameSource none(nullptr);
    EXPECT_EQ(none.GetWidthAtMinResolution(0), 0.0);
}

} // namespace custom_frame_source_test
