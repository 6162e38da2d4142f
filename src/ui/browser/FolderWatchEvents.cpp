// Parsing and pairing of inotify records, and the file-name filter of the folder watch.
#include "ui/browser/FolderWatchEvents.h"

#include <cstring>

namespace {

std::uint32_t FolderWatchLoad32(const std::uint8_t* at) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, 4); // records come in the host's byte order
    return value;
}

bool FolderWatchIsUtf8(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values above U+10FFFF are refused.
        if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

char FolderWatchFold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool FolderWatchGlob(const char* pattern, std::size_t pn, const char* name, std::size_t nn) {
    // Iterative matching with one back-tracking point for the last '*'.
    std::size_t p = 0, s = 0, starP = std::string::npos, starS = 0;
    while (s < nn) {
        if (p < pn && (pattern[p] == '?' || FolderWatchFold(pattern[p]) == FolderWatchFold(name[s]))) {
            ++p;
            ++s;
        } else if (p < pn && pattern[p] == '*') {
            starP = p++;
            starS = s;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    while (p < pn && pattern[p] == '*')
        ++p;
    return p == pn;
}

} // namespace

std::size_t ParseFolderWatchRecords(const std::uint8_t* data, std::size_t size,
                                    std::vector<SFolderWatchRecord>& records) {
    std::size_t at = 0;
    while (data && size - at >= kFolderWatchRecordHeader) {
        const std::uint32_t length = FolderWatchLoad32(data + at + 12);
        if (length > size - at - kFolderWatchRecordHeader)
            break; // runs past the data: not parsed
        SFolderWatchRecord record;
        record.wd = static_cast<std::int32_t>(FolderWatchLoad32(data + at));
        record.mask = FolderWatchLoad32(data + at + 4);
        record.cookie = FolderWatchLoad32(data + at + 8);
        const char* name = reinterpret_cast<const char*>(data + at + kFolderWatchRecordHeader);
        record.name.assign(name, strnlen(name, length));
        at += kFolderWatchRecordHeader + length;
        if (!FolderWatchIsUtf8(record.name) || record.name.find('/') != std::string::npos || record.name == "." ||
            record.name == "..")
            continue;
        records.push_back(std::move(record));
    }
    return at;
}

void PairFolderWatchRecords(const std::vector<SFolderWatchRecord>& records, SFolderWatchRecord& pendingMoveFrom,
                            bool& hasPending, std::vector<SFolderChange>& changes) {
    auto flushPending = [&] {
        if (!hasPending)
            return;
        hasPending = false;
        SFolderChange change;
        change.kind = SFolderChange::eRemoved;
        change.name = pendingMoveFrom.name;
        change.directory = (pendingMoveFrom.mask & eWatchIsDir) != 0;
        changes.push_back(std::move(change));
    };
    for (const SFolderWatchRecord& record : records) {
        const bool directory = (record.mask & eWatchIsDir) != 0;
        if (record.mask & eWatchOverflow) {
            flushPending();
            changes.push_back({SFolderChange::eOverflow, {}, {}, false});
            continue;
        }
        if (record.mask & (eWatchDeleteSelf | eWatchMoveSelf | eWatchUnmount | eWatchIgnored)) {
            flushPending();
            changes.push_back({SFolderChange::eFolderGone, {}, {}, false});
            continue;
        }
        if (record.name.empty())
            continue;
        if (record.mask & eWatchMovedTo) {
            if (hasPending && pendingMoveFrom.cookie == record.cookie && record.cookie != 0) {
                hasPending = false;
                changes.push_back({SFolderChange::eRenamed, pendingMoveFrom.name, record.name, directory});
                continue;
            }
            flushPending();
            changes.push_back({SFolderChange::eAdded, {}, record.name, directory});
            continue;
        }
        flushPending();
        if (record.mask & eWatchMovedFrom) {
            pendingMoveFrom = record;
            hasPending = true;
        } else if (record.mask & eWatchCreate) {
            changes.push_back({SFolderChange::eAdded, {}, record.name, directory, true});
        } else if (record.mask & eWatchDelete) {
            changes.push_back({SFolderChange::eRemoved, {}, record.name, directory});
        } else if (record.mask & (eWatchCloseWrite | eWatchModify)) {
            changes.push_back({SFolderChange::eModified, {}, record.name, directory});
        }
    }
}

bool MatchesWatchFilter(const std::string& name, const std::string& filter) {
    if (filter.empty())
        return true;
    std::size_t start = 0;
    while (start <= filter.size()) {
        std::size_t end = filter.find(';', start);
        if (end == std::string::npos)
            end = filter.size();
        std::size_t b = start, e = end;
        while (b < e && filter[b] == ' ')
            ++b;
        while (e > b && filter[e - 1] == ' ')
            --e;
        if (e > b && FolderWatchGlob(filter.data() + b, e - b, name.data(), name.size()))
            return true;
        start = end + 1;
    }
    return false;
}
