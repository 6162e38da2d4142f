// Names of the file streams' temporary files.
//
// A file specification named "*temp*" or "*tempinc*" asks a file stream for a temporary
// file. The file is named from the prefix "QVTemp"; a "*tempinc*" request appends the
// next number of a process-wide counter (decimal, from 0), so every such file is new and
// its stream deletes it when destroyed, while "*temp*" always gives the one file "QVTemp".
// The files live in the process's private temporary folder (platform/TempFolder.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kTempNamePrefixUtf8[] = "QVTemp";
inline constexpr std::u16string_view kTempNamePrefix = u"QVTemp";

// The marker names of temporary file specifications.
inline constexpr char kTempFileMarker[] = "*temp*";
inline constexpr char kNumberedTempFileMarker[] = "*tempinc*";
// The name that temporary image files carry, as the windows compare it, and the same name at
// the end of a path (after the path separator).
inline const std::u16string kTempFileName(kTempFileMarker, kTempFileMarker + sizeof kTempFileMarker - 1);
inline const std::u16string kTempFileNameInPath = u"/" + kTempFileName;

// A running number for numbered temporary names: each Take gives the current value and
// advances it. Safe to use from any thread.
class CTempNameCounter {
public:
    std::uint32_t Take() { return m_next.fetch_add(1, std::memory_order_relaxed); }
    // The number the next Take will give.
    std::uint32_t Peek() const { return m_next.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> m_next{0};
};

// The process's counter as each file stream class (CStreamPC and CHandleStreamPC) reaches
// it: both give the same counter, so no two numbered files of the process share a name.
CTempNameCounter& GetStreamPCTempCounter();
CTempNameCounter& GetHandleStreamPCTempCounter();

// The file name chosen for a temporary file specification.
struct TempFileName {
    std::string name; // "QVTemp", or "QVTemp" and a number
    bool numbered;    // the stream deletes a numbered file when destroyed
};

// The name for a temporary request: numbered (taking a number from `counter`) when
// `requestedName` contains "*tempinc*", else the plain prefix.
TempFileName MakeTempFileName(std::string_view requestedName, CTempNameCounter& counter);

// The full path of a file named `fileName` in the process's temporary folder; empty when
// that folder cannot be made.
std::string MakeTempFilePath(std::string_view fileName);

// True when the name begins, ignoring ASCII case, with the prefix "QVTemp".
bool HasTempNamePrefix(std::string_view fileName);

// Clean-up of left-over temporary files: walks `folder` with the file walker to depth 3
// (three levels of sub-folders below it) and deletes every listed file whose name begins
// with the prefix (HasTempNamePrefix). Entries that cannot be deleted are skipped; linked
// folders are not followed. Returns the number of files deleted.
int RemoveTempPrefixedFiles(const std::string& folder);
