#include "ui/frame/SharedHelpers.h"

#include "devices/LocalServerManager.h"

double MinDouble(double a, double b) {
    return a < b ? a : b;
}

double MaxDouble(double a, double b) {
    return a > b ? a : b;
}

double Clamp(double value, double minimum, double maximum) {
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    return value;
}

std::string GetLocalServerPath() {
    CLocalServerManager* manager = GetLocalServerManager();
    return manager ? manager->GetServerPath() : std::string();
}
