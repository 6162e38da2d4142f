// An in-memory key coder for tests of keyed forms: it records every written value in
// order and answers reads by the first key that matches ignoring letter case, with
// 0, false or empty for missing keys, as the real coder does.
#pragma once

#include <cctype>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/KeyCoder.h"

namespace {

class CFakeKeyCoder : public CKeyCoder {
public:
    using Value = std::variant<long, double, bool, std::string>;

    void WriteLong(const std::string& key, long value) override { entries.emplace_back(key, value); }
    void WriteDouble(const std::string& key, double value) override { entries.emplace_back(key, value); }
    void WriteBool(const std::string& key, bool value) override { entries.emplace_back(key, value); }
    void WriteString(const std::string& key, const std::string& value) override {
        entries.emplace_back(key, value);
    }
    void WriteObject(const std::string&, CStreamable*) override {}
    void WriteData(const std::string&, const void*, int) override {}

    long ReadLong(const std::string& key) override { return Get<long>(key); }
    double ReadDouble(const std::string& key) override { return Get<double>(key); }
    bool ReadBool(const std::string& key) override { return Get<bool>(key); }
    std::string ReadString(const std::string& key) override { return Get<std::string>(key); }
    void ReadObject(const std::string&, CStreamable*) override {}
    void ReadData(const std::string&, void*, int* size) override { *size = 0; }
    bool HasKey(const std::string& key) override { return Find(key) != nullptr; }

    bool WriteLongArray(const std::string&, const long*, int) override { return false; }
    bool WriteDoubleArray(const std::string&, const double*, int) override { return false; }
    bool WriteBoolArray(const std::string&, const bool*, int) override { return false; }
    bool WriteStringArray(const std::string&, const std::string*, int) override { return false; }
    bool WriteCStringArray(const std::string&, const char* const*, int) override { return false; }
    bool ReadDoubleArray(const std::string&, double*, unsigned* count) override { return Empty(count); }
    void WriteObjectList(const std::string&, CStreamable**, int) override {}
    bool ReadBoolArray(const std::string&, bool*, unsigned* count) override { return Empty(count); }
    bool ReadLongArray(const std::string&, long*, unsigned* count) override { return Empty(count); }
    bool ReadStringArray(const std::string&, std::string*, unsigned* count) override { return Empty(count); }
    void ReadObjectList(const std::string&, CStreamable**, unsigned* count) override { *count = 0; }
    CKeyCoderPC* CreateSubCoder(const std::string&) override { return nullptr; }

    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (const auto& entry : entries)
            keys.push_back(entry.first);
        return keys;
    }

    std::vector<std::pair<std::string, Value>> entries;

private:
    static bool SameKey(const std::string& a, const std::string& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    const Value* Find(const std::string& key) const {
        for (const auto& entry : entries)
            if (SameKey(entry.first, key))
                return &entry.second;
        return nullptr;
    }
    template <typename T>
    T Get(const std::string& key) const {
        const Value* value = Find(key);
        return value && std::holds_alternative<T>(*value) ? std::get<T>(*value) : T{};
    }
    static bool Empty(unsigned* count) {
        *count = 0;
        return false;
    }
};

} // namespace
