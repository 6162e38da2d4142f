#pragma once

// A type-3 shot's small record as a back sends it (the back's word order): a 100 x 80 image
// taken in 2005, without a preview.

#include <cstdint>
#include <vector>

#include "imagefiles/K40RecordLayout.h"

inline std::vector<std::uint8_t> SmallShotRecord(std::uint32_t imageId) {
    std::vector<std::uint8_t> bytes(320);
    CK40RecordWriter w(bytes.data(), bytes.size(), true);
    w.SetByte(0, 1);
    w.SetByte(1, 1);
    w.SetLong(6, imageId);
    w.SetWord(15, 2005);
    w.SetByte(17, 3);
    w.SetByte(18, 4);
    w.SetLong(58, 4711);
    w.SetByte(101, 2);
    for (int at : {120, 128})
        w.SetWord(at, 100);
    for (int at : {122, 130})
        w.SetWord(at, 80);
    w.SetByte(246, 8);
    return bytes;
}
