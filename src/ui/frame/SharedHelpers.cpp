#include "ui/frame/SharedHelpers.h"

#include <algorithm>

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

int CEditCaretNextWord(int position, std::u16string_view text) {
    const int n = static_cast<int>(text.size());
    if (n == 0 || position >= n)
        return position;
    if (position == n - 1)
        return n;
    const std::size_t space = text.find(u' ', static_cast<std::size_t>(std::max(position + 1, 0)));
    if (space == std::u16string_view::npos)
        return n;
    const std::size_t word = text.find_first_not_of(u' ', space);
    const int result = word == std::u16string_view::npos ? n - 1 : static_cast<int>(word) - 1;
    return result < 0 || result >= n ? n : result;
}

int CEditCaretPreviousWord(int position, std::u16string_view text) {
    if (position <= 0)
        return position;
    if (position == 1)
        return 0;
    const int n = static_cast<int>(text.size());
    const std::u16string_view head = text.substr(0, static_cast<std::size_t>(std::min(position - 1, n)));
    const std::size_t space = head.rfind(u' ');
    if (space == std::u16string_view::npos)
        return 0;
    const int result = static_cast<int>(space) + 1;
    return result < n ? result : 0;
}

std::string GetLocalServerPath() {
    CLocalServerManager* manager = GetLocalServerManager();
    return manager ? manager->GetServerPath() : std::string();
}
