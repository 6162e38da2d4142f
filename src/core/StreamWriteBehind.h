// A stream in front of a file stream that writes behind the caller: written bytes collect in
// one of two large pieces, and a full piece goes to the inner stream on a thread of its own
// while the caller fills the other. A producer of lines (a scan into a file, an export) then
// prepares its next lines while the system takes the last ones.
//
// Every other operation (seek, read, position, length, flush) first waits until everything
// written so far is in the inner stream, so that it sees the bytes in order. A failed write
// of the inner stream (an exception, or an answer of 0 that left its position where it was)
// is kept: later writes are refused (0) and Settle tells it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Stream.h"

class CStreamWriteBehind : public CStream {
public:
    // Owns `inner` when `owns` is set. `pieceBytes` is the size of each of the two pieces
    // (above 0). Throws (std::bad_alloc, std::system_error) when the pieces or the thread
    // cannot be had; the inner stream is not taken then.
    // `partBytes` is the largest write the inner stream is given at once.
    explicit CStreamWriteBehind(CStream* inner, int pieceBytes = kDefaultPieceBytes, bool owns = true,
                                int partBytes = kDefaultPartBytes);
    // `inner` behind a write-behind stream that owns it, or `inner` itself when none can be made.
    static CStream* Wrap(CStream* inner);
    // A write-behind stream in front of `inner`, which stays the caller's; null when none can
    // be made.
    static std::unique_ptr<CStream> Borrow(CStream* inner);
    // When `stream` is a write-behind stream: waits until its inner stream holds every byte
    // written (without flushing it to the disk) and answers false when a write failed.
    // True for any other stream.
    static bool Settle(CStream* stream);
    // Writes `count` bytes of the caller's into `stream` at once, without copying them into
    // the pieces: for a write-behind stream, after the bytes written before them and on the
    // caller's thread. 1 when written, 0 when this or an earlier write failed.
    static int WriteThrough(CStream* stream, const void* source, int count);
    ~CStreamWriteBehind() override;

    // The next `count` bytes of the stream as room in the current piece, for a writer that
    // fills them in place before its next call; the piece goes to the writer when a later
    // claim or write does not fit it. Null (nothing taken) when `count` exceeds a piece, the
    // room would not start at a multiple of `alignment`, or a write failed.
    unsigned char* Claim(int count, std::size_t alignment = 1);

    void Read(void* destination, int count) override;
    // 1 when the bytes were taken, 0 when an earlier write failed.
    int Write(const void* source, int count) override;
    void Seek(int position) override;
    int GetPosition() override;
    void Flush() override;
    CFileSpec& GetFileSpec(CFileSpec& spec) override;
    int GetLength() override;
    void SetLength(int length) override;
    bool IsOpen() override { return m_inner->IsOpen(); }
    std::unique_ptr<CWritableFileMap> MapForWriting(std::uint64_t offset, std::uint64_t size) override;

    static constexpr int kDefaultPieceBytes = 4 << 20;
    // A file stream holds a lock of all file streams for each write: a piece goes in parts of
    // 1 MiB (whole memory pages), so that the reads of another stream (the source of an
    // export) wait for one part at most, not for the whole piece.
    static constexpr int kDefaultPartBytes = 1 << 20;

private:
    // Waits until the writer is idle, then writes the filled part of the current piece
    // itself; afterwards the inner stream holds every byte written.
    void Drain();
    // Hands the filled current piece to the writer and switches to the other piece.
    void HandOver();
    void Run();
    void WriteOut(const unsigned char* bytes, int count);

    std::unique_ptr<CStream> m_owned;
    CStream* m_inner = nullptr;
    int m_pieceBytes;
    int m_partBytes;
    std::unique_ptr<unsigned char[]> m_pieces[2];
    int m_current = 0;
    int m_filled = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The piece the writer is to write (-1: none) and its length.
    int m_pending = -1;
    int m_pendingBytes = 0;
    bool m_failed = false;
    bool m_stop = false;
    std::thread m_writer;
};
