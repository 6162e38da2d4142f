// CRegion: a set of rectangles, through which the preview's buffer handler tracks which
// parts of an off-screen image are already rendered. The platform layer implements it.
#pragma once

class CXRect;

class CRegion {
public:
    CRegion() = default;
    CRegion(const CRegion&) = delete;
    CRegion& operator=(const CRegion&) = delete;
    virtual ~CRegion() = default;

    // True when the bounding box is empty.
    virtual bool IsEmpty() const = 0;
    virtual CXRect GetBounds() const = 0;
    virtual void Clear() = 0;
    // True when the rectangle is covered by the region.
    virtual bool ContainsRect(const CXRect& rect) const = 0;
    virtual void AddRect(const CXRect& rect) = 0;
    virtual void SubtractRegion(const CRegion& region) = 0;
    // A rectangle with all four coordinates 0 is ignored.
    virtual void SubtractRect(const CXRect& rect) = 0;
};
