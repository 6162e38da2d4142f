#include "core/StreamPC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "core/TempNames.h"
#include "core/TraceLog.h"
#include "platform/DriveType.h"
#include "platform/FileMap.h"
#include "platform/TempFolder.h"
#include "tables/StreamLocks.h"

namespace {

// The largest file the 32-bit positions reach.
constexpr long long kMaxFileSize = INT_MAX;
// The characters the file system refuses in a name.
constexpr char kIllegalCharacters[] = {'/', '\0'};

bool FileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Gives the owner read and write rights to an existing file that is opened for writing. A file
// opened for reading is left as it is (its mode and its change time), and so is one that has
// the rights already: reading a source never changes it.
void MakeWritableForWriting(const std::string& path, bool readOnly) {
    if (readOnly) {
        return;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) {
        ::chmod(path.c_str(), info.st_mode | S_IRUSR | S_IWUSR);
    }
}

// Opens a file for a stream; refuses one that the 32-bit positions cannot address.
int OpenFileDescriptor(const std::string& path, bool readOnly, bool create) {
    int flags = (readOnly && !create ? O_RDONLY : (readOnly ? O_RDONLY : O_RDWR)) | O_CLOEXEC;
    if (create) {
        flags |= O_CREAT;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    if (info.st_size > kMaxFileSize) {
        TraceLog(0xFFFFFFFF, "File stream: %s is 2 GiB or larger and cannot be opened", path.c_str());
        ::close(fd);
        errno = EFBIG;
        return -1;
    }
    return fd;
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool WriteAllAt(int fd, const unsigned char* bytes, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t written = ::pwrite(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Reads what there is; false only for an error.
bool ReadAt(int fd, unsigned char* bytes, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

// --- CStreamPC ---

CStreamPC::CStreamPC() = default;

CStreamPC::CStreamPC(int fd) : m_fd(fd) {}

CStreamPC::CStreamPC(const CFileSpec& spec) {
    Open(spec);
}

CStreamPC* CStreamPC::CreateMemoryStream(int growth) {
    auto* stream = new CStreamPC();
    stream->m_memory = true;
    stream->m_growth = growth > 0 ? growth : 1024;
    return stream;
}

bool CStreamPC::Open(const CFileSpec& spec) {
    std::string path = spec.GetFullPath();
    if (!path.empty()) {
        MakeWritableForWriting(path, spec.IsReadOnly());
    }
    if (spec.IsTempFile()) {
        const TempFileName name = MakeTempFileName(spec.GetName(), GetStreamPCTempCounter());
        m_deleteOnClose = name.numbered;
        path = MakeTempFilePath(name.name);
        m_temporary = true;
    }
    if (path.empty()) {
        return false;
    }
    m_openFlags = spec.IsReadOnly() ? eModeRead : eModeReadWrite;
    return OpenPath(path, spec.IsReadOnly()) || RetryWithLegalName(path, spec.IsReadOnly());
}

// A name with characters the file system refuses gets them removed, once, and the file is
// opened under its new name.
bool CStreamPC::RetryWithLegalName(const std::string& path, bool readOnly) {
    if (IsLegalFileName(FileNameOf(path))) {
        return false;
    }
    CFileSpec renamed;
    renamed.SetName(FileNameOf(path));
    renamed.SetPath(FolderOf(path));
    if (!RenameToLegalName(renamed) || !FileExists(renamed.GetFullPath())) {
        return false;
    }
    return OpenPath(renamed.GetFullPath(), readOnly);
}

bool CStreamPC::OpenPath(const std::string& path, bool readOnly) {
    // A missing file is created, read-write, whatever the file specification asks.
    const bool missing = !FileExists(path);
    m_fd = OpenFileDescriptor(path, missing ? false : readOnly, missing);
    if (missing) {
        m_openFlags = eModeCreate | eModeReadWrite;
    }
    if (m_fd >= 0) {
        m_path = path;
    }
    return m_fd >= 0;
}

CStreamPC::~CStreamPC() {
    if (m_fd >= 0) {
        ::close(m_fd);
        if (m_deleteOnClose && FileExists(m_path)) {
            ::unlink(m_path.c_str());
        }
    }
}

void CStreamPC::Read(void* destination, int count) {
    if (destination == nullptr || count <= 0) {
        return;
    }
    std::lock_guard<CNamedMutex> lock(GetStreamPCLock());
    if (m_memory) {
        const int available = std::max(0, std::min(count, m_memoryLength - m_memoryPosition));
        if (available > 0)
            std::memcpy(destination, m_data.data() + m_memoryPosition, static_cast<std::size_t>(available));
        m_memoryPosition += available;
        return;
    }
    if (m_fd < 0) {
        return;
    }
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(count)) {
        const ssize_t got =
            ::read(m_fd, static_cast<char*>(destination) + done, static_cast<std::size_t>(count) - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw CFileException(m_path, errno);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
}

int CStreamPC::Write(const void* source, int count) {
    if (source == nullptr || count <= 0) {
        return 0;
    }
    std::lock_guard<CNamedMutex> lock(GetStreamPCLock());
    if (m_memory) {
        const long long end = static_cast<long long>(m_memoryPosition) + count;
        if (end > kMaxFileSize) {
            throw CFileException("memory stream", EFBIG);
        }
        if (end > static_cast<long long>(m_data.size())) {
            const long long steps = (end - static_cast<long long>(m_data.size()) + m_growth - 1) / m_growth;
            m_data.resize(static_cast<std::size_t>(
                std::min<long long>(static_cast<long long>(m_data.size()) + steps * m_growth, kMaxFileSize)));
        }
        std::memcpy(m_data.data() + m_memoryPosition, source, static_cast<std::size_t>(count));
        m_memoryPosition += count;
        m_memoryLength = std::max(m_memoryLength, m_memoryPosition);
        return 0;
    }
    if (m_fd < 0) {
        return 0;
    }
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    if (position < 0 || position + count > kMaxFileSize) {
        throw CFileException(m_path, position < 0 ? errno : EFBIG);
    }
    if (!WriteAllAt(m_fd, static_cast<const unsigned char*>(source), static_cast<std::size_t>(count),
                    position)) {
        throw CFileException(m_path, errno);
    }
    ::lseek(m_fd, position + count, SEEK_SET);
    return 0;
}

void CStreamPC::Seek(int position) {
    std::lock_guard<CNamedMutex> lock(GetStreamPCLock());
    if (m_memory) {
        m_memoryPosition = std::clamp(position, 0, m_memoryLength);
    } else if (m_fd >= 0 && ::lseek(m_fd, position, SEEK_SET) < 0) {
        throw CFileException(m_path, errno);
    }
}

int CStreamPC::GetPosition() {
    if (m_memory) {
        return m_memoryPosition;
    }
    return m_fd >= 0 ? static_cast<int>(::lseek(m_fd, 0, SEEK_CUR)) : -1;
}

void CStreamPC::Flush() {
    std::lock_guard<CNamedMutex> lock(GetStreamPCLock());
    if (!m_memory && m_fd >= 0 && ::fsync(m_fd) != 0 && errno != EINVAL) {
        throw CFileException(m_path, errno);
    }
}

CFileSpec& CStreamPC::GetFileSpec(CFileSpec& spec) {
    spec.Clear();
    if (!m_memory && !m_path.empty()) {
        spec.SetName(FileNameOf(m_path));
        spec.SetPath(FolderOf(m_path));
    }
    return spec;
}

int CStreamPC::GetLength() {
    if (m_memory) {
        return m_memoryLength;
    }
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        return -1;
    }
    return static_cast<int>(std::min<long long>(info.st_size, kMaxFileSize));
}

void CStreamPC::SetLength(int length) {
    std::lock_guard<CNamedMutex> lock(GetStreamPCLock());
    if (length < 0) {
        throw CFileException(m_path, EINVAL);
    }
    if (m_memory) {
        m_data.resize(std::max(m_data.size(), static_cast<std::size_t>(length)));
        m_memoryLength = length;
        m_memoryPosition = std::min(m_memoryPosition, length);
    } else if (m_fd >= 0 && ::ftruncate(m_fd, length) != 0) {
        throw CFileException(m_path, errno);
    }
}

bool CStreamPC::IsOpen() {
    return m_memory || m_fd >= 0;
}

void CStreamPC::SetMemoryStreamLength(CStream* stream, int length) {
    auto* memory = dynamic_cast<CStreamPC*>(stream);
    if (memory != nullptr && memory->m_memory) {
        memory->SetLength(length);
    }
}

// --- CHandleStreamPC ---

CHandleStreamPC::CHandleStreamPC() = default;

CHandleStreamPC::CHandleStreamPC(const CFileSpec& spec) : m_spec(spec) {
    if (spec.IsTempFile()) {
        const TempFileName name = MakeTempFileName(spec.GetName(), GetHandleStreamPCTempCounter());
        m_deleteOnClose = name.numbered;
        m_spec.SetPath("");
        m_spec.SetName(MakeTempFilePath(name.name));
        m_temporary = true;
    }
    const std::string path = m_spec.GetFullPath();
    if (!path.empty()) {
        MakeWritableForWriting(path, m_spec.IsReadOnly());
        Open();
    }
}

CHandleStreamPC::CHandleStreamPC(int size) {
    const std::string folder = GetProcessTempFolder();
    if (folder.empty()) {
        return;
    }
    std::string path = folder + "/MEMXXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        return;
    }
    ::close(fd);
    m_spec.SetName(path);
    m_temporary = true;
    m_deleteOnClose = true;
    if (Open() && size > 0) {
        SetLength(size);
    }
}

CHandleStreamPC::~CHandleStreamPC() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    const std::string path = m_spec.GetFullPath();
    if (m_deleteOnClose && FileExists(path)) {
        ::unlink(path.c_str());
    }
}

bool CHandleStreamPC::Open() {
    const std::string path = m_spec.GetFullPath();
    // An existing file is opened as it is; a missing one is created, empty.
    m_fd = OpenFileDescriptor(path, m_spec.IsReadOnly(), !FileExists(path));
    return m_fd >= 0;
}

void CHandleStreamPC::Read(void* destination, int count) {
    if (destination == nullptr || count <= 0 || m_fd < 0) {
        return;
    }
    std::lock_guard<CNamedMutex> lock(GetHandleStreamPCLock());
    if (ReadAt(m_fd, static_cast<unsigned char*>(destination), static_cast<std::size_t>(count), m_position)) {
        m_position = static_cast<std::int32_t>(
            std::min<long long>(static_cast<long long>(m_position) + count, kMaxFileSize));
    }
}

int CHandleStreamPC::Write(const void* source, int count) {
    if (source == nullptr || count <= 0 || m_fd < 0) {
        return 0;
    }
    std::lock_guard<CNamedMutex> lock(GetHandleStreamPCLock());
    if (m_position < 0 || static_cast<long long>(m_position) + count > kMaxFileSize) {
        TraceLog(0xFFFFFFFF, "File stream: a write would pass 2 GiB in %s", m_spec.GetFullPath().c_str());
        return 0;
    }
    if (!WriteAllAt(m_fd, static_cast<const unsigned char*>(source), static_cast<std::size_t>(count),
                    m_position)) {
        return 0;
    }
    m_position += count;
    return 1;
}

void CHandleStreamPC::Seek(int position) {
    std::lock_guard<CNamedMutex> lock(GetHandleStreamPCLock());
    m_position = position;
}

int CHandleStreamPC::GetPosition() {
    if (m_fd < 0) {
        return -1;
    }
    std::lock_guard<CNamedMutex> lock(GetHandleStreamPCLock());
    return m_position;
}

void CHandleStreamPC::Flush() {
    std::lock_guard<CNamedMutex> lock(GetHandleStreamPCLock());
    if (m_fd >= 0) {
        ::fsync(m_fd);
    }
}

std::unique_ptr<CWritableFileMap> CHandleStreamPC::MapForWriting(std::uint64_t offset, std::uint64_t size) {
    std::lock_guard<CNamedMutex> lock(GetHandleStreamPCLock());
    if (m_fd < 0 || offset + size > static_cast<std::uint64_t>(kMaxFileSize))
        return nullptr;
    auto map = std::make_unique<CWritableFileMap>(m_fd, offset, size);
    return map->IsValid() ? std::move(map) : nullptr;
}

std::unique_ptr<CReadOnlyFileMap> CHandleStreamPC::MapForReading() {
    std::lock_guard<CNamedMutex> lock(GetHandleStreamPCLock());
    if (m_fd < 0)
        return nullptr;
    // Only a file on a local disk or in memory: where a page cannot be read (a medium taken
    // out, a lost network), a read through a mapping ends the process with a signal, where a
    // stream's read fails.
    const int drive = GetFileSystemDriveType(m_spec.GetFullPath());
    if (drive != eDriveFixed && drive != eDriveRamDisk)
        return nullptr;
    auto map = std::make_unique<CReadOnlyFileMap>(m_fd, false);
    return map->IsValid() ? std::move(map) : nullptr;
}

CFileSpec& CHandleStreamPC::GetFileSpec(CFileSpec& spec) {
    spec = m_spec;
    return spec;
}

int CHandleStreamPC::CancelIO() {
    return eIODone;
}

int CHandleStreamPC::WaitIO(int /*milliseconds*/) {
    return eIOFailed;
}

int CHandleStreamPC::SetAsync(bool async) {
    if (async == m_async) {
        return eIOFailed;
    }
    m_async = async;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    return Open() ? eIODone : eIOFailed;
}

int CHandleStreamPC::GetLength() {
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        return -1;
    }
    return static_cast<int>(std::min<long long>(info.st_size, kMaxFileSize));
}

void CHandleStreamPC::SetLength(int length) {
    std::lock_guard<CNamedMutex> lock(GetHandleStreamPCLock());
    Seek(length);
    // A file that already has the length is left alone: the system may take a truncation
    // (even of an empty file to 0) as the start of a replaced file and then push all of
    // what follows to the disk when the file is closed.
    struct stat status {};
    if (m_fd >= 0 && length >= 0 && !(::fstat(m_fd, &status) == 0 && status.st_size == length)) {
        if (::ftruncate(m_fd, length) != 0) {
            TraceLog(0xFFFFFFFF, "File stream: cannot set the length of %s", m_spec.GetFullPath().c_str());
        }
    }
}

// --- free operations ---

bool CanOpenFile(const CFileSpec& spec) {
    try {
        CStreamPC stream(spec);
        return stream.IsOpen();
    } catch (...) {
        return false;
    }
}

bool CanOpenFile(const std::string& path) {
    CFileSpec spec;
    spec.SetName(FileNameOf(path));
    spec.SetPath(FolderOf(path));
    return CanOpenFile(spec);
}

bool IsLegalFileName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        return std::find(std::begin(kIllegalCharacters), std::end(kIllegalCharacters), c) !=
               std::end(kIllegalCharacters);
    });
}

