#include "camera/capture/ValueMenuHelpers.h"

#include <string>

#include "settings/MessageFactory.h"
#include "tables/ExposureMenus.h"

namespace {

// The message catalogue's text, empty without a catalogue.
std::string MenuCatalogueText(std::int16_t section, int number) {
    CMessageFactory* factory = GetMessageFactory();
    return factory ? factory->GetMessage(section, number) : std::string();
}

bool OptionByteSet(std::uint32_t option, int byte) {
    return ((option >> (8 * byte)) & 0xFF) != 0;
}

// Walks a menu table to its empty caption.
template <std::size_t N, class Use>
void ForEachRow(const std::array<ExposureMenuRow, N>& table, Use use) {
    for (const ExposureMenuRow& row : table) {
        if (row.label.empty())
            break;
        use(row);
    }
}

constexpr std::uint32_t kAutoAperture = 0x10000;

} // namespace

CFilmCurveMenuHelper::CFilmCurveMenuHelper(int defaultType) {
    int defaultNumber = 0;
    switch (defaultType) {
    case 0:
        defaultNumber = 5;
        break;
    case 1:
        defaultNumber = 3;
        break;
    case 2:
        defaultNumber = 2;
        break;
    case 3:
        defaultNumber = 4;
        break;
    default:
        break;
    }
    std::string first = MenuCatalogueText(24, 1);
    if (defaultNumber != 0)
        first += " (" + MenuCatalogueText(24, defaultNumber) + ")";
    AddItem(first, eFilmCurve4);
    AddItem(kMenuSeparatorCaption, eFilmCurveSeparator);
    AddItem(MenuCatalogueText(24, 2), eFilmCurve2);
    AddItem(MenuCatalogueText(24, 3), eFilmCurve1);
    AddItem(MenuCatalogueText(24, 4), eFilmCurve3);
    AddItem(MenuCatalogueText(24, 6), eFilmCurve5);
    AddItem(kMenuSeparatorCaption, eFilmCurveSeparator);
    AddItem(MenuCatalogueText(24, 5), eFilmCurve0);
}

CExposureModeMenuHelper::CExposureModeMenuHelper(bool modesAvailable) {
    if (!modesAvailable) {
        AddItem("N/A", eExposureModeNone);
        return;
    }
    AddItem("M", eExposureManual);
    AddItem("A", eExposureAperturePriority);
    AddItem("S", eExposureShutterPriority);
    AddItem("P", eExposureProgram);
    AddItem("Pv", eExposurePreview);
}

CApertureMenuHelper::CApertureMenuHelper(const CBodyMenuValues& body) {
    const std::uint32_t available = body[0];
    const std::uint32_t option = body[9];
    if (available == 0 || OptionByteSet(option, 2)) {
        AddItem("N/A", 0);
        return;
    }
    const double upper = ExposureFractionNumber(body[1]) * 1.05;
    const double lower = ExposureFractionNumber(body[2]) * 0.95;
    auto add = [&](const ExposureMenuRow& row) {
        const double number = ExposureFractionNumber(row.value);
        if (number >= lower && number <= upper)
            AddItem(std::string(row.label), row.value);
    };
    if (body[10] != 0)
        ForEachRow(kFStopMenuHalfStops, add);
    else
        ForEachRow(kFStopMenu, add);
}

CApertureMenuHelper::CApertureMenuHelper(const CApertureMenuHelper& menu, bool withAuto) : CRationalMenuHelper(menu) {
    if (withAuto)
        AddItem("Auto", kAutoAperture);
}

CExposureMenuHelper::CExposureMenuHelper(const CBodyMenuValues& body) {
    const bool first = body[0] != 0;
    const bool second = body[10] != 0;
    const std::uint32_t option = body[9];
    if (OptionByteSet(option, 2) || (second && !first)) {
        AddItem("N/A", 0);
        return;
    }
    const double shortest = ExposureFractionNumber(body[3]);
    const double longest = ExposureFractionNumber(body[4]);
    auto add = [&](const ExposureMenuRow& row) {
        const double time = ExposureFractionNumber(row.value);
        if (time < shortest || time > longest)
            return;
        std::string caption(row.label);
        if (!caption.empty() && caption[0] == '<')
            caption = MenuCatalogueText(23, 5) + caption.substr(1);
        AddItem(caption, row.value);
    };
    if (!first)
        ForEachRow(kShutterMenuBasic, add);
    else if (second)
        ForEachRow(kShutterMenuHalfStops, add);
    else
        ForEachRow(kShutterMenu, add);
    const bool bulb = OptionByteSet(option, 0);
    const bool time = OptionByteSet(option, 1);
    if (bulb || time) {
        AddItem("-", 0);
        AddItem("B", kExposureBulb);
    }
    if (time)
        AddItem("T", kExposureTimeMode);
}
