// The log list: an ordered record of events that a log window shows as a list. Each entry
// has a kind, two lines of text, the time it was made and, optionally, a file and a small
// RGB picture. An entry is built in the list's current entry and then committed, which
// stores a copy and hands the attachments over to it. The clock is left to the platform
// subclass (CLogListPC).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DateTime.h"

class CFileSpec;

struct LogListEntry {
    std::int32_t m_kind = 0;
    std::string m_text;
    std::string m_secondText;
    CDateTime m_time;
    // Attachments are shared by every copy of an entry, so that an entry handed out by
    // the list stays whole after the list is gone.
    std::shared_ptr<const CFileSpec> m_file;
    std::int32_t m_pictureWidth = 0;
    std::int32_t m_pictureHeight = 0;
    // Width x height pixels of three bytes (RGB), or none.
    std::shared_ptr<const std::vector<std::uint8_t>> m_picture;
};

class CLogList {
public:
    CLogList() = default;
    CLogList(const CLogList&) = delete;
    CLogList& operator=(const CLogList&) = delete;
    virtual ~CLogList() = default;

    // The current date and time.
    virtual CDateTime Now() = 0;

    // Fills the current entry: the time now, the kind and first text, an empty second
    // text, a copy of the file (or none) and the picture.
    void SetPreviewEntry(const CFileSpec* file, std::int16_t kind, const std::string& text, std::int32_t width,
                         std::int32_t height, const std::uint8_t* bytes);
    // With bytes and a size of at least one pixel: a copy of width x height x 3 bytes.
    // Without bytes the current picture is kept only while the size stays the same; a
    // size of no pixels (0 or negative) drops it.
    void SetPreviewPixels(std::int32_t width, std::int32_t height, const std::uint8_t* bytes);
    // The second caption when `second` is set, else the first.
    void SetPreviewCaption(const std::string& text, bool second);
    void SetPreviewKind(std::int16_t kind);
    void SetPreviewFileSpec(const CFileSpec* file);
    void StampPreview();
    // Appends a copy of the current entry, which then lets go of its file and picture (the
    // stored entry holds them now; texts, kind, time and size stay). Returns the index of
    // the new entry.
    std::int16_t Commit();
    // SetPreviewEntry, then Commit.
    std::int16_t AddEntry(std::int16_t kind, const std::string& text, const CFileSpec* file,
                          std::int32_t width, std::int32_t height, const std::uint8_t* bytes);

    // A copy of the committed entry (sharing its attachments); an empty entry for an index
    // that is negative or not below the count.
    LogListEntry GetEntry(std::int16_t index) const;
    std::size_t GetCount() const { return m_entries.size(); }
    // Drops every committed entry; the current entry stays.
    void Clear() { m_entries.clear(); }
    const LogListEntry& GetCurrent() const { return m_current; }

private:
    LogListEntry m_current;
    std::vector<LogListEntry> m_entries;
};
