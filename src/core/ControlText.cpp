#include "core/ControlText.h"

#include <cstdlib>

#include "platform/StringConversions.h"

bool SetControlTextIfChanged(IControlTextWindow* window, const std::u16string& text) {
    if (window == nullptr)
        return false;
    const std::u16string current = window->GetControlText(kControlTextStatusId);
    const bool changed = CompareWStringsNoCase(current, text) != 0 || (current.empty() && !text.empty());
    if (!changed)
        return false;
    window->SetControlText(kControlTextStatusId, text);
    return true;
}

int GetControlInt(IControlTextWindow* window, int controlId) {
    if (window == nullptr)
        return 0;
    return std::atoi(WideToUtf8String(window->GetControlText(controlId)).c_str());
}

bool SetControlIntIfChanged(IControlTextWindow* window, int controlId, int value) {
    if (window == nullptr)
        return false;
    const std::u16string current = window->GetControlText(controlId);
    if (!current.empty() && GetControlInt(window, controlId) == value)
        return false;
    window->SetControlText(controlId, Utf8StringToWide(std::to_string(value)));
    return true;
}
