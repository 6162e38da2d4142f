// The write-behind stream: the inner stream ends up with exactly the bytes a direct writer
// gives it, whatever the piece size, with seeks and reads between the writes and lines filled
// in place or written through; a failed inner write is kept and told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "core/StreamPC.h"
#include "core/StreamWriteBehind.h"

namespace {

// A growing memory stream that refuses (or throws on) writes that would pass a limit and
// records which threads wrote.
class CLimitedStream : public CStream {
public:
    CLimitedStream(std::vector<std::uint8_t>& bytes, int limit, bool throwing)
        : m_bytes(bytes), m_limit(limit), m_throwing(throwing) {}
    void Read(void* destination, int count) override {
        const int n = std::max(0, std::min(count, static_cast<int>(m_bytes.size()) - m_position));
        if (n > 0)
            std::memcpy(destination, m_bytes.data() + m_position, static_cast<std::size_t>(n));
        m_position += n;
    }
    int Write(const void* source, int count) override {
        if (m_position + count > m_limit) {
            if (m_throwing)
                throw std::runtime_error("full");
            return 0;
        }
        if (m_position + count > static_cast<int>(m_bytes.size()))
            m_bytes.resize(static_cast<std::size_t>(m_position + count));
        std::memcpy(m_bytes.data() + m_position, source, static_cast<std::size_t>(count));
        m_position += count;
        return 1;
    }
    void Seek(int position) override { m_position = position; }
    int GetPosition() override { return m_position; }
    void Flush() override { ++m_flushes; }
    int GetLength() override { return static_cast<int>(m_bytes.size()); }
    void SetLength(int length) override { m_bytes.resize(static_cast<std::size_t>(length)); }
    int m_flushes = 0;

private:
    std::vector<std::uint8_t>& m_bytes;
    int m_position = 0;
    int m_limit;
    bool m_throwing;
};

// Writes lines of varied lengths, goes back to patch the header through a seek, reads a
// piece back in the middle, and appends a trailer: what a file writer does.
void WriteLikeAFile(CStream& stream, std::vector<std::uint8_t>& readBack) {
    std::uint32_t state = 7;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    const std::uint8_t header[8] = {'H', 'E', 'A', 'D', 0, 0, 0, 0};
    ASSERT_EQ(stream.Write(header, 8), 1);
    auto* behind = dynamic_cast<CStreamWriteBehind*>(&stream);
    for (int line = 0; line < 300; ++line) {
        std::vector<std::uint8_t> bytes(1 + next() % 97);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(next() >> 24);
        // Every third line is filled in place where the stream lends room (on an even
        // address for every sixth), and one line in fifty goes through at once.
        unsigned char* room = behind != nullptr && line % 3 == 0
                                  ? behind->Claim(static_cast<int>(bytes.size()), line % 6 == 0 ? 2 : 1)
                                  : nullptr;
        if (room != nullptr)
            std::memcpy(room, bytes.data(), bytes.size());
        else if (line % 50 == 7)
            ASSERT_EQ(CStreamWriteBehind::WriteThrough(&stream, bytes.data(), static_cast<int>(bytes.size())), 1);
        else
            ASSERT_EQ(stream.Write(bytes.data(), static_cast<int>(bytes.size())), 1);
    }
    const int end = stream.GetPosition();
    stream.Seek(4);
    const std::uint8_t length[4] = {std::uint8_t(end), std::uint8_t(end >> 8), 0, 0};
    ASSERT_EQ(stream.Write(length, 4), 1);
    stream.Seek(100);
    readBack.assign(50, 0);
    stream.Read(readBack.data(), 50);
    stream.Seek(end);
    ASSERT_EQ(stream.Write("TAIL", 4), 1);
}

} // namespace

