#include "devices/BackModelName.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

const char* ModelName(int code) {
    switch (code) {
    case 1: return "Pennath 100";
    case 2: return "Pennath 120";
    case 3: return "Pennath 300";
    case 4: return "Gantrel 30";
    case 5: return "Gantrel 30S";
    case 6: return "Gantrel 40";
    case 7: return "Gantrel 40S";
    case 8: return "Calvex 12";
    case 9: return "Calvex 48";
    case 11: return "Calvex 16C";
    case 12: return "Calvex 64C";
    case 13: return "Leica DMR";
    case 14: return "Merrowin";
    case 15: return "Torvenmark PB";
    case 16: return "Torvenmark PBH";
    case 17: case 24: return "Torvenmark PB64";
    case 18: return "Torvenmark Q2D";
    case 19: return "Torvenmark PBV";
    case 20: case 26: return "Torvenmark T53KD";
    case 21: return "Torvenmark Q3D";
    case 22: case 27: return "Torvenmark Q3D II";
    case 23: return "Torvenmark PB II";
    case 25: return "Torvenmark PBV II";
    default: return "Unknown";
    }
}

const char* BodyName(std::int32_t code) {
    switch (code) {
    case 100: return "Torvenmark KLX";
    case 101: return "Mamiya RZ67";
    case 102: return "Sinar Expolux";
    case 103: return "Rollei SLX";
    case 104: return "Rollei 6002";
    case 105: return "Rollei 6006";
    case 106: return "Rollei 6008";
    case 107: return "Rollei 6008SRC";
    case 108: return "Rollei 6008 Integral";
    case 109: return "Rollei 6003 Integral";
    case 110: return "Fuji GX680-II";
    case 111: return "Sinar Camera";
    case 112: return "Mamiya 645 Pro";
    case 113: return "Fuji GX680-III";
    case 114: return "Rollei without IO";
    case 115: return "Rollei Others";
    case 116: return "Rollei Lens Control S";
    case 117: return "Rollei 6003 Pro";
    case 118: return "Rollei 6001 Pro";
    case 119: return "Torvenmark KLD";
    case 120: return "Torvenmark Winder KW";
    case 121: return "Mamiya 645 Pro - Old adaptor";
    case 122: return "DigiFlex II";
    case 123: return "Rollei 6008 AF";
    case 124: return "Mamiya RB";
    case 125: return "Flash Sync";
    case 126: return "Pinhole";
    case 127: case 255: return "Generic";
    case 128: return "Torvenmark Q1";
    case 129: return "Mamiya AF";
    case 130: return "Mamiya AFD";
    case 131: return "Contax 645";
    case 132: return "Leica DMR";
    case 133: return "Leica DMR9";
    case 134: return "Schneider";
    case 135: return "Torvenmark Q1D";
    case 137: return "Torvenmark Q2";
    case 138: return "Torvenmark Q2D";
    case 139: return "Torvenmark T20";
    case 140: return "Torvenmark T50";
    case 141: return "Torvenmark KWC";
    case 142: return "Torvenmark Q3D";
    case 143: return "Torvenmark Q Series";
    case 144: return "Torvenmark Q2F";
    case 250: return "Black Box";
    case 253: return "LV Special";
    default: return "Unknown";
    }
}

// One model key of a maker; a null key matches any model text.
struct SBodyKey {
    const char* model;
    std::int32_t code;
};

struct SBodyMaker {
    const char* maker;
    std::initializer_list<SBodyKey> keys;
};

// Makers and their keys in the order they are compared.
const SBodyMaker kBodyMakers[] = {
    {"TORVENMARK",
     {{"KLX", 100}, {"KLD", 119}, {"KW", 120}, {"WINDER KW", 120}, {"Q1", 128}, {"Q1D", 135}, {"Q2", 137},
      {"Q2D", 138}, {"Q2F", 144}, {"Q3D", 142}, {"T20", 139}, {"T20 (MOD)", 139}, {"T50", 140},
      {"T50 MECH.", 140}, {"KWC", 141}}},
    {"MAMIYA", {{"RZ67", 101}, {"645PRO", 112}, {"RB67", 124}, {"645AFD", 130}}},
    {"FUJI", {{"GX680 I & II", 110}, {"GX680 I&II", 110}, {"GX680 III", 113}}},
    {"ROLLEI",
     {{"OTHERS", 115}, {"ROL.OTHERS", 115}, {"6008INT", 108}, {"6008 INT", 108}, {"LENSCONTROL S", 116},
      {"LENSCTRL S", 116}, {"6008AF", 123}, {"6008 AF", 123}}},
    {"CONTAX", {{"645", 131}}},
    {"HORSEMAN", {{"DIGIFLEX II", 122}, {"DIGIFLEX", 122}}},
    {"SCHNEIDER", {{"SHUTTER", 134}, {"SCHNEIDER", 134}}},
    {"UNKNOWN", {{nullptr, kBodyUnknown}}},
    {"BLACK", {{"BOX", kBodyBlackBox}}},
    {"FLASH", {{"SYNC", 125}}},
    {"PINHOLE", {{nullptr, 126}}},
    {"GENERIC", {{nullptr, kBodyGeneric}}},
};

constexpr std::size_t kMaxBodyWord = 63;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string GetBackModelName(int backModel, int sensorType) {
    std::string name = ModelName(backModel);
    if (sensorType == 9)
        name += "-39";
    else if (sensorType == 8)
        name += "-31";
    else if (sensorType == 6 && backModel != 11 && backModel != 12)
        name += "-22";
    if (backModel == 27)
        name += "MS";
    return name;
}

std::size_t FormatBackId(std::int32_t serialNumber, int backModel, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0)
        return 0;
    const char* prefix = "KZ";
    if (backModel == 21)
        prefix = "DC";
    else if (backModel == 22)
        prefix = "DD";
    else if (backModel >= 23 && backModel <= 26)
        prefix = "KV";
    else if (backModel == 27)
        prefix = "DM";
    const int written = std::snprintf(buffer, size, "%s%08ld", prefix, static_cast<long>(serialNumber));
    if (written < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return std::strlen(buffer);
}

std::string FormatBackId(std::int32_t serialNumber, int backModel) {
    char buffer[24];
    const std::size_t length = FormatBackId(serialNumber, backModel, buffer, sizeof buffer);
    return std::string(buffer, length);
}

std::string GetCameraBodyName(std::int32_t bodyCode) {
    return BodyName(bodyCode);
}

std::int32_t ParseCameraBodyName(const std::string& text) {
    std::string maker;
    std::string model;
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    for (; at < text.size() && !IsBlank(text[at]); ++at)
        maker.push_back(Upper(text[at]));
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    // From the model text's first character on every blank or tab stays, as one blank each.
    for (; at < text.size(); ++at)
        model.push_back(IsBlank(text[at]) ? ' ' : Upper(text[at]));
    // A part that does not fit the table's fields names no body.
    if (maker.size() > kMaxBodyWord || model.size() > kMaxBodyWord)
        return kBodyUnknown;

    for (const SBodyMaker& entry : kBodyMakers) {
        if (maker != entry.maker)
            continue;
        for (const SBodyKey& key : entry.keys)
            if (key.model == nullptr || model == key.model)
                return key.code;
        return kBodyUnknown;
    }
    return kBodyUnknown;
}
