// The relative names of the per-device data folders below the preferences folder, each with
// its trailing separator: the device folders ("Devices", as the message catalogue names it
// when it is loaded), the setups ("Settings") and the batch presets ("Batch Presets").
#pragma once

#include <string>

std::u16string GetDevicesFolderName();
std::u16string GetSettingsFolderName();
std::u16string GetBatchPresetsFolderName();
