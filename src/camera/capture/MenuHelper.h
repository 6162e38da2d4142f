// CMenuHelper: the value list behind a camera-setting menu, items of a caption and a value.
// ToNumber gives the number a value stands for, so that menus can be compared and sorted by
// number; a plain list answers 0 for every value.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

template <typename T>
class CMenuHelper {
public:
    struct Item {
        std::string caption;
        T value;
    };

    CMenuHelper() = default;
    CMenuHelper(const CMenuHelper&) = default;
    CMenuHelper& operator=(const CMenuHelper&) = default;
    virtual ~CMenuHelper() = default;

    virtual long double ToNumber(T /*value*/) const { return 0.0L; }

    void AddItem(const std::string& caption, T value) { m_items.push_back(Item{caption, value}); }
    const std::vector<Item>& GetItems() const { return m_items; }
    int GetCount() const { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }

    // The caption of the item at the index; empty out of range.
    std::string GetItemName(int index) const {
        return InRange(index) ? m_items[Slot(index)].caption : std::string();
    }
    // The value of the item at the index; the fallback out of range.
    T GetValue(int index, T fallback) const { return InRange(index) ? m_items[Slot(index)].value : fallback; }
    // The index of the first item with exactly the value. Failing that, with `nearest`, the
    // item whose number lies closest to the value's (the earlier one of equals); else -1,
    // also for an empty menu.
    int FindItem(T value, bool nearest) const {
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].value == value)
                return static_cast<int>(i);
        if (!nearest || m_items.empty())
            return -1;
        const long double wanted = ToNumber(value);
        int best = 0;
        long double bestDistance = std::fabs(ToNumber(m_items[0].value) - wanted);
        for (std::size_t i = 1; i < m_items.size(); ++i) {
            const long double distance = std::fabs(ToNumber(m_items[i].value) - wanted);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<int>(i);
            }
        }
        return best;
    }

protected:
    bool InRange(int index) const { return index >= 0 && static_cast<std::size_t>(index) < m_items.size(); }
    static std::size_t Slot(int index) { return static_cast<std::size_t>(index); }

    std::vector<Item> m_items;
};

// A menu of 16.16 fractions (exposure times, f-numbers): the numerator in the high 16 bits,
// the denominator in the low 16.
class CRationalMenuHelper : public CMenuHelper<unsigned long> {
public:
    // Numerator / denominator; -1e8 when the denominator is 0, so that such a value sorts
    // before every real one.
    long double ToNumber(unsigned long value) const override;
};
