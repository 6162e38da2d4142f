// CRegion: an area made of rectangles, which the offscreen buffers and the preview use to
// track what is already drawn and what still needs drawing.
#pragma once

class CXRect;

class CRegion {
public:
    CRegion() = default;
    CRegion(const CRegion&) = default;
    CRegion& operator=(const CRegion&) = default;
    virtual ~CRegion() = default;

    virtual bool IsEmpty() const = 0;
    // The bounding box; all 0 for an empty region.
    virtual CXRect GetBounds() const = 0;
    virtual void Clear() = 0;
    virtual bool ContainsRect(const CXRect& rect) const = 0;
    virtual void AddRect(const CXRect& rect) = 0;
    // The other region must be of the same implementation.
    virtual void SubtractRegion(const CRegion& other) = 0;
    virtual void SubtractRect(const CXRect& rect) = 0;
};
