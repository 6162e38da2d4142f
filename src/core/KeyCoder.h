// The keyed archive that every streamable's Encode and Decode see.
//
// A writer adds the key and its value after the coder's current position; a reader
// finds the first occurrence of the key, ignoring letter case. Missing keys are not
// errors: numbers read as 0, booleans as false, texts as empty, arrays with count 0,
// and objects keep their values. Array and object-list readers are called twice:
// with a null values pointer to get the count, then with a buffer of that size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CStream;
class CStreamable;
class CKeyCoderPC;

class CKeyCoder {
public:
    CKeyCoder() = default;
    CKeyCoder(const CKeyCoder&) = delete;
    CKeyCoder& operator=(const CKeyCoder&) = delete;
    virtual ~CKeyCoder() = default;

    virtual void WriteLong(const std::string& key, long value) = 0;
    virtual void WriteDouble(const std::string& key, double value) = 0;
    virtual void WriteBool(const std::string& key, bool value) = 0;
    virtual void WriteString(const std::string& key, const std::string& value) = 0;
    virtual void WriteWString(const std::string& /*key*/, const std::u16string& /*value*/) {}
    virtual void WriteObject(const std::string& key, CStreamable* object) = 0;
    virtual void WriteData(const std::string& key, const void* bytes, int count) = 0;

    virtual long ReadLong(const std::string& key) = 0;
    virtual double ReadDouble(const std::string& key) = 0;
    virtual bool ReadBool(const std::string& key) = 0;
    virtual std::string ReadString(const std::string& key) = 0;
    virtual std::u16string ReadWString(const std::string& /*key*/) { return {}; }
    virtual void ReadObject(const std::string& key, CStreamable* object) = 0;
    // With a null buffer, `size` receives the stored byte count; otherwise at most
    // `size` bytes are copied, and `size` again receives the stored byte count.
    virtual void ReadData(const std::string& key, void* buffer, int* size) = 0;
    virtual bool HasKey(const std::string& key) = 0;

    virtual bool WriteLongArray(const std::string& key, const long* values, int count) = 0;
    virtual bool WriteDoubleArray(const std::string& key, const double* values, int count) = 0;
    virtual bool WriteBoolArray(const std::string& key, const bool* values, int count) = 0;
    virtual bool WriteStringArray(const std::string& key, const std::string* values, int count) = 0;
    virtual bool WriteWStringArray(const std::string& /*key*/, const std::u16string* /*values*/,
                                   int /*count*/) {
        return false;
    }
    virtual bool WriteCStringArray(const std::string& key, const char* const* values, int count) = 0;
    virtual bool ReadDoubleArray(const std::string& key, double* values, unsigned* count) = 0;
    virtual void WriteObjectList(const std::string& key, CStreamable** objects, int count) = 0;
    virtual bool ReadBoolArray(const std::string& key, bool* values, unsigned* count) = 0;
    virtual bool ReadLongArray(const std::string& key, long* values, unsigned* count) = 0;
    virtual bool ReadStringArray(const std::string& key, std::string* values, unsigned* count) = 0;
    virtual bool ReadWStringArray(const std::string& /*key*/, std::u16string* /*values*/,
                                  unsigned* /*count*/) {
        return false;
    }
    virtual void ReadObjectList(const std::string& key, CStreamable** objects, unsigned* count) = 0;

    virtual std::int16_t WriteDocument(CStream* /*stream*/, bool /*withLength*/) { return 0; }
    virtual int GetDocumentLength() { return 0; }
    virtual CKeyCoderPC* CreateSubCoder(const std::string& key) = 0;
    virtual std::vector<std::string> GetKeys() { return {}; }
};

// Copies the text stored under `key` into `destination`: with a limit of 0 or less the whole
// text and its terminating zero; otherwise at most `limit` places, the places after a shorter
// text filled with zeros, and a text that reaches the limit cut at a whole UTF-8 character so
// that the last place is a zero.
void ReadStringInto(CKeyCoder* coder, std::string key, char* destination, int limit);
