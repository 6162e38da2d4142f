#include "camera/storage/CardShotNames.h"

#include <algorithm>
#include <cstdio>

std::string PlainShotBaseName(const std::string& name) {
    std::string plain = name;
    for (char& c : plain) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F)
            c = '_';
    }
    for (std::size_t at = plain.find(".."); at != std::string::npos; at = plain.find("..", at))
        plain.replace(at, 2, "__");
    if (!plain.empty() && plain.front() == '.')
        plain.front() = '_';
    return plain;
}

std::string MakeCardShotFileName(const std::string& baseName, std::int32_t firstNumber, std::int32_t ordinal,
                                 const std::string& shotBaseName) {
    std::string base = baseName;
    std::int64_t number = 0;
    if (base.empty()) {
        base = shotBaseName;
        std::size_t cut = base.size();
        while (cut > 0 && base[cut - 1] >= '0' && base[cut - 1] <= '9')
            --cut;
        for (std::size_t i = cut; i < base.size(); ++i)
            number = std::min<std::int64_t>(number * 10 + (base[i] - '0'), 0x7FFFFFFF);
        base.resize(cut);
    }
    if (firstNumber != -1)
        number = static_cast<std::int64_t>(firstNumber) + ordinal - 1;
    char digits[32];
    std::snprintf(digits, sizeof digits, " %04lld.ruv", static_cast<long long>(number));
    return PlainShotBaseName(base) + digits;
}
