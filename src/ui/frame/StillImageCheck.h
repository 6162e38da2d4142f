// The device-list check's look at the still-image list: whether the list changed, and
// whether the current device is still in it, by its driver port ("/dev/sg" and its number)
// or by the port name of its open driver device.
#pragma once

#include <string>

class CStillImageManager;

// True when the name is a driver port whose number (the decimal digits after "/dev/sg")
// equals `number`.
bool IsDriverPortOfNumber(const std::string& name, int number);

// Rebuilds the manager's list with the accepted vendors; true when it changed. Only then is
// `found` set: the list holds a port of `deviceNumber`, or, when `keptPort` is not empty,
// the list still holds that port. `found` is left alone otherwise.
bool CompareStillImageList(CStillImageManager& manager, int deviceNumber, const std::string& keptPort,
                           bool& found);
