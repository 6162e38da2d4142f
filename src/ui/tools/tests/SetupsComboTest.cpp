// The setups lists every window fills from the global setup store, and the tests on ids.
#include <gtest/gtest.h>

#include "ui/frame/DomainComboBoxes.h"
#include "ui/tools/tests/ToolsTestSupport.h"

namespace setups_combo_test {

using namespace tools_test;

class SetupsComboTest : public SetupStoreFixture {};

TEST_F(SetupsComboTest, FillsTheStoresLinesWithTheirIdsAndFollowsTheCameraMode) {
    const std::int32_t mine = AddUserSetup("Mine");
    CSetupComboBox combo;
    combo.AddItem(QStringLiteral("left over"));
    const int filled = FillSetupsCombo(&combo, true, true, true, &m_preview);
    EXPECT_EQ(filled, combo.count());
    ASSERT_GE(combo.count(), 3);
    EXPECT_EQ(combo.GetDisplayText(0), QStringLiteral("Customize..."));
    EXPECT_EQ(combo.GetItemId(0, kComboByPosition), -1);
    EXPECT_TRUE(combo.IsSeparatorAt(1));
    EXPECT_EQ(combo.GetItemId(1, kComboByPosition), -2);
    const int position = combo.findText(QStringLiteral("Mine"));
    ASSERT_GE(position, 2);
    EXPECT_EQ(combo.GetItemId(position, kComboByPosition), mine);
    // The browser's dialogs read the value as the entry's item data.
    EXPECT_EQ(combo.itemData(position).toInt(), mine);
    EXPECT_EQ(combo.itemData(0).toInt(), -1);
    EXPECT_EQ(combo.findText(QStringLiteral("left over")), -1);

    // Camera mode shows the camera family, which has no user setup yet.
    m_preview.m_camera = true;
    FillSetupsCombo(&combo, true, true, false, &m_preview);
    EXPECT_EQ(GetSetupHandler()->GetSetupFamily(), CSetupHandlerPart::kCameraFamily);
    EXPECT_EQ(combo.findText(QStringLiteral("Mine")), -1);
    // Without the preview window or a store nothing is filled.
    EXPECT_EQ(FillSetupsCombo(&combo, true, false, false, nullptr), 0);
    SetSetupHandler(nullptr);
    EXPECT_EQ(FillSetupsCombo(&combo, true, false, false, &m_preview), 0);
}

TEST_F(SetupsComboTest, StoredFileSettingsAreNeverUserSetups) {
    const std::int32_t mine = AddUserSetup("Mine");
    const struct {
        std::int32_t id;
        bool stored, user;
    } cases[] = {{-1, false, false}, {mine, false, true}, {499, false, false}, {500, true, false}, {731, true, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsStoredFileSetting(c.id), c.stored) << c.id;
        EXPECT_EQ(IsUserDefinedSetup(c.id), c.user) << c.id;
    }
    SetSetupHandler(nullptr);
    EXPECT_FALSE(IsStoredFileSetting(500));
    EXPECT_FALSE(IsUserDefinedSetup(mine));
}

} // namespace setups_combo_test
