#include "core/StreamFactoryPC.h"

#include "core/WindowMessagePoster.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>

#include "core/AppState.h"
#include "core/DateTime.h"
#include "core/FileWalker.h"
#include "core/KeyCoderPC.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/StreamPC.h"
#include "platform/FrameworkException.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WindowMessagePoster.h"
#include "platform/TempFolder.h"
#include "platform/XdgFolders.h"

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

constexpr const char* kOutOfMemoryText = "Out of memory !. You should properly quit Vantrel asap.";

// A framework exception that carries a report of its own shows that report; one without shows
// the program's text.
void ReportKeyCoderFailure(const std::string& ownReport, const char* text, unsigned id) {
    AppMessageBox(ownReport.empty() ? LoadResourceText(text, id) : Utf8StringToWide(ownReport),
                  MB_OK | MB_ICONERROR, 0, -1);
}

std::string FolderWithTrailingSlash(const std::string& text) {
    return !text.empty() && text.back() != '/' ? text + "/" : text;
}

} // namespace

CStreamFactoryPC::~CStreamFactoryPC() {
    m_damaged.Clear();
}

CStream* CStreamFactoryPC::OpenStream(CFileSpec spec) {
    if (spec.IsReadOnly() && !spec.IsTempFile() && !Exists(spec.GetFullPath())) {
        return nullptr;
    }
    auto* stream = new CHandleStreamPC(spec);
    if (!stream->IsOpen()) {
        delete stream;
        return nullptr;
    }
    return stream;
}

CStream* CStreamFactoryPC::CreateStream(int fd) {
    return fd >= 0 ? new CStreamPC(fd) : nullptr;
}

CStream* CStreamFactoryPC::CreateMemoryStream(int growth) {
    return CStreamPC::CreateMemoryStream(growth);
}

const char* CStreamFactoryPC::GetPathText(CFileSpec spec) {
    const std::string path = spec.GetFullPath();
    if (!path.empty() && path.size() <= kPathBufferSize - 2) {
        std::memcpy(m_pathBuffer, path.c_str(), path.size() + 1);
    }
    return m_pathBuffer;
}

// The program folder is read-only once installed, and every caller opens this path to write a
// trace, a dump or a measurement, so the "Firmware" folder is the one below the per-user data
// folder, made when missing; the text is empty when no data folder is known.
const char* CStreamFactoryPC::GetFirmwarePath(const char* name) {
    m_firmwarePath.clear();
    const std::string data = GetXdgDataHome();
    if (!data.empty()) {
        CFileSpec spec;
        spec.SetPath(data + "/Vantrel/Firmware");
        std::error_code error;
        std::filesystem::create_directories(spec.GetFullPath(), error);
        spec.AppendToName(name != nullptr ? name : "");
        m_firmwarePath = spec.GetFullPath();
    }
    return m_firmwarePath.c_str();
}

std::int16_t CStreamFactoryPC::DeleteFile(const CFileSpec& spec) {
    const std::string path = spec.GetFullPath();
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return kDeleteFailed;
    }
    if (S_ISREG(info.st_mode)) {
        ::chmod(path.c_str(), info.st_mode | S_IRUSR | S_IWUSR);
    }
    return ::unlink(path.c_str()) == 0 ? 0 : kDeleteFailed;
}

double CStreamFactoryPC::GetFreeSpace(const CFileSpec& spec) {
    const std::string path = spec.IsTempFile() ? GetProcessTempFolder() : spec.GetFullPath();
    struct statvfs info {};
    if (!Exists(path) || ::statvfs(path.c_str(), &info) != 0) {
        return 0.0;
    }
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

bool CStreamFactoryPC::IsTemporaryFolder(const CFileSpec& spec) {
    if (spec.IsTempFile()) {
        return true;
    }
    const std::string& path = spec.GetPath();
    if (path.empty()) {
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string& candidate : {GetProcessTempFolder(), std::string(tmp != nullptr ? tmp : ""),
                                         std::string("/tmp"), std::string("/var/tmp")}) {
        if (!candidate.empty() && path == candidate) {
            return true;
        }
    }
    return false;
}

std::vector<CFileSpec> CStreamFactoryPC::ListFiles(const CFileSpec& folder,
                                                   const std::set<std::string>& extensions, bool filesOnly) {
    std::vector<CFileSpec> entries;
    if (IsAppQuitting()) {
        return entries;
    }
    const std::string path = folder.GetFullPath();
    if (!IsFolder(path)) {
        return entries;
    }
    CFileFetcher fetcher(path, extensions, 0);
    fetcher.Fetch();
    for (const auto& file : fetcher.GetFiles()) {
        if (IsAppQuitting()) {
            break;
        }
        const auto slash = file.rfind('/');
        CFileSpec spec;
        spec.SetName(file.substr(slash + 1));
        spec.SetPath(file.substr(0, slash + 1));
        entries.push_back(spec);
    }
    if (!filesOnly) {
        const std::string parent = FolderWithTrailingSlash(path);
        for (const auto& name : fetcher.GetFolderNames()) {
            if (IsAppQuitting()) {
                break;
            }
            CFileSpec spec;
            spec.SetName(name);
            if (!name.empty() && HasLegalName(spec)) {
                spec.SetPath(parent);
                spec.SetCreator(kFolderCode);
                spec.SetType(kFolderCode);
                entries.push_back(spec);
            }
        }
    }
    if (IsAppQuitting()) {
        entries.clear();
    }
    return entries;
}

CKeyCoder* CStreamFactoryPC::CreateKeyCoder(CStream* stream, int length) {
    try {
        if (stream != nullptr) {
            return new CKeyCoderPC(stream, length);
        }
        return new CKeyCoderPC(std::string(), true);
    } catch (const CMemoryException& exception) {
        ReportKeyCoderFailure(exception.GetDescription(), kOutOfMemoryText, 41787);
    } catch (const CFileException& exception) {
        ReportKeyCoderFailure(exception.GetDescription(), "A file read/write operation failed!.", 41789);
    } catch (const CFrameworkException& exception) {
        ReportKeyCoderFailure(exception.GetDescription(), kOutOfMemoryText, 41787);
    } catch (const std::bad_alloc&) {
        ReportKeyCoderFailure({}, kOutOfMemoryText, 41787);
    } catch (const std::exception& exception) {
        // A damaged record gives no coder; the caller goes on without it.
        TraceLog(0xFFFFFFFF, "CreateKeyCoder: %s", exception.what());
    } catch (...) {
        const std::string text =
            WideToUtf8String(LoadResourceText("Failure: caught an unknown exception.", 41788));
        char message[512];
        std::snprintf(message, sizeof message, "%s in File:%s at Line:%d\n", text.c_str(), "UStreamFactoryPC",
                      566);
        AppMessageBox(Utf8StringToWide(message), MB_OK | MB_ICONERROR, 0, -1);
    }
    return nullptr;
}

bool CStreamFactoryPC::CreateFolder(const CFileSpec& spec) {
    const std::string path = spec.GetFullPath();
    if (path.empty()) {
        return false;
    }
    if (IsFolder(path)) {
        return true;
    }
    std::error_code error;
    fs::create_directories(path, error);
    return IsFolder(path);
}

CFileSpec CStreamFactoryPC::MakeUniqueFileSpec(const CFileSpec& spec) {
    CFileSpec unique = spec;
    if (!Exists(spec.GetFullPath())) {
        return unique;
    }
    const std::string& name = spec.GetName();
    const auto dot = name.rfind('.');
    const std::string title = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    for (int number = 1; number < 100000; ++number) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %03d", number);
        unique.SetName(title + suffix + extension);
        if (!Exists(unique.GetFullPath())) {
            return unique;
        }
    }
    return spec;
}

