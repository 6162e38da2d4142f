// One entry of a list of defective sensor columns (column, a pixel or kind value, a count)
// and the keyed form of a whole list.
#pragma once

#include <cstdint>

#include "core/Streamable.h"

class CKeyCoder;

// The pixel value of a column that the column detection added.
constexpr std::int32_t kDetectedColumnPixel = 32770;

class CColumnInfo : public CStreamable {
public:
    CColumnInfo() = default;
    CColumnInfo(std::int32_t columnValue, std::int32_t pixelValue, std::int32_t countValue)
        : column(columnValue), pixel(pixelValue), count(countValue) {}
    CColumnInfo(const CColumnInfo&) = default;
    CColumnInfo& operator=(const CColumnInfo&) = default;
    ~CColumnInfo() override = default;

    int Encode(CKeyCoder* coder) override;
    // 0 when the entry was read; otherwise 1 and the entry keeps its values (a key missing or
    // a coder that fails).
    int Decode(CKeyCoder* coder) override;

    std::int32_t column = 0;
    std::int32_t pixel = 0;
    std::int32_t count = 0;
};

// Writes the entries under the key "Column".
void EncodeColumnList(int count, CKeyCoder* coder, CColumnInfo* entries);
// With entries: reads at most *count entries and stores in *count the number read before
// the first entry that could not be read. Without
// entries: stores the number of entries the coder holds.
void DecodeColumnList(int* count, CKeyCoder* coder, CColumnInfo* entries);
