// A small in-memory key coder for the tests: keeps every entry in write order, reads the
// first entry of a key ignoring case, nests objects as child coders, and lets a test
// remove or replace entries to simulate older or damaged documents.
#pragma once

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core/KeyCoder.h"
#include "core/Streamable.h"

class CFakeKeyCoder : public CKeyCoder {
public:
    enum EKind { eLong, eDouble, eBool, eString, eObject, eLongArray, eObjectList };

    struct Entry {
        std::string key;
        EKind kind = eLong;
        long longValue = 0;
        double doubleValue = 0.0;
        bool boolValue = false;
        std::string text;
        std::vector<long> longs;
        std::vector<std::unique_ptr<CFakeKeyCoder>> objects;
    };

    std::vector<Entry> m_entries;

    // --- test helpers ---
    std::vector<std::string> KeyOrder() const {
        std::vector<std::string> keys;
        for (const Entry& e : m_entries)
            keys.push_back(e.key);
        return keys;
    }
    Entry* Find(const std::string& key) {
        for (Entry& e : m_entries)
            if (Same(e.key, key))
                return &e;
        return nullptr;
    }
    void Remove(const std::string& key) {
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const Entry& e) { return Same(e.key, key); }),
                        m_entries.end());
    }
    CFakeKeyCoder* Child(const std::string& key, std::size_t index = 0) {
        Entry* e = Find(key);
        return e && index < e->objects.size() ? e->objects[index].get() : nullptr;
    }

    // --- writers ---
    void WriteLong(const std::string& key, long value) override { Add(key, eLong).longValue = value; }
    void WriteDouble(const std::string& key, double value) override { Add(key, eDouble).doubleValue = value; }
    void WriteBool(const std::string& key, bool value) override { Add(key, eBool).boolValue = value; }
    void WriteString(const std::string& key, const std::string& value) override {
        Add(key, eString).text = value;
    }
    void WriteObject(const std::string& key, CStreamable* object) override {
        Entry& e = Add(key, eObject);
        e.objects.push_back(std::make_unique<CFakeKeyCoder>());
        object->Encode(e.objects.back().get());
    }
    void WriteData(const std::string&, const void*, int) override {}
    bool WriteLongArray(const std::string& key, const long* values, int count) override {
        Add(key, eLongArray).longs.assign(values, values + count);
        return count > 0;
    }
    bool WriteDoubleArray(const std::string&, const double*, int) override { return false; }
    bool WriteBoolArray(const std::string&, const bool*, int) override { return false; }
    bool WriteStringArray(const std::string&, const std::string*, int) override { return false; }
    bool WriteCStringArray(const std::string&, const char* const*, int) override { return false; }
    void WriteObjectList(const std::string& key, CStreamable** objects, int count) override {
        Entry& e = Add(key, eObjectList);
        for (int i = 0; i < count; ++i) {
            if (!objects[i])
                continue;
            e.objects.push_back(std::make_unique<CFakeKeyCoder>());
            objects[i]->Encode(e.objects.back().get());
        }
    }

    // --- readers ---
    long ReadLong(const std::string& key) override {
        Entry* e = Find(key);
        if (!e)
            return 0;
        if (e->kind == eDouble)
            return static_cast<long>(e->doubleValue);
        if (e->kind == eBool)
            return e->boolValue;
        return e->longValue;
    }
    double ReadDouble(const std::string& key) override {
        Entry* e = Find(key);
        if (!e)
            return 0.0;
        return e->kind == eDouble ? e->doubleValue : double(e->longValue);
    }
    bool ReadBool(const std::string& key) override {
        Entry* e = Find(key);
        if (!e)
            return false;
        return e->kind == eBool ? e->boolValue : e->longValue != 0;
    }
    std::string ReadString(const std::string& key) override {
        Entry* e = Find(key);
        return e ? e->text : std::string();
    }
    void ReadObject(const std::string& key, CStreamable* object) override {
        if (CFakeKeyCoder* child = Child(key))
            object->Decode(child);
    }
    void ReadData(const std::string&, void*, int* size) override { *size = 0; }
    bool HasKey(const std::string& key) override { return Find(key) != nullptr; }
    bool ReadDoubleArray(const std::string&, double*, unsigned* count) override {
        *count = 0;
        return false;
    }
    bool ReadBoolArray(const std::string&, bool*, unsigned* count) override {
        *count = 0;
        return false;
    }
    bool ReadLongArray(const std::string& key, long* values, unsigned* count) override {
        Entry* e = Find(key);
        const unsigned stored = e ? unsigned(e->longs.size()) : 0;
        if (!values) {
            *count = stored;
            return true;
        }
        *count = std::min(*count, stored);
        for (unsigned i = 0; i < *count; ++i)
            values[i] = e->longs[i];
        return *count > 0;
    }
    bool ReadStringArray(const std::string&, std::string*, unsigned* count) override {
        *count = 0;
        return false;
    }
    void ReadObjectList(const std::string& key, CStreamable** objects, unsigned* count) override {
        Entry* e = Find(key);
        const unsigned stored = e ? unsigned(e->objects.size()) : 0;
        if (!objects) {
            *count = stored;
            return;
        }
        *count = std::min(*count, stored);
        for (unsigned i = 0; i < *count; ++i)
            if (objects[i])
                objects[i]->Decode(e->objects[i].get());
    }
    CKeyCoderPC* CreateSubCoder(const std::string&) override { return nullptr; }

private:
    static bool Same(const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    }
    Entry& Add(const std::string& key, EKind kind) {
        m_entries.emplace_back();
        m_entries.back().key = key;
        m_entries.back().kind = kind;
        return m_entries.back();
    }
};
