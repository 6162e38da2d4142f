// CMenuHelper: the value list behind a camera-setting menu, items of a caption and a value.
// ToNumber gives the number a value stands for, so that menus can be compared and sorted by
// number; a plain list answers 0 for every value.
#pragma once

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

protected:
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
