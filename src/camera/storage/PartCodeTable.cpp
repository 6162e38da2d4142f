#include "camera/storage/PartCodeTable.h"

#include <array>

namespace {

constexpr std::uint32_t CodeOf(const char (&text)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

struct SPartRow {
    std::int32_t bit;
    std::uint32_t code;
    std::int16_t kinds;
};

// Bit 5 has no part.
constexpr std::array<SPartRow, 17> kPartRows{{
    {0, CodeOf("ugrs"), 3},  {1, CodeOf("ugrc"), 3},  {2, CodeOf("uhsh"), 3},  {3, CodeOf("ucco"), 3},
    {4, CodeOf("uusm"), 3},  {6, CodeOf("ucno"), 3},  {7, CodeOf("ulco"), 2},  {8, CodeOf("uwba"), 2},
    {9, CodeOf("ueco"), 2},  {10, CodeOf("umod"), 3}, {11, CodeOf("uicc"), 3}, {12, CodeOf("ufty"), 1},
    {13, CodeOf("ucro"), 3}, {14, CodeOf("uzoo"), 3}, {15, CodeOf("uori"), 3}, {16, CodeOf("ufto"), 1},
    {17, CodeOf("unlb"), 2},
}};

} // namespace

PartCodeMap& GetPartCodeTable() {
    static PartCodeMap table;
    return table;
}

PartCode LookupPartCode(std::int32_t bit) {
    PartCodeMap& table = GetPartCodeTable();
    const auto found = table.find(bit);
    if (found != table.end())
        return found->second;
    const PartCode missing{kMissingPartCode, 0};
    table.emplace(bit, missing);
    return missing;
}

void FillPartCodeTable() {
    if (LookupPartCode(0).kinds == 3)
        return;
    PartCodeMap& table = GetPartCodeTable();
    table.clear();
    for (const SPartRow& row : kPartRows)
        table.emplace(row.bit, PartCode{row.code, row.kinds});
}

std::int32_t PartMaskFromChecks(const std::function<bool(std::uint32_t code)>& isChecked) {
    std::int32_t mask = 0;
    for (std::int32_t bit = 0; bit < kPartCodeBits; ++bit) {
        const PartCode row = LookupPartCode(bit);
        if (row.kinds > 0 && isChecked(row.code))
            mask |= std::int32_t{1} << bit;
    }
    return mask;
}

bool IsPartOffered(const PartCode& row, std::int16_t imageKinds) {
    return row.kinds > 0 && (row.kinds & imageKinds) != 0;
}
