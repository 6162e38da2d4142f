#include "core/RegionPC.h"

#include <algorithm>

namespace {

bool IsZero(const CXRect& r) {
    return r.m_left == 0 && r.m_top == 0 && r.m_right == 0 && r.m_bottom == 0;
}

bool Overlaps(const CXRect& a, const CXRect& b) {
    return a.m_left < b.m_right && b.m_left < a.m_right && a.m_top < b.m_bottom && b.m_top < a.m_bottom;
}

// Appends the parts of piece outside cut (at most four rectangles).
void AppendDifference(const CXRect& piece, const CXRect& cut, std::vector<CXRect>& out) {
    if (!Overlaps(piece, cut)) {
        out.push_back(piece);
        return;
    }
    if (piece.m_top < cut.m_top)
        out.emplace_back(piece.m_left, piece.m_top, piece.m_right, cut.m_top);
    if (cut.m_bottom < piece.m_bottom)
        out.emplace_back(piece.m_left, cut.m_bottom, piece.m_right, piece.m_bottom);
    std::int32_t top = std::max(piece.m_top, cut.m_top);
    std::int32_t bottom = std::min(piece.m_bottom, cut.m_bottom);
    if (piece.m_left < cut.m_left)
        out.emplace_back(piece.m_left, top, cut.m_left, bottom);
    if (cut.m_right < piece.m_right)
        out.emplace_back(cut.m_right, top, piece.m_right, bottom);
}

// The parts of rect not covered by any of the rectangles.
std::vector<CXRect> Uncovered(const CXRect& rect, const std::vector<CXRect>& covered) {
    std::vector<CXRect> pieces{rect};
    std::vector<CXRect> next;
    for (const CXRect& cut : covered) {
        next.clear();
        for (const CXRect& piece : pieces)
            AppendDifference(piece, cut, next);
        pieces.swap(next);
        if (pieces.empty())
            break;
    }
    return pieces;
}

// Normalised copy: an empty rectangle (no area) becomes none.
bool HasArea(const CXRect& r) {
    return r.m_left < r.m_right && r.m_top < r.m_bottom;
}

} // namespace

CRegionPC::CRegionPC(const CXRect& rect) {
    AddRect(rect);
}

CRegionPC::CRegionPC(const CRegion& other) {
    AddRect(other.GetBounds());
}

bool CRegionPC::IsEmpty() const {
    CXRect bounds = GetBounds();
    return !(bounds.m_left < bounds.m_right && bounds.m_top < bounds.m_bottom);
}

CXRect CRegionPC::GetBounds() const {
    if (m_rects.empty())
        return CXRect();
    CXRect bounds = m_rects.front();
    for (const CXRect& r : m_rects) {
        bounds.m_left = std::min(bounds.m_left, r.m_left);
        bounds.m_top = std::min(bounds.m_top, r.m_top);
        bounds.m_right = std::max(bounds.m_right, r.m_right);
        bounds.m_bottom = std::max(bounds.m_bottom, r.m_bottom);
    }
    return bounds;
}

void CRegionPC::Clear() {
    m_rects.clear();
}

bool CRegionPC::ContainsRect(const CXRect& rect) const {
    if (!HasArea(rect))
        return true;
    CXRect bounds = GetBounds();
    if (rect.m_left < bounds.m_left || rect.m_top < bounds.m_top || rect.m_right > bounds.m_right ||
        rect.m_bottom > bounds.m_bottom)
        return false;
    return Uncovered(rect, m_rects).empty();
}

void CRegionPC::AddRect(const CXRect& rect) {
    if (IsZero(rect) || !HasArea(rect))
        return;
    for (const CXRect& piece : Uncovered(rect, m_rects))
        m_rects.push_back(piece);
}

void CRegionPC::SubtractRect(const CXRect& rect) {
    if (IsZero(rect) || !HasArea(rect) || m_rects.empty())
        return;
    std::vector<CXRect> kept;
    kept.reserve(m_rects.size());
    for (const CXRect& piece : m_rects)
        AppendDifference(piece, rect, kept);
    m_rects.swap(kept);
}

void CRegionPC::SubtractRegion(const CRegion& other) {
    const auto* same = dynamic_cast<const CRegionPC*>(&other);
    if (!same || m_rects.empty())
        return;
    if (same == this) {
        m_rects.clear();
        return;
    }
    for (const CXRect& cut : same->m_rects)
        SubtractRect(cut);
}

void CRegionPC::Assign(const CRegion& other) {
    if (&other == this)
        return;
    CXRect bounds = other.GetBounds();
    Clear();
    AddRect(bounds);
}

void CRegionPC::SetToRect(const CXRect& rect) {
    Clear();
    AddRect(rect);
}

std::unique_ptr<CRegionPC> CRegionPC::CreateRgnCopy() const {
    return std::make_unique<CRegionPC>(*this);
}

bool CRegionPC::IsEqual(const CRegion& other) const {
    if (&other == this)
        return true;
    return GetBounds() == other.GetBounds();
}
