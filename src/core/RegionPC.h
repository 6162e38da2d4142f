// CRegionPC: the desktop region, kept as a list of disjoint rectangles (right and bottom
// exclusive). Containment is exact: a rectangle that falls into a gap between two drawn
// areas is not contained, even though it lies inside their bounding box.
#pragma once

#include <memory>
#include <vector>

#include "core/Region.h"
#include "core/XRect.h"

class CRegionPC : public CRegion {
public:
    CRegionPC() = default;
    explicit CRegionPC(const CXRect& rect);
    // An exact copy of the area.
    CRegionPC(const CRegionPC& other) : CRegion(), m_rects(other.m_rects) {}
    // The bounding box of the other region.
    explicit CRegionPC(const CRegion& other);
    CRegionPC& operator=(const CRegionPC& other) {
        m_rects = other.m_rects;
        return *this;
    }
    ~CRegionPC() override = default;

    bool IsEmpty() const override;
    CXRect GetBounds() const override;
    void Clear() override;
    bool ContainsRect(const CXRect& rect) const override;
    // A rectangle with all four edges 0 changes nothing.
    void AddRect(const CXRect& rect) override;
    // The other region must be a CRegionPC; any other kind changes nothing.
    void SubtractRegion(const CRegion& other) override;
    // An all-zero rectangle changes nothing.
    void SubtractRect(const CXRect& rect) override;

    // The region becomes the bounding box of the other one.
    void Assign(const CRegion& other);
    void SetToRect(const CXRect& rect);
    std::unique_ptr<CRegionPC> CreateRgnCopy() const;
    // True for the same object, or when the two bounding boxes cover the same area.
    bool IsEqual(const CRegion& other) const;
    bool operator!=(const CRegion& other) const { return !IsEqual(other); }

    // The disjoint rectangles that make up the area.
    const std::vector<CXRect>& GetRects() const { return m_rects; }

private:
    std::vector<CXRect> m_rects;
};
