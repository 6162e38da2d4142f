// The raw development's preview expansion is one 256-entry table. Its segments follow the
// backs' own preview coding, so the table is filled once from the card records' expansion.
#include "imagefiles/RawPreviewExpansion.h"

#include <array>
#include <cstddef>

#include "imagefiles/ExposureCodes.h"

namespace {

const std::array<std::uint16_t, 256>& RawPreviewExpansionTable() {
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> values{};
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = ExpandPreviewSample(static_cast<std::uint8_t>(i));
        return values;
    }();
    return table;
}

} // namespace

std::uint16_t ExpandRawPreviewSample(std::uint8_t sample) {
    return RawPreviewExpansionTable()[sample];
}
