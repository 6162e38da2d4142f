#include "camera/capture/BackModelName.h"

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

}  // namespace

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
