// The part-code table of the dialog that modifies the selected images: for each bit of the
// dialog's part mask, the four-character code of its part check box and the image kinds
// (bit n: image kind n) the part applies to. One table for the process, filled when the
// first dialog is built; looking up a bit without a row adds the row "****" with kinds 0,
// which every user skips. User-interface thread only; no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

struct PartCode {
    std::uint32_t code = 0; // first letter in the most significant byte
    std::int16_t kinds = 0;
};

using PartCodeMap = std::map<std::int32_t, PartCode>;

inline constexpr std::uint32_t kMissingPartCode = 0x2A2A2A2A; // "****"
// The bits the dialog walks: 0 to 17.
inline constexpr int kPartCodeBits = 18;

// The process-wide table (empty until FillPartCodeTable).
PartCodeMap& GetPartCodeTable();
// The row of the bit; a missing bit gets (and keeps) the row "****" with kinds 0.
PartCode LookupPartCode(std::int32_t bit);
// Fills the 17 rows unless bit 0 already has kinds 3 (the table is filled).
void FillPartCodeTable();
// The part mask of the checked boxes: bit n set when the row of bit n applies (kinds > 0)
// and its box is checked. Bits 0 to 17 only.
std::int32_t PartMaskFromChecks(const std::function<bool(std::uint32_t code)>& isChecked);
// Whether the part of the row may be offered for images of the given kinds (bit n: an
// image of kind n is among those to modify).
bool IsPartOffered(const PartCode& row, std::int16_t imageKinds);
