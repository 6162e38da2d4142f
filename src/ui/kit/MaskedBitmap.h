// CMaskedBitmap: a small picture of the language pack whose magenta pixels (255, 0, 255) are
// transparent by convention; owner-drawn controls draw it with DrawTransparentBitmap and the
// key colour kMaskedBitmapKey. User-interface thread only.
#pragma once

#include <cstdint>

#include <QPixmap>
#include <QString>

inline constexpr std::uint32_t kMaskedBitmapKey = 0xFF00FF;

class CMaskedBitmap {
public:
    CMaskedBitmap() = default;
    virtual ~CMaskedBitmap() = default;

    // Loads the pack's bitmap of that number; false (and an empty picture) when it has none.
    bool LoadBitmap(int id);
    void SetPixmap(const QPixmap& pixmap) { m_pixmap = pixmap; }
    const QPixmap& GetPixmap() const { return m_pixmap; }
    bool IsLoaded() const { return !m_pixmap.isNull(); }

private:
    QPixmap m_pixmap;
};
