#include "raw/corrections/ColumnInfo.h"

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
    try {
        // An entry without its three fields is not an entry: nothing is taken from it.
        if (!coder->HasKey(kColumnInfoColumnKey) || !coder->HasKey(kColumnInfoPixelKey) ||
            !coder->HasKey(kColumnInfoCountKey))
            return 1;
        const auto version = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey) & 0xFF);
        const auto columnValue = static_cast<std::int32_t>(coder->ReadLong(kColumnInfoColumnKey));
        const auto pixelValue = static_cast<std::int32_t>(coder->ReadLong(kColumnInfoPixelKey));
        const auto countValue = static_cast<std::int32_t>(coder->ReadLong(kColumnInfoCountKey));
        m_storedVersion = version;
        column = columnValue;
        pixel = pixelValue;
        count = countValue;
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

namespace {

// Decodes one entry of a list and keeps whether it could be read.
class CColumnEntryReader : public CStreamable {
public:
    explicit CColumnEntryReader(CColumnInfo* entry) : m_entry(entry) {}
    int Decode(CKeyCoder* coder) override {
        m_failed = m_entry->Decode(coder) != 0;
        return m_failed ? 1 : 0;
    }
    bool Failed() const { return m_failed; }

private:
    CColumnInfo* m_entry;
    bool m_failed = true;
};

} // namespace

void EncodeColumnList(int count, CKeyCoder* coder, CColumnInfo* entries) {
    std::vector<CStreamable*> objects(static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t i = 0; i < objects.size(); ++i)
        objects[i] = &entries[i];
    coder->WriteObjectList(kColumnCorrectionColumnKey, objects.data(), static_cast<int>(objects.size()));
}

void DecodeColumnList(int* count, CKeyCoder* coder, CColumnInfo* entries) {
    if (!entries) {
        unsigned stored = 0;
        coder->ReadObjectList(kColumnCorrectionColumnKey, nullptr, &stored);
        *count = static_cast<int>(stored);
        return;
    }
    const auto capacity = static_cast<unsigned>(std::max(*count, 0));
    std::vector<CColumnEntryReader> readers;
    readers.reserve(capacity);
    std::vector<CStreamable*> objects(capacity);
    for (unsigned i = 0; i < capacity; ++i) {
        readers.emplace_back(&entries[i]);
        objects[i] = &readers[i];
    }
    unsigned read = capacity;
    coder->ReadObjectList(kColumnCorrectionColumnKey, objects.data(), &read);
    read = std::min(read, capacity);
    // The entries read are those before the first that could not be read.
    unsigned good = 0;
    while (good < read && !readers[good].Failed())
        ++good;
    *count = static_cast<int>(good);
}