TEST(StreamWriteBehind, TheInnerStreamGetsTheBytesOfADirectWriterForEveryPieceSize) {
    std::vector<std::uint8_t> direct;
    std::vector<std::uint8_t> directRead;
    {
        CLimitedStream plain(direct, 1 << 30, false);
        WriteLikeAFile(plain, directRead);
    }
    ASSERT_GT(direct.size(), 10000u);
    for (const int pieceBytes : {1, 7, 64, 4096, 1 << 20}) {
        SCOPED_TRACE(pieceBytes);
        std::vector<std::uint8_t> written;
        std::vector<std::uint8_t> read;
        auto* inner = new CLimitedStream(written, 1 << 30, false);
        {
            CStreamWriteBehind behind(inner, pieceBytes);
            WriteLikeAFile(behind, read);
            EXPECT_EQ(behind.GetLength(), static_cast<int>(direct.size()));
            EXPECT_TRUE(CStreamWriteBehind::Settle(&behind));
            EXPECT_EQ(written, direct);
            EXPECT_EQ(inner->m_flushes, 0) << "settling never flushes the inner stream to the disk";
            behind.Flush();
            EXPECT_EQ(inner->m_flushes, 1);
        }
        EXPECT_EQ(read, directRead);
        EXPECT_EQ(written, direct);
    }
}

// The file streams answer a write differently (the program's own file stream 0 always, and
// an exception when it fails; the handle stream 1 when written): in front of each, the
// write-behind stream passes every byte on and settles without a failure.
TEST(StreamWriteBehind, InFrontOfEachFileStreamTheFileGetsTheBytesOfADirectWriter) {
    std::vector<std::uint8_t> direct;
    std::vector<std::uint8_t> directRead;
    {
        CLimitedStream plain(direct, 1 << 30, false);
        WriteLikeAFile(plain, directRead);
    }
    const struct {
        const char* what;
        std::unique_ptr<CStream> (*make)();
    } kinds[] = {
        {"file", [] { return std::unique_ptr<CStream>(new CStreamPC(CFileSpec(std::string("*tempinc*")))); }},
        {"memory", [] { return std::unique_ptr<CStream>(CStreamPC::CreateMemoryStream(0)); }},
        {"handle", [] { return std::unique_ptr<CStream>(new CHandleStreamPC(CFileSpec(std::string("*tempinc*")))); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        std::unique_ptr<CStream> inner = kind.make();
        ASSERT_TRUE(inner->IsOpen());
        std::vector<std::uint8_t> read;
        {
            CStreamWriteBehind behind(inner.get(), 256, false, 64);
            WriteLikeAFile(behind, read);
            EXPECT_TRUE(CStreamWriteBehind::Settle(&behind));
        }
        EXPECT_EQ(read, directRead);
        ASSERT_EQ(inner->GetLength(), static_cast<int>(direct.size()));
        std::vector<std::uint8_t> bytes(direct.size());
        inner->Seek(0);
        inner->Read(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(bytes, direct);
    }
}

TEST(StreamWriteBehind, AFailedInnerWriteIsKeptRefusesLaterWritesAndIsTold) {
    for (const bool throwing : {false, true}) {
        SCOPED_TRACE(throwing ? "throws" : "answers 0");
        std::vector<std::uint8_t> written;
        CStreamWriteBehind behind(new CLimitedStream(written, 1000, throwing), 256);
        const std::vector<std::uint8_t> line(300, 0x5A);
        int refused = 0;
        for (int i = 0; i < 20; ++i)
            refused += behind.Write(line.data(), 300) == 0 ? 1 : 0;
        EXPECT_FALSE(CStreamWriteBehind::Settle(&behind));
        EXPECT_GT(refused, 0) << "writes after the failure are refused";
        EXPECT_EQ(behind.Write(line.data(), 1), 0);
        EXPECT_LE(written.size(), 1000u);
        EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](std::uint8_t b) { return b == 0x5A; }));
    }
    // Any other stream settles at once.
    std::vector<std::uint8_t> bytes;
    CLimitedStream plain(bytes, 10, false);
    EXPECT_TRUE(CStreamWriteBehind::Settle(&plain));
}