bool HasLegalName(const CFileSpec& spec) {
    std::lock_guard<std::recursive_mutex> lock(GetFileNameRepairLock());
    const std::string path = spec.GetFullPath();
    if (path.empty()) {
        return false;
    }
    return IsLegalFileName(FileNameOf(path));
}

bool RenameToLegalName(CFileSpec& spec) {
    std::lock_guard<std::recursive_mutex> lock(GetFileNameRepairLock());
    const std::string path = spec.GetFullPath();
    if (path.empty()) {
        return false;
    }
    const std::string folder = FolderOf(path);
    const std::string name = FileNameOf(path);
    const auto dot = name.rfind('.');
    std::string title = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    if (title.empty() || folder.empty()) {
        return false;
    }
    if (IsLegalFileName(title) && (extension.empty() || IsLegalFileName(extension))) {
        return true;
    }
    auto strip = [](std::string& text) {
        text.erase(std::remove_if(text.begin(), text.end(),
                                  [](char c) {
                                      return std::find(std::begin(kIllegalCharacters),
                                                       std::end(kIllegalCharacters),
                                                       c) != std::end(kIllegalCharacters);
                                  }),
                   text.end());
    };
    strip(title);
    strip(extension);
    if (title.empty()) {
        title = "Renamed";
    }
    const std::string target = folder + title + extension;
    // An existing file of that name is never replaced.
    if (FileExists(target) || ::rename(path.c_str(), target.c_str()) != 0 || !FileExists(target)) {
        return false;
    }
    spec.SetName(title + extension);
    spec.SetPath(folder);
    return true;
}

void RemoveTemporaryFiles() {
    const std::string folder = GetProcessTempFolder();
    if (!folder.empty()) {
        RemoveTempPrefixedFiles(folder);
    }
}
