#include "camera/capture/MetaTexts.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "camera/capture/ValueMenuHelpers.h"

namespace {

struct SCodeText {
    int code;
    const char* text;
};

constexpr SCodeText kMeteringTexts[] = {{1, "Average"}, {2, "Centre"},   {3, "Spot"},     {4, "M. Spot"},
                                        {5, "Pattern"}, {6, "Partial"},  {7, "Incident"}, {8, "External"},
                                        {254, "CentreSpot"}};
constexpr SCodeText kProgramTexts[] = {{1, "Manual"},   {2, "Program"}, {3, "Aperture"},
                                       {4, "Shutter"},  {5, "Creative"}, {6, "Action"},
                                       {7, "Portrait"}, {8, "Landscape"}, {9, "Program Var."}};
constexpr SCodeText kFocusTexts[] = {{0, "MF"}, {1, "AFs"}, {2, "AF"}};

template <std::size_t N>
std::string MetaCodeText(const SCodeText (&table)[N], int code) {
    for (const SCodeText& row : table)
        if (row.code == code)
            return row.text;
    return {};
}

// 16.16 rational; 0 when the denominator is 0.
double MetaRationalValue(std::uint32_t packed) {
    const std::uint32_t denominator = packed & 0xFFFF;
    return denominator ? static_cast<double>(packed >> 16) / denominator : 0.0;
}

std::mutex gLensNamesLock;
std::vector<std::string> gLensNames;

// The body record the process-wide menus are built from: every aperture from f/1 to f/128
// and every time from 1/8000 s to 60 s of the full-stop tables, bulb and time excluded.
CBodyMenuValues MetaMenuBody() {
    CBodyMenuValues body{};
    body[0] = 1;
    body[1] = (128u << 16) | 1;
    body[2] = (1u << 16) | 1;
    body[3] = (1u << 16) | 8000;
    body[4] = (60u << 16) | 1;
    return body;
}

std::once_flag gMenusOnce;
const CApertureMenuHelper* gApertureMenu = nullptr;
const CExposureMenuHelper* gShutterMenu = nullptr;

// Built once for the process and kept.
void BuildMetaMenus() {
    std::call_once(gMenusOnce, [] {
        const CBodyMenuValues body = MetaMenuBody();
        gApertureMenu = new CApertureMenuHelper(body);
        gShutterMenu = new CExposureMenuHelper(body);
    });
}

std::string MetaMenuCaption(std::uint32_t value, const CRationalMenuHelper& menu) {
    const int index = menu.FindItem(value, true);
    return index >= 0 ? menu.GetItemName(index) : std::string();
}

struct SShutterWalk {
    int step, count;
};

constexpr SShutterWalk kShutterWalk[] = {{200, 20}, {100, 20}, {50, 20}, {25, 20}, {10, 25},
                                         {10, 12},  {5, 14},   {2, 15},  {1, 30}};

// The denominator d of 1/d nearest to a short time t, walking down the shutter scale.
int ShutterDenominator(double t) {
    int d = 8000;
    int before = d;
    for (const SShutterWalk& walk : kShutterWalk)
        for (int k = 0; k < walk.count; ++k) {
            if (1.0 / d > t || d <= 1)
                return std::fabs(1.0 / before - t) < std::fabs(1.0 / d - t) ? before : d;
            before = d;
            d -= walk.step;
        }
    return std::max(d, 1);
}

} // namespace

int RoundToNearestInt(double value) {
    return static_cast<int>(std::lround(value));
}

std::string MeteringModeText(int code) {
    return MetaCodeText(kMeteringTexts, code);
}

std::string ExposureProgramText(int code) {
    return MetaCodeText(kProgramTexts, code);
}

std::string FocusModeText(int code) {
    return MetaCodeText(kFocusTexts, code);
}

void SetLensNames(const std::string* names, int count) {
    std::lock_guard<std::mutex> guard(gLensNamesLock);
    gLensNames.assign(names, names + (count > 0 ? count : 0));
}

std::string LensNameText(const std::uint8_t* identification, std::uint32_t focal) {
    if (!identification || (identification[3] & 1))
        return {};
    std::string name;
    {
        std::lock_guard<std::mutex> guard(gLensNamesLock);
        const std::size_t code = identification[2];
        if (code >= gLensNames.size())
            return {};
        name = gLensNames[code];
    }
    if ((identification[3] & 0x10) && (focal & 0xFFFF))
        name += "@" + std::to_string(RoundToNearestInt(MetaRationalValue(focal)));
    return name;
}

std::string ApertureText(std::uint32_t fNumber) {
    BuildMetaMenus();
    return ApertureText(fNumber, *gApertureMenu);
}

std::string ApertureText(std::uint32_t fNumber, const CRationalMenuHelper& menu) {
    std::string text = MetaMenuCaption(fNumber, menu);
    if (menu.GetCount() > 0)
        return text;
    const double value = MetaRationalValue(fNumber);
    char buffer[32];
    if (value > 8.1)
        std::snprintf(buffer, sizeof buffer, "%i", RoundToNearestInt(value));
    else
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
    text = buffer;
    static const std::pair<const char*, const char*> kMarked[] = {{"5.7", "5.6"}, {"13", "12"},  {"7.2", "7.1"},
                                                                  {"5.1", "5.0"}, {"4.4", "4.5"}, {"3.6", "3.4"},
                                                                  {"3.1", "3.2"}};
    for (const auto& [from, to] : kMarked)
        if (text == from)
            return to;
    return text;
}

std::string ShutterText(std::uint32_t time) {
    BuildMetaMenus();
    return ShutterText(time, *gShutterMenu);
}

std::string ShutterText(std::uint32_t time, const CRationalMenuHelper& menu) {
    if (menu.GetCount() > 0)
        return MetaMenuCaption(time, menu);
    const double t = MetaRationalValue(time);
    char buffer[32];
    if (t <= 0.34) {
        std::snprintf(buffer, sizeof buffer, "1/%i", ShutterDenominator(t));
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.1f", t);
    std::string text = buffer;
    const std::size_t zero = text.find(".0");
    if (zero != std::string::npos)
        text.erase(zero);
    return text;
}
