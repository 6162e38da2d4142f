#include "scanner/CatalogueFormat.h"

#include <cstdio>
#include <cstring>

#include "settings/MessageFactory.h"

std::string FormatCatalogueText(const std::string& format, std::initializer_list<long long> values) {
    std::string out;
    const long long* next = values.begin();
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ 0#", format[j]) != nullptr)
            ++j;
        while (j < format.size() && j - i < 8 && format[j] >= '0' && format[j] <= '9')
            ++j;
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h'))
            ++j;
        const char conversion = j < format.size() ? format[j] : '\0';
        if (std::strchr("diuxX", conversion) == nullptr || conversion == '\0' || next == values.end()) {
            out += format[i++];
            continue;
        }
        // Rebuild a safe specification: the flags and width as written, a long long length.
        std::string spec = format.substr(i, j - i);
        while (!spec.empty() && (spec.back() == 'l' || spec.back() == 'h'))
            spec.pop_back();
        spec += "ll";
        spec += conversion;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, spec.c_str(), *next++);
        out += buffer;
        i = j + 1;
    }
    return out;
}

std::string GetCatalogueMessage(short section, int number, std::initializer_list<long long> values) {
    CMessageFactory* factory = GetMessageFactory();
    if (factory == nullptr)
        return {};
    const std::string text = factory->GetMessage(section, number);
    return values.size() == 0 ? text : FormatCatalogueText(text, values);
}

void ShowCatalogueText(const std::string& text) {
    CMessageFactory* factory = GetMessageFactory();
    if (factory != nullptr && !text.empty())
        factory->ShowError(text);
}
