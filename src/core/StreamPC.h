// File streams: CStreamPC (a file the program opens itself, or a growing memory file) and
// CHandleStreamPC (the stream the stream factory opens for every file, with the
// asynchronous mode of the system). Both turn the marker names "*temp*" and "*tempinc*"
// into files in the process's private temporary folder.
//
// Positions and lengths are 32-bit: a file of 2 GiB or more is refused when it is opened
// (a trace line says why), and a write that would pass that size is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "core/Stream.h"
#include "platform/FrameworkException.h"

class CStreamPC : public CStream {
public:
    // Open flags kept in the stream (read only, read-write, create).
    enum EOpenFlags : int { eModeRead = 0, eModeReadWrite = 2, eModeCreate = 0x1000 };

    // Without a file.
    CStreamPC();
    // Over an open file descriptor, which the stream then owns.
    explicit CStreamPC(int fd);
    // Opens the file of the file specification (see IsOpen).
    explicit CStreamPC(const CFileSpec& spec);
    // A memory stream that grows in steps of `growth` bytes (1024 when 0).
    static CStreamPC* CreateMemoryStream(int growth);
    ~CStreamPC() override;

    void Read(void* destination, int count) override;
    int Write(const void* source, int count) override;
    void Seek(int position) override;
    int GetPosition() override;
    void Flush() override;
    CFileSpec& GetFileSpec(CFileSpec& spec) override;
    int GetLength() override;
    void SetLength(int length) override;
    bool IsOpen() override;

    bool IsMemory() const { return m_memory; }
    // Sets the length of a memory stream; nothing for other streams.
    static void SetMemoryStreamLength(CStream* stream, int length);

private:
    bool Open(const CFileSpec& spec);
    bool OpenPath(const std::string& path, bool readOnly);
    bool RetryWithLegalName(const std::string& path, bool readOnly);

    int m_openFlags = 0;
    int m_fd = -1;
    std::string m_path;
    // The memory file.
    bool m_memory = false;
    std::vector<unsigned char> m_data;
    int m_memoryLength = 0;
    int m_memoryPosition = 0;
    int m_growth = 1024;
};

class CHandleStreamPC : public CStream {
public:
    // An empty, closed stream.
    CHandleStreamPC();
    explicit CHandleStreamPC(const CFileSpec& spec);
    // A scratch file ("MEM..." in the temporary folder) of `size` bytes, deleted with the stream.
    explicit CHandleStreamPC(int size);
    ~CHandleStreamPC() override;

    // Reads at the current position; the position advances by the requested count.
    void Read(void* destination, int count) override;
    // 1 when written, 0 otherwise.
    int Write(const void* source, int count) override;
    void Seek(int position) override;
    int GetPosition() override;
    void Flush() override;
    CFileSpec& GetFileSpec(CFileSpec& spec) override;
    // Every operation completes at once: nothing is ever pending, so there is nothing to
    // cancel (1) and nothing to wait for (0).
    int CancelIO() override;
    int WaitIO(int milliseconds) override;
    // 0 when unchanged; otherwise the file is opened again in the new mode: 1, or 0 when
    // that fails.
    int SetAsync(bool async) override;
    int GetLength() override;
    void SetLength(int length) override;
    bool IsOpen() override { return m_fd >= 0; }
    std::unique_ptr<CWritableFileMap> MapForWriting(std::uint64_t offset, std::uint64_t size) override;
    std::unique_ptr<CReadOnlyFileMap> MapForReading() override;

private:
    bool Open();

    CFileSpec m_spec;
    int m_fd = -1;
    std::int32_t m_position = 0;
};

// Whether the file of the file specification can be opened.
bool CanOpenFile(const CFileSpec& spec);
bool CanOpenFile(const std::string& path);
// False for an empty name or one holding a character the file system refuses ('/' or NUL).
bool IsLegalFileName(const std::string& name);
// Whether the name of a specification that holds a folder's name is legal.
bool HasLegalName(const CFileSpec& spec);
// Renames a file whose name holds refused characters (they are removed; an empty title
// becomes "Renamed") and points the file specification at the new name. Only for names the
// program made itself: listing a folder never renames the user's files.
bool RenameToLegalName(CFileSpec& spec);
// Deletes the left-over temporary files ("QVTemp...") of the process's temporary folder.
void RemoveTemporaryFiles();
