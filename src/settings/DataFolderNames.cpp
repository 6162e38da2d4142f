#include "settings/DataFolderNames.h"

#include "settings/MessageFactory.h"

namespace {

// The message catalogue section of the device texts.
constexpr std::int16_t kDevicesMessageSection = 6;

} // namespace

std::u16string GetDevicesFolderName() {
    std::u16string name = u"Devices";
    // A catalogue without the text keeps the English name: an empty one would name the
    // preferences folder itself.
    if (CMessageFactory* catalogue = GetMessageFactory()) {
        const std::u16string text = catalogue->GetMessageW(kDevicesMessageSection, 1);
        if (!text.empty())
            name = text;
    }
    return name + u"/";
}

std::u16string GetSettingsFolderName() {
    return u"Settings/";
}

std::u16string GetBatchPresetsFolderName() {
    return u"Batch Presets/";
}
