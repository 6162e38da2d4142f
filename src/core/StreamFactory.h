// CStreamFactory: the platform-neutral interface through which the program opens file
// and memory streams, makes key coders and asks file-system questions. One factory
// exists per process, installed at start-up and reached through gStreamFactory.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/FileSpec.h"

class CDateTime;
class CKeyCoder;
class CStream;

class CStreamFactory {
public:
    CStreamFactory();
    CStreamFactory(const CStreamFactory&) = delete;
    CStreamFactory& operator=(const CStreamFactory&) = delete;
    virtual ~CStreamFactory() = default;

    // A new stream on the file, positioned at 0 and big-endian, owned by the caller; none
    // when the file cannot be opened. Read only when the file specification says so,
    // otherwise read-write, created when missing.
    virtual CStream* OpenStream(CFileSpec spec) = 0;
    // A new stream over an open file descriptor, which the stream then owns.
    virtual CStream* CreateStream(int fd) = 0;
    // The text of the file specification in the factory's buffer, valid until the next call;
    // this base copies the name.
    virtual const char* GetPathText(CFileSpec spec);
    // The path of a firmware file; this base returns the name itself.
    virtual const char* GetFirmwarePath(const char* name);
    // 0 when the file was deleted; -39 when it does not exist or cannot be deleted.
    virtual std::int16_t DeleteFile(const CFileSpec& spec) = 0;
    virtual double GetFreeSpace(const CFileSpec& spec) = 0;
    virtual bool IsTemporaryFolder(const CFileSpec& spec) = 0;
    // The files (and, unless filesOnly, the folders) of a folder; an empty extension set
    // takes every file.
    virtual std::vector<CFileSpec> ListFiles(const CFileSpec& folder, const std::set<std::string>& extensions,
                                             bool filesOnly) = 0;
    // With a stream: a coder that decodes the record there (length 0: read the length
    // prefix first). Without: an empty coder to encode into. Owned by the caller; none
    // when it cannot be made.
    virtual CKeyCoder* CreateKeyCoder(CStream* stream, int length) = 0;
    // The file's modification and creation times (local time); this base knows neither.
    virtual bool GetFileTimes(const CFileSpec& spec, CDateTime* modified, CDateTime* created);
    virtual bool CreateFolder(const CFileSpec& spec) = 0;
    // A specification of a file that does not exist yet, named after the given one.
    virtual CFileSpec MakeUniqueFileSpec(const CFileSpec& spec) = 0;
    // A memory stream that grows in steps of `growth` bytes.
    virtual CStream* CreateMemoryStream(int growth) = 0;
    // Creates the folder "<baseName> NNN" inside the folder, numbered one above the
    // highest number already there, and returns its specification.
    virtual CFileSpec CreateNumberedFolder(const CFileSpec& folder, const std::string& baseName) = 0;

protected:
    static constexpr int kPathBufferSize = 1024;
    char m_pathBuffer[kPathBufferSize] = {};
};

// The process's factory; none before start-up installs one.
extern CStreamFactory* gStreamFactory;

// Installs the process's factory (owned), deleting an earlier one; null removes it.
void SetStreamFactory(CStreamFactory* factory);
