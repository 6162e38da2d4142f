// The base of every persistent data object: a binary form on a CStream and a keyed
// form on a CKeyCoder, both produced by the object itself.
#pragma once

#include <cstdint>

class CStream;
class CKeyCoder;

// Class tags of the objects that can be stored as tagged objects.
enum EStreamableClassTag : int {
    eClassTagBase = 0,
    eClassTagImageDescription = 1,
    eClassTagImageCorrection = 2,
    eClassTagPointCurve = 3,
    eClassTagPreferences = 4,
    eClassTagCameraPreferences = 9,
};

class CStreamable {
public:
    CStreamable() = default;
    CStreamable(const CStreamable&) = default;
    CStreamable& operator=(const CStreamable&) = default;

    // Binary form: the version byte, then the fields of the subclass.
    virtual bool ReadFromStream(CStream* stream);
    virtual void WriteToStream(CStream* stream);
    virtual std::int8_t GetVersion();
    virtual int GetClassTag();
    virtual ~CStreamable() = default;
    // Keyed form: "streamableVersion", then the fields of the subclass.
    virtual int Encode(CKeyCoder* coder);
    virtual int Decode(CKeyCoder* coder);

    std::int8_t GetStoredVersion() const { return m_storedVersion; }
    // For value objects whose version byte travels with them when they are copied field by field.
    void SetStoredVersion(std::int8_t version) { m_storedVersion = version; }

protected:
    std::int8_t m_storedVersion = 0;
};
