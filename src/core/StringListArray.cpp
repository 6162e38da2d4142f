// Named string lists and their keyed form.
#include "core/StringListArray.h"

#include <algorithm>

#include "core/KeyCoder.h"

namespace {
const std::string kKeylistKey = "Keylist";
}

CStringListArray::~CStringListArray() {
    Clear();
}

void CStringListArray::Clear() {
    m_lists.clear();
}

CStringListArray::List* CStringListArray::FindList(const std::string& name) {
    auto found = m_lists.find(name);
    return found == m_lists.end() ? nullptr : found->second.get();
}

void CStringListArray::SetList(const std::string& name, const List& strings) {
    m_lists[name] = std::make_unique<List>(strings);
}

void CStringListArray::GetNames(List& names) const {
    names.clear();
    for (const auto& [name, list] : m_lists) {
        names.push_back(name);
    }
}

int CStringListArray::Encode(CKeyCoder* coder) {
    List names;
    for (const auto& [name, list] : m_lists) {
        if (!list->empty()) {
            coder->WriteStringArray(name, list->data(), static_cast<int>(list->size()));
            names.push_back(name);
        }
    }
    if (!names.empty()) {
        coder->WriteStringArray(kKeylistKey, names.data(), static_cast<int>(names.size()));
    }
    return 0;
}

int CStringListArray::Decode(CKeyCoder* coder) {
    Clear();
    unsigned count = 0;
    coder->ReadStringArray(kKeylistKey, nullptr, &count);
    if (count == 0) {
        return 0;
    }
    List names(count);
    unsigned read = count;
    coder->ReadStringArray(kKeylistKey, names.data(), &read);
    names.resize(std::min(read, count));
    for (const std::string& name : names) {
        unsigned size = 0;
        coder->ReadStringArray(name, nullptr, &size);
        if (size == 0) {
            continue;
        }
        auto list = std::make_unique<List>(size);
        unsigned read = size;
        coder->ReadStringArray(name, list->data(), &read);
        list->resize(std::min(read, size));
        m_lists[name] = std::move(list);
    }
    return 0;
}
