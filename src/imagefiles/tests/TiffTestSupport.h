// Helpers of the TIFF tests: a byte-vector stream, a builder of hand-made TIFF files and
// a runner for the libtiff command-line tools that check written files independently.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "platform/ByteOrder.h"

extern char** environ;

namespace tifftest {

// A stream over a byte vector: seeks anywhere, grows with zeros on writes past the end.
class CVectorStream : public CStream {
public:
    explicit CVectorStream(bool bigEndian = true) { m_bigEndian = bigEndian; }
    explicit CVectorStream(std::vector<std::uint8_t> data) : bytes(std::move(data)) {}

    void Read(void* destination, int count) override {
        const long long n = std::max(0LL, std::min<long long>(count, (long long)bytes.size() - position));
        if (n > 0)
            std::memcpy(destination, bytes.data() + position, static_cast<size_t>(n));
        position += count;
    }
    int Write(const void* source, int count) override {
        if (position + count > (long long)bytes.size())
            bytes.resize(static_cast<size_t>(position + count));
        std::memcpy(bytes.data() + position, source, static_cast<size_t>(count));
        position += count;
        return 0;
    }
    void Seek(int p) override { position = p; }
    int GetPosition() override { return static_cast<int>(position); }
    void Flush() override {}
    int GetLength() override { return static_cast<int>(bytes.size()); }
    void SetLength(int length) override { bytes.resize(static_cast<size_t>(length)); }

    std::uint16_t U16(std::size_t at) const { return byteorder::Load16(bytes.data() + at, m_bigEndian); }
    std::uint32_t U32(std::size_t at) const { return byteorder::Load32(bytes.data() + at, m_bigEndian); }

    std::vector<std::uint8_t> bytes;
    long long position = 0;
};

struct Entry {
    std::uint16_t number;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value; // SHORTs with count 1 are left-justified by the builder
};

// Builds a TIFF file byte by byte in either order.
class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian = true, std::size_t size = 8) : big(bigEndian), bytes(size, 0) {
        bytes[0] = bytes[1] = big ? 'M' : 'I';
        Put16(2, 42);
    }
    void Put8(std::size_t at, std::uint8_t v) {
        Grow(at + 1);
        bytes[at] = v;
    }
    void Put16(std::size_t at, std::uint16_t v) {
        Grow(at + 2);
        byteorder::Store16(bytes.data() + at, v, big);
    }
    void Put32(std::size_t at, std::uint32_t v) {
        Grow(at + 4);
        byteorder::Store32(bytes.data() + at, v, big);
    }
    void FirstIFD(std::uint32_t offset) { Put32(4, offset); }
    // Stores the entries in the order given (not sorted) and the next offset.
    void IFD(std::size_t at, const std::vector<Entry>& entries, std::uint32_t next = 0) {
        Put16(at, static_cast<std::uint16_t>(entries.size()));
        std::size_t p = at + 2;
        for (const Entry& e : entries) {
            Put16(p, e.number);
            Put16(p + 2, e.type);
            Put32(p + 4, e.count);
            if (e.type == 3 && e.count == 1) {
                Put16(p + 8, static_cast<std::uint16_t>(e.value));
                Put16(p + 10, 0);
            } else {
                Put32(p + 8, e.value);
            }
            p += 12;
        }
        Put32(p, next);
    }
    void Grow(std::size_t size) {
        if (bytes.size() < size)
            bytes.resize(size, 0);
    }

    bool big;
    std::vector<std::uint8_t> bytes;
};

// Entries of a valid uncompressed image directory with one strip.
inline std::vector<Entry> ImageEntries(std::uint32_t width, std::uint32_t length, std::uint16_t bits,
                                       std::uint16_t samples, std::uint16_t photometric,
                                       std::uint32_t stripOffset, std::uint32_t bitsOffset = 0) {
    const std::uint32_t bytes = samples * ((bits * width + 7) / 8) * length;
    return {
        {256, 3, 1, width},
        {257, 3, 1, length},
        {258, 3, samples, samples == 1 ? bits : bitsOffset},
        {262, 3, 1, photometric},
        {273, 4, 1, stripOffset},
        {277, 3, 1, samples},
        {278, 4, 1, length},
        {279, 4, 1, bytes},
    };
}

inline std::string TempPath(const std::string& name) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/" + name;
}

inline void SaveFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool HasTool(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        if (::access((std::string(folder) + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Runs a tool with an argument vector and returns its standard output and error, and its
// exit status.
inline std::string RunTool(const std::vector<std::string>& args, int* status = nullptr) {
    int pipes[2];
    if (::pipe(pipes) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipes[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipes[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    ::close(pipes[0]);
    int result = -1;
    if (spawned == 0)
        ::waitpid(pid, &result, 0);
    if (status)
        *status = spawned == 0 && WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

// One entry as tiffdump lists it, by directory of the main chain.
struct DumpedEntry {
    int directory;
    std::uint16_t number;
    std::uint16_t type;
    std::uint32_t count;
    std::string values;
};

// Runs tiffdump on the bytes; empty when the tool is missing or refuses the file.
inline std::vector<DumpedEntry> TiffDump(const std::vector<std::uint8_t>& bytes, const std::string& name,
                                         std::string* output = nullptr) {
    std::vector<DumpedEntry> entries;
    const std::string path = TempPath(name);
    SaveFile(path, bytes);
    int status = 0;
    const std::string text = RunTool({"tiffdump", path}, &status);
    if (output)
        *output = text;
    std::istringstream lines(text);
    std::string line;
    int directory = -1;
    // "ImageWidth (256) SHORT (3) 1<2>", or "34665 (0x8769) LONG (4) 1<24>" for unnamed tags.
    const std::regex entry(R"(^(?:\w+ \((\d+)\)|(\d+) \(0x[0-9a-fA-F]+\)) \w+ \((\d+)\) (\d+)<(.*)>)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (line.rfind("Directory ", 0) == 0)
            ++directory;
        else if (std::regex_search(line, m, entry))
            entries.push_back({directory, static_cast<std::uint16_t>(std::stoul(m[1].matched ? m[1] : m[2])),
                               static_cast<std::uint16_t>(std::stoul(m[3])),
                               static_cast<std::uint32_t>(std::stoul(m[4])), m[5]});
    }
    return entries;
}

} // namespace tifftest
