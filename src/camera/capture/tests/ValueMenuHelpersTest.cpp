// The value menus of the camera settings: film curves, exposure modes, apertures and
// exposure times built from a camera body's values.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "camera/capture/ValueMenuHelpers.h"
#include "settings/MessageFactory.h"

namespace {

// A catalogue whose texts name their section and number: "<text 24.1>".
class CNamingCatalogue : public CMessageFactory {
public:
    CNamingCatalogue() { SetMessageFactory(this); }
    ~CNamingCatalogue() override { SetMessageFactory(nullptr); }
    std::string GetMessage(std::int16_t section, int number) override {
        return "<text " + std::to_string(section) + "." + std::to_string(number) + ">";
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

template <class Menu>
std::vector<std::pair<std::string, unsigned long>> ItemsOf(const Menu& menu) {
    std::vector<std::pair<std::string, unsigned long>> items;
    for (const auto& item : menu.GetItems())
        items.emplace_back(item.caption, static_cast<unsigned long>(item.value));
    return items;
}

std::vector<std::string> CaptionsOf(const CRationalMenuHelper& menu) {
    std::vector<std::string> captions;
    for (const auto& item : menu.GetItems())
        captions.push_back(item.caption);
    return captions;
}

CBodyMenuValues Body(std::uint32_t first, std::uint32_t upper, std::uint32_t lower, std::uint32_t shortest,
                     std::uint32_t longest, std::uint32_t option, std::uint32_t selector) {
    return {first, upper, lower, shortest, longest, 0, 0, 0, 0, option, selector};
}

} // namespace

TEST(ValueMenuTest, ApertureMenuTakesTheTableBetweenTheLimits) {
    const CBodyMenuValues body = Body(1, 0x00080001, 0x001C000A, 0, 0, 0, 0);
    const CApertureMenuHelper menu(body);
    EXPECT_EQ(CaptionsOf(menu),
              (std::vector<std::string>{"8", "7.1", "6.3", "5.6", "5", "4.5", "4", "3.5", "3.2", "2.8"}));
    EXPECT_EQ(menu.GetValue(0, 0), 0x00080001UL);

    // The second table has the half stops.
    const CApertureMenuHelper halves(Body(1, 0x00080001, 0x001C000A, 0, 0, 0, 1));
    EXPECT_EQ(CaptionsOf(halves), (std::vector<std::string>{"8", "7.1", "6.8", "6.3", "5.6", "5", "4.8", "4.5", "4",
                                                            "3.5", "3.2", "2.8"}));

    for (const CBodyMenuValues& none : {Body(1, 0x00080001, 0x001C000A, 0, 0, 0x00010000, 0),
                                        Body(0, 0x00080001, 0x001C000A, 0, 0, 0, 0)})
        EXPECT_EQ(ItemsOf(CApertureMenuHelper(none)), (std::vector<std::pair<std::string, unsigned long>>{{"N/A", 0}}));

    const CApertureMenuHelper withAuto(menu, true);
    EXPECT_EQ(withAuto.GetCount(), 11);
    EXPECT_EQ(withAuto.GetItemName(0), "8");
    EXPECT_EQ(withAuto.GetItemName(10), "Auto");
    EXPECT_EQ(withAuto.GetValue(10, 0), 0x10000UL);
}

TEST(ValueMenuTest, ExposureMenuAddsBulbAndTimeByTheOptionWord) {
    CNamingCatalogue catalogue;
    using Items = std::vector<std::pair<std::string, unsigned long>>;
    const std::uint32_t quarter = 0x00010004;
    const std::uint32_t second = 0x00010001;
    struct Case {
        std::uint32_t option;
        Items items;
    };
    const Case cases[] = {
        {0x0100, {{"1/4", 0x00010004}, {"1/2", 0x00010002}, {"1", 0x00010001}, {"-", 0}, {"B", 0x10000}, {"T", 0x30000}}},
        {0x0001, {{"1/4", 0x00010004}, {"1/2", 0x00010002}, {"1", 0x00010001}, {"-", 0}, {"B", 0x10000}}},
        {0x0000, {{"1/4", 0x00010004}, {"1/2", 0x00010002}, {"1", 0x00010001}}},
        {0x010000, {{"N/A", 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemsOf(CExposureMenuHelper(Body(0, 0, 0, quarter, second, c.option, 0))), c.items) << c.option;

    // The second flag without the first: nothing to set.
    EXPECT_EQ(ItemsOf(CExposureMenuHelper(Body(0, 0, 0, quarter, second, 0, 1))), (Items{{"N/A", 0}}));
    // The "<" of the first table's shortest time becomes the catalogue's text.
    const CExposureMenuHelper from8(Body(0, 0, 0, 0x00010008, quarter, 0, 0));
    EXPECT_EQ(CaptionsOf(from8), (std::vector<std::string>{"<text 23.5> 1/8", "1/4"}));
    // With the first flag the full tables: third stops, or half stops with the second flag.
    EXPECT_EQ(CaptionsOf(CExposureMenuHelper(Body(1, 0, 0, 0x00011F40, 0x00011388, 0, 0))),
              (std::vector<std::string>{"1/8000", "1/6700", "1/5000"}));
    EXPECT_EQ(CExposureMenuHelper(Body(1, 0, 0, 0x00010008, second, 0, 1)).GetCount(),
              CExposureMenuHelper(Body(1, 0, 0, 0x00010008, second, 0, 0)).GetCount() + 1);
}

TEST(ValueMenuTest, FilmCurveAndExposureModeMenus) {
    CNamingCatalogue catalogue;
    const CFilmCurveMenuHelper curves(2);
    std::vector<int> values;
    for (const auto& item : curves.GetItems())
        values.push_back(item.value);
    EXPECT_EQ(values, (std::vector<int>{4, 6, 2, 1, 3, 5, 6, 0}));
    EXPECT_EQ(curves.GetItemName(0), "<text 24.1> (<text 24.2>)");
    EXPECT_EQ(curves.GetItemName(1), "(-");
    EXPECT_EQ(curves.GetItemName(5), "<text 24.6>");
    EXPECT_EQ(curves.GetItemName(7), "<text 24.5>");
    EXPECT_EQ(CFilmCurveMenuHelper(0).GetItemName(0), "<text 24.1> (<text 24.5>)");
    EXPECT_EQ(CFilmCurveMenuHelper(4).GetItemName(0), "<text 24.1>");

    using Items = std::vector<std::pair<std::string, unsigned long>>;
    EXPECT_EQ(ItemsOf(CExposureModeMenuHelper(true)), (Items{{"M", 0}, {"A", 1}, {"S", 2}, {"P", 3}, {"Pv", 4}}));
    EXPECT_EQ(ItemsOf(CExposureModeMenuHelper(false)), (Items{{"N/A", 255}}));
}
