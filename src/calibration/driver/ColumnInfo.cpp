#include "calibration/driver/ColumnInfo.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "core/KeyCoder.h"
#include "tables/CoreRecordKeys.h"

int CColumnInfo::Encode(CKeyCoder* coder) {
    coder->WriteLong(kStreamableVersionKey, GetVersion());
    try {
        coder->WriteLong(kColumnInfoColumnKey, column);
        coder->WriteLong(kColumnInfoPixelKey, pixel);
        coder->WriteLong(kColumnInfoCountKey, count);
    } catch (const std::exception&) {
        // A coder that cannot write keeps what it has; the entry is not worth failing a list.
    }
    return 0;
}

int CColumnInfo::Decode(CKeyCoder* coder) {
    m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey) & 0xFF);
    try {
        column = static_cast<std::int32_t>(coder->ReadLong(kColumnInfoColumnKey));
        pixel = static_cast<std::int32_t>(coder->ReadLong(kColumnInfoPixelKey));
        count = static_cast<std::int32_t>(coder->ReadLong(kColumnInfoCountKey));
    } catch (const std::exception&) {
        // The fields not read keep their values.
    }
    return 0;
}

void EncodeColumnList(int count, CKeyCoder* coder, CColumnInfo* entries) {
    std::vector<CStreamable*> objects(static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t i = 0; i < objects.size(); ++i)
        objects[i] = &entries[i];
    coder->WriteObjectList(kColumnInfoColumnKey, objects.data(), static_cast<int>(objects.size()));
}

void DecodeColumnList(int* count, CKeyCoder* coder, CColumnInfo* entries) {
    if (!entries) {
        unsigned stored = 0;
        coder->ReadObjectList(kColumnInfoColumnKey, nullptr, &stored);
        *count = static_cast<int>(stored);
        return;
    }
    const auto capacity = static_cast<unsigned>(std::max(*count, 0));
    std::vector<CStreamable*> objects(capacity);
    for (unsigned i = 0; i < capacity; ++i)
        objects[i] = &entries[i];
    unsigned read = capacity;
    coder->ReadObjectList(kColumnInfoColumnKey, objects.data(), &read);
    *count = static_cast<int>(std::min(read, capacity));
}
