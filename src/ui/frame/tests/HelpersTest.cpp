// The numeric helpers and the 'rout' text of the control-code map.
#include <gtest/gtest.h>

#include <cmath>

#include <QDialog>
#include <QCheckBox>
#include <QLabel>

#include "ui/frame/SharedHelpers.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/IDTypeMap.h"

TEST(SharedHelpers, ClampRaisesThenLowersSoAnInvertedRangeGivesTheMaximum) {
    struct Case {
        double value, minimum, maximum, expected;
    };
    for (const Case& c : {Case{5, 0, 3, 3}, Case{-1, 0, 3, 0}, Case{2, 4, 3, 3}, Case{1.5, 0, 3, 1.5}}) {
        EXPECT_EQ(Clamp(c.value, c.minimum, c.maximum), c.expected) << c.value << " " << c.minimum << " " << c.maximum;
    }
}

TEST(SharedHelpers, MinAndMaxAnswerTheSecondOfTwoEqualValues) {
    EXPECT_TRUE(std::signbit(MinDouble(0.0, -0.0)));
    EXPECT_FALSE(std::signbit(MinDouble(-0.0, 0.0)));
    EXPECT_TRUE(std::signbit(MaxDouble(0.0, -0.0)));
    EXPECT_EQ(MinDouble(2.0, 1.0), 1.0);
    EXPECT_EQ(MaxDouble(2.0, 1.0), 2.0);
}

namespace {
class CRoutMap : public CIDTypeMap {
public:
    void FillMap() override { MapCode(MakeControlCode('r', 'o', 'u', 't'), 1204); }
};
} // namespace

TEST(SharedHelpers, RoutTextGoesToTheMappedControlOfTheOwner) {
    QDialog dialog;
    auto* label = new QLabel(&dialog);
    SetDlgItemId(label, 1204);
    CRoutMap map;
    map.SetRoutItemText(QStringLiteral("no owner yet")); // nothing happens without an owner
    map.SetOwner(&dialog);
    map.FillMap();
    map.SetRoutItemText(QStringLiteral("route 7"));
    EXPECT_EQ(label->text(), QStringLiteral("route 7"));
}

TEST(SharedHelpers, ACheckStateOfACodeOutsideTheMapIsTheControlNumberedByTheCode) {
    QDialog dialog;
    const std::uint32_t code = MakeControlCode('c', 'h', 'k', '1');
    auto* box = new QCheckBox(&dialog);
    SetDlgItemId(box, static_cast<int>(code));
    box->setChecked(true);
    CRoutMap map;
    EXPECT_TRUE(map.IsItemChecked(code, &dialog));
    box->setChecked(false);
    EXPECT_FALSE(map.IsItemChecked(code, &dialog));
}
