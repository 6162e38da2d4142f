// Named lists of UTF-8 strings, kept in name order and stored on a key coder: the setup
// menus of the preferences and the help texts of the debug keys live in one.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Streamable.h"

class CStringListArray : public CStreamable {
public:
    using List = std::vector<std::string>;

    CStringListArray() = default;
    CStringListArray(const CStringListArray&) = delete;
    CStringListArray& operator=(const CStringListArray&) = delete;
    ~CStringListArray() override;

    // Keyed form: under each name with a non-empty list a string array of the list, then
    // under "Keylist" the array of those names; an empty object writes nothing.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    void Clear();
    // The list of that name (exact comparison), or null.
    List* FindList(const std::string& name);
    // Replaces the list of that name by a copy of `strings`.
    void SetList(const std::string& name, const List& strings);
    // Empties `names`, then fills it with every name in byte order.
    void GetNames(List& names) const;
    int GetCount() const { return static_cast<int>(m_lists.size()); }

private:
    std::map<std::string, std::unique_ptr<List>> m_lists;
};
