#include "settings/LogList.h"

#include "core/FileSpec.h"

void CLogList::SetPreviewEntry(const CFileSpec* file, std::int16_t kind, const std::string& text,
                               std::int32_t width, std::int32_t height, const std::uint8_t* bytes) {
    StampPreview();
    m_current.m_kind = kind;
    m_current.m_text = text;
    m_current.m_secondText.clear();
    SetPreviewFileSpec(file);
    SetPreviewPixels(width, height, bytes);
}

void CLogList::SetPreviewPixels(std::int32_t width, std::int32_t height, const std::uint8_t* bytes) {
    const bool hasPixels = width > 0 && height > 0;
    const bool sameSize = width == m_current.m_pictureWidth && height == m_current.m_pictureHeight;
    // A picture never outlives the size it was made for.
    if (!hasPixels || bytes != nullptr || !sameSize)
        m_current.m_picture.reset();
    m_current.m_pictureWidth = width;
    m_current.m_pictureHeight = height;
    if (hasPixels && bytes != nullptr) {
        const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
        m_current.m_picture = std::make_shared<const std::vector<std::uint8_t>>(bytes, bytes + size);
    }
}

void CLogList::SetPreviewCaption(const std::string& text, bool second) {
    (second ? m_current.m_secondText : m_current.m_text) = text;
}

void CLogList::SetPreviewKind(std::int16_t kind) {
    m_current.m_kind = kind;
}

void CLogList::SetPreviewFileSpec(const CFileSpec* file) {
    m_current.m_file.reset();
    if (file != nullptr)
        m_current.m_file = std::make_shared<const CFileSpec>(*file);
}

void CLogList::StampPreview() {
    m_current.m_time = Now();
}

std::int16_t CLogList::Commit() {
    const auto index = static_cast<std::int16_t>(m_entries.size());
    m_entries.push_back(m_current);
    m_current.m_file.reset();
    m_current.m_picture.reset();
    return index;
}

std::int16_t CLogList::AddEntry(std::int16_t kind, const std::string& text, const CFileSpec* file,
                                std::int32_t width, std::int32_t height, const std::uint8_t* bytes) {
    SetPreviewEntry(file, kind, text, width, height, bytes);
    return Commit();
}

LogListEntry CLogList::GetEntry(std::int16_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
        return {};
    return m_entries[static_cast<std::size_t>(index)];
}
