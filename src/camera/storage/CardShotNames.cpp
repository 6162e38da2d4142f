#include "camera/storage/CardShotNames.h"

#include <algorithm>
#include <cstdio>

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
