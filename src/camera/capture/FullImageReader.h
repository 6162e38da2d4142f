// CFullImageReader: reads the full-resolution image of a raw capture file and shrinks it by
// a whole factor, on the fly, into a memory image of at most a given number of pixels. A
// worker (the desktop subclass) calls ReadStep until it answers true.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CFileSpec;
class CRawImageFile;
class CResize;
class CStream;
class CTaskQueues;

class CFullImageReader {
public:
    // Outcome of the construction and of the reading.
    enum EError : int {
        eOK = 0,
        eNotRaw = 1,      // the file holds no raw capture data (or cannot be opened)
        eBadBudget = 2,   // the budget leaves an output side of 0
        eShortFile = 3,   // the file ends before its image data does
        eCancelled = 4,
    };

    // The destination receives output width x output height RGB pixels of 16-bit samples.
    CFullImageReader(const CFileSpec& spec, std::uint16_t* destination, std::uint32_t pixelBudget);
    CFullImageReader(const CFullImageReader&) = delete;
    CFullImageReader& operator=(const CFullImageReader&) = delete;
    // Waits until IsRunning answers false.
    virtual ~CFullImageReader();

    virtual void Start() {}
    // Waits until IsRunning answers false.
    virtual void Run();
    virtual bool IsRunning() { return m_running; }

    // Reads and shrinks one source line: true when the image is complete, the job was
    // cancelled or the data ran short (GetError tells which).
    bool ReadStep();

    // False when the file cannot be read (see GetError); such a reader must not run.
    bool IsValid() const { return m_input != nullptr; }
    int GetError() const { return m_error; }
    std::int32_t GetSourceWidth() const { return m_sourceWidth; }
    std::int32_t GetSourceHeight() const { return m_sourceHeight; }
    std::int32_t GetOutputWidth() const { return m_outputWidth; }
    std::int32_t GetOutputHeight() const { return m_outputHeight; }
    std::uint32_t GetFactor() const { return m_factor; }
    std::uint32_t GetLinesRead() const { return m_linesRead; }

    // The whole factor d for a width x height image: the smallest with (width / d) x
    // (height / d) within the budget; 0 when no factor leaves both output sides above 0.
    static std::uint32_t FindFactor(std::uint32_t width, std::uint32_t height, std::uint32_t budget);

    // The progress and cancel target; created by the subclass (or a test).
    void SetProgress(std::unique_ptr<CTaskQueues> progress);
    CTaskQueues* GetProgress() const { return m_progress.get(); }

protected:
    void SetRunning(bool running) { m_running = running; }

private:
    std::unique_ptr<CTaskQueues> m_progress;
    std::unique_ptr<CRawImageFile> m_file;
    std::unique_ptr<CStream> m_input;
    std::int32_t m_sourceWidth = 0;
    std::int32_t m_sourceHeight = 0;
    std::int32_t m_outputWidth = 0;
    std::int32_t m_outputHeight = 0;
    std::uint32_t m_factor = 1;
    std::uint32_t m_linesRead = 0;
    std::uint16_t* m_output = nullptr;
    std::vector<std::uint16_t> m_line;
    std::vector<std::uint8_t> m_bytes;
    std::unique_ptr<CResize> m_resizer;
    bool m_running = false;
    bool m_bigEndian = false;
    int m_error = eOK;
};
