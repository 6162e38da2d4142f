// The abstract byte stream and the typed readers and writers of the binary forms.
//
// Multi-byte values are stored in the stream's byte order (big-endian unless the
// stream says otherwise). Positions and lengths are 32-bit signed byte counts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CFileSpec;
class CStreamable;
class CReadOnlyFileMap;
class CWritableFileMap;

// Results of CancelIO, WaitIO and SetAsync.
enum EStreamIOStatus : int {
    eIOFailed = 0,    // failed, or nothing to do
    eIODone = 1,      // CancelIO, SetAsync
    eIOCompleted = 2, // WaitIO: the pending operation completed
    eIOTimedOut = 4,  // WaitIO
    eIONotSupported = 6,
};

class CStream {
public:
    CStream() = default;
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    virtual void Read(void* destination, int count) = 0;
    virtual int Write(const void* source, int count) = 0;
    virtual void Seek(int position) = 0;
    virtual int GetPosition() = 0;
    virtual void Flush() = 0;
    // Fills the given specification with the stream's file; the base clears it.
    virtual CFileSpec& GetFileSpec(CFileSpec& spec);
    virtual int CancelIO() { return eIONotSupported; }
    virtual int WaitIO(int /*milliseconds*/) { return eIONotSupported; }
    virtual int SetAsync(bool /*async*/) { return eIONotSupported; }
    virtual bool IsAsync() { return m_async; }
    virtual int GetLength() = 0;
    virtual void SetLength(int length) = 0;
    virtual ~CStream() = default;
    virtual bool IsOpen() { return true; }
    // Bytes [offset, offset + size) of the stream's file mapped for writing, its blocks
    // reserved, for a writer that lays a large block down out of order; the file then holds
    // them whatever the position. Null (the base) for a stream without a file of its own, or
    // when the file system cannot reserve the blocks.
    virtual std::unique_ptr<CWritableFileMap> MapForWriting(std::uint64_t offset, std::uint64_t size);
    // The stream's whole file mapped for reading, its pages made ready as they are first
    // read: a read through it is no stream operation. Null (the base) for a stream without a
    // file of its own.
    virtual std::unique_ptr<CReadOnlyFileMap> MapForReading();

    void SetBigEndian(bool bigEndian) { m_bigEndian = bigEndian; }
    bool IsBigEndian() const { return m_bigEndian; }
    bool IsTemporary() const { return m_temporary; }
    bool IsDeleteOnClose() const { return m_deleteOnClose; }
    // A holder that keeps a temporary file clears the flag and deletes the file itself.
    void SetDeleteOnClose(bool on) { m_deleteOnClose = on; }

protected:
    bool m_bigEndian = true;
    bool m_temporary = false;
    bool m_deleteOnClose = false;
    bool m_async = false;
};

// Typed readers and writers. A reader that finds the stream short delivers the
// missing bytes as 0.
std::uint8_t ReadByte(CStream* stream);
void WriteByte(CStream* stream, std::uint8_t value);
bool ReadBool(CStream* stream);
void WriteBool(CStream* stream, bool value);
std::int16_t ReadShort(CStream* stream);
void WriteShort(CStream* stream, std::int16_t value);
std::int32_t ReadLong(CStream* stream);
void WriteLong(CStream* stream, std::int32_t value);
float ReadFloat(CStream* stream);
void WriteFloat(CStream* stream, float value);
double ReadDouble(CStream* stream);
void WriteDouble(CStream* stream, double value);

// Reads bytes up to and including a 0 byte, or `maxCount` bytes. The buffer holds
// `maxCount` bytes and always ends up terminated: when the stream has no 0 byte
// within `maxCount` bytes, all of them are consumed and the last stored one is
// replaced by the terminator.
void ReadCString(CStream* stream, char* buffer, std::int16_t maxCount);
void WriteCString(CStream* stream, const char* text);
std::string ReadStdString(CStream* stream);
void WriteStdString(CStream* stream, const std::string& text);

unsigned ReadShortArray(CStream* stream, std::int16_t* values, unsigned count);
unsigned WriteShortArray(CStream* stream, const std::int16_t* values, unsigned count);
unsigned ReadLongArray(CStream* stream, std::int32_t* values, unsigned count);
unsigned WriteLongArray(CStream* stream, const std::int32_t* values, unsigned count);

// Tagged objects: the class tag as a short, then the object's binary form.
// Reading them back (ReadTaggedStreamable) lives with the tagged classes.
void WriteTaggedStreamable(CStream* stream, CStreamable* object);

// Length-prefixed objects: the binary size as a long, then the binary form. The
// reader skips to the end of the announced length whatever the object consumed and
// answers the object's read result.
int GetStreamedSize(CStreamable* object, bool withLength);
void WriteStreamableWithLength(CStream* stream, CStreamable* object);
bool ReadStreamableWithLength(CStream* stream, CStreamable* object);
