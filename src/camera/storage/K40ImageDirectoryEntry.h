// CK40_ImageDirectoryEntry: one file of a camera back's card image directory. File id and
// back id together identify a file on the card. A new entry is empty and not in use until a
// card reader fills it.
#pragma once

#include <cstdint>
#include <string>

class CK40_ImageDirectoryEntry {
public:
    CK40_ImageDirectoryEntry() = default;

    std::uint32_t fileId = 0;
    std::uint32_t backId = 0;
    // A file of a folder copy: the data offset from its card file header, and offset plus
    // length; 0 for a file listed by the back.
    std::uint32_t dataStart = 0;
    std::uint32_t dataEnd = 0;
    // The first sectors of the small record (header and preview) and the large record.
    std::uint32_t smallLocation = 0;
    std::uint32_t largeLocation = 0;
    // 1 for an entry that holds a card file.
    std::int32_t inUse = 0;
    // The file waits for a batched deletion.
    bool marked = false;
    std::string name;
};