CFileSpec CStreamFactoryPC::CreateNumberedFolder(const CFileSpec& folder, const std::string& baseName) {
    int highest = 0;
    for (const auto& entry : ListFiles(folder, {}, false)) {
        UpdateMaxNumberSuffix(entry.GetDisplayName(true), baseName, highest);
    }
    char number[16];
    std::snprintf(number, sizeof number, " %03d", highest + 1);
    CFileSpec result = folder;
    result.AppendToName(baseName + number);
    CreateFolder(result);
    return result;
}

void CStreamFactoryPC::MarkDamaged(const CFileSpec& spec) {
    std::lock_guard lock(m_damaged.GetMutex());
    m_damaged.GetVector().push_back(spec);
}

int CStreamFactoryPC::GetDamagedCount() {
    return m_damaged.GetCount();
}

void CStreamFactoryPC::ClearDamaged() {
    m_damaged.Clear();
}

CFileSpec CStreamFactoryPC::PopDamaged() {
    std::lock_guard lock(m_damaged.GetMutex());
    auto& entries = m_damaged.GetVector();
    if (entries.empty()) {
        return CFileSpec();
    }
    CFileSpec first = entries.front();
    entries.erase(entries.begin());
    return first;
}

void CStreamFactoryPC::PostDamagedRetry() {
    PostAppThreadMessage(kDamagedFilesThreadMessage, 0, 0);
}

void CStreamFactoryPC::RenameDamagedFiles(const FileRenamer& rename) {
    // The first entry that goes back to the list marks the end of the pass: when it comes
    // round again, every entry has been tried once. (Remembering the first entry taken
    // would never end a pass whose first entry was renamed and a later one keeps failing.)
    std::string firstFailedPath;
    bool failed = false;
    while (GetDamagedCount() > 0) {
        CFileSpec entry = PopDamaged();
        const std::string path = entry.GetFullPath();
        if (failed && strcasecmp(firstFailedPath.c_str(), path.c_str()) == 0) {
            MarkDamaged(entry);
            break;
        }
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            ::chmod(path.c_str(), info.st_mode | S_IRUSR | S_IWUSR);
        }
        const std::string target = path + "_DAMAGED";
        const bool renamed = rename ? rename(path, target) : ::rename(path.c_str(), target.c_str()) == 0;
        if (!renamed) {
            MarkDamaged(entry);
            if (!failed) {
                failed = true;
                firstFailedPath = path;
            }
        }
    }
}

namespace {

CDateTime LocalDateTime(std::int64_t seconds) {
    const std::time_t value = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&value, &local) == nullptr)
        return CDateTime();
    return CDateTime(static_cast<std::int16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
                     static_cast<std::uint8_t>(local.tm_mday), static_cast<std::uint8_t>(local.tm_hour),
                     static_cast<std::uint8_t>(local.tm_min), static_cast<std::uint8_t>(local.tm_sec));
}

} // namespace

bool CStreamFactoryPC::GetFileTimes(const CFileSpec& spec, CDateTime* modified, CDateTime* created) {
    const std::string path = spec.GetFullPath();
    if (path.empty())
        return false;
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &info) != 0)
        return false;
    const std::int64_t changed = info.stx_mtime.tv_sec;
    const std::int64_t born = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime.tv_sec : changed;
    if (modified != nullptr)
        *modified = LocalDateTime(changed);
    if (created != nullptr)
        *created = LocalDateTime(born);
    return true;
}
