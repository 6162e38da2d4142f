// What the fuzz targets share: the input as a stream or a file, and a process set up the
// way the program runs its readers (a stream factory, a preferences folder, message boxes
// that answer at once without printing).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"

namespace fuzz {

// Message boxes are answered with OK and forgotten: thousands of runs a second must
// neither print nor keep them.
class CSilentPresenter : public CHeadlessMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest&) override { return IDOK; }
};

// A private scratch folder, made once per process; it is the program and preferences folder too.
inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/vantrel-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return folder;
}

inline CFileSpec ScratchFolderSpec() {
    CFileSpec spec;
    spec.SetPath(ScratchFolder());
    return spec;
}

// The program's set-up for reading files, once per process.
inline void SetUpProcess() {
    static const bool done = [] {
        SetFileSpecSeparator('/');
        static CSilentPresenter presenter;
        SetMessageBoxPresenter(&presenter);
        SetStreamFactory(new CStreamFactoryPC);
        SetPrefsFolderSpec(ScratchFolderSpec());
        SetAppFolderSpec(ScratchFolderSpec());
        return true;
    }();
    (void)done;
}

// Writes the input as the named file of the scratch folder and returns its path.
inline std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = ScratchFolder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

inline CFileSpec ScratchFileSpec(const std::string& name, bool readOnly = true) {
    CFileSpec spec = ScratchFolderSpec();
    spec.AppendToName(name);
    spec.SetReadOnly(readOnly);
    return spec;
}

// A copy of the input as a big-endian memory stream of exactly its size, as a file
// stream opens.
class CInputStream {
public:
    // One byte more than the input is held, so that an empty input still has a block.
    CInputStream(const std::uint8_t* data, std::size_t size)
        : m_bytes(Copy(data, size)), m_stream(m_bytes.data(), static_cast<int>(size)) {
        m_stream.SetBigEndian(true);
    }
    CStreamDirectMemory* operator->() { return &m_stream; }
    CStreamDirectMemory* get() { return &m_stream; }
    int size() const { return static_cast<int>(m_bytes.size()) - 1; }

private:
    static std::vector<std::uint8_t> Copy(const std::uint8_t* data, std::size_t size) {
        std::vector<std::uint8_t> bytes(data, data + size);
        bytes.push_back(0);
        return bytes;
    }

    std::vector<std::uint8_t> m_bytes;
    CStreamDirectMemory m_stream;
};

// A growing memory stream for writing back what was read.
class COutputStream {
public:
    COutputStream() : m_stream(nullptr, 4096) { m_stream.SetBigEndian(true); }
    CStreamDirectMemory* get() { return &m_stream; }

private:
    CStreamDirectMemory m_stream;
};

} // namespace fuzz
