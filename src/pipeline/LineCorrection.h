// CLineCorrection: applies a correction record to an image one 16-bit RGB line at a time.
// The stages run in a fixed order on one preallocated work line: input mapping, enhanced
// shadow, the three channel tables, selective colour, the luminance curve, mirroring, and
// last the sharpen stage, which may hold lines back; each finished line goes to the next
// line handler. In raw mode only the raw-mode curve and the sharpening run.
#pragma once

#include <cstdint>
#include <memory>

class CColorManager;
class CGammaNegCurve;
class CImageCorrection;
class CImageData;
class CLineHandler;
class CPixelCorrection;
class CSharpenAndBlur;
class CStream;

class CLineCorrection {
public:
    // ProcessLine's answer while the sharpen stage still holds the line back.
    static constexpr std::uint16_t kLineHeld = 0xFFFF;

    // A render with an explicit next handler (owned) and input stage (borrowed).
    CLineCorrection(CImageData* imageData, std::uint32_t width, CLineHandler* next,
                    CPixelCorrection* inputStage, float speedFactor, float sharpeningScale, bool rawMode);
    // Explicit parts.
    CLineCorrection(CColorManager* colorManager, std::uint32_t width, CImageCorrection* correction,
                    CImageData* imageData, CLineHandler* next, float speedFactor, float sharpeningScale);
    // A chain link: with an output stream, the output handler of the record's colour mode
    // becomes the next handler.
    CLineCorrection(CImageData* imageData, std::uint32_t width, CStream* output, float speedFactor,
                    CPixelCorrection* inputStage);
    CLineCorrection(const CLineCorrection&) = delete;
    CLineCorrection& operator=(const CLineCorrection&) = delete;
    virtual ~CLineCorrection();

    // The next handler's result, 0 without one, kLineHeld while the line is held back.
    std::uint16_t ProcessLine(const std::uint16_t* source);
    // Whether the channel tables are the first stage and read the source line as it comes,
    // so that another thread may put the lines through them ahead (MapAhead) while this
    // engine works on earlier ones. Fixed for a run: the record is not changed during one.
    bool CanMapAhead() const;
    // The channel tables over `line` in place; touches nothing of the engine, so it may run
    // on another thread than ProcessLine's.
    void MapAhead(std::uint16_t* line) const;
    // ProcessLine for a line MapAhead mapped: the tables are not applied again, and an engine
    // without a sharpen delay finishes the line in place and hands `line` itself on.
    std::uint16_t ProcessMappedLine(std::uint16_t* line);
    // Emits the held lines and flushes the next handler; the last non-zero result of the
    // next handler, else 0.
    std::uint16_t Flush();
    // False, and nothing changed, for a width above the one the engine was built with.
    bool Reconfigure(std::uint32_t width, float speedFactor, float sharpeningScale);
    void MirrorLine();

    // The engine writes its finished lines into `line` (width x 3 values, borrowed).
    void SetOutputLine(std::uint16_t* line) { m_outputLine = line; }
    std::uint16_t* GetOutputLine() const { return m_outputLine; }
    void SetMirrorAllowed(bool allowed) { m_mirrorAllowed = allowed ? 1 : 0; }
    void SetPlainCopy(bool plain) { m_plainCopy = plain ? 1 : 0; }
    // Every finished line is also copied into `target` (borrowed), when set.
    void SetCopyTarget(std::uint16_t* target) { m_copyTarget = target; }
    // Each line as the input stage gives it, before the record's corrections, is also copied
    // into the next of `lines` rows of `pixels` (width x 3 values each, borrowed), when set;
    // lines past the last row are not copied.
    void SetDevelopedCopy(std::uint16_t* pixels, std::uint32_t lines) {
        m_developedCopy = pixels;
        m_developedLines = pixels != nullptr ? lines : 0;
        m_developedRow = 0;
    }
    CSharpenAndBlur* GetSharpener() const { return m_sharpener; }
    CLineHandler* GetNext() const { return m_next; }
    std::uint16_t GetLineDelay() const { return m_lineDelay; }
    // Lines the sharpen stage holds now.
    std::uint16_t GetPendingLines() const { return m_pendingLines; }
    // The sharpen stage's next held line into the output line; false when none is held.
    bool EmitHeldLine();
    std::uint32_t GetWidth() const { return m_width; }

private:
    void Allocate();
    void TakeTables();
    void MirrorLine(std::uint16_t* line);
    void MapThroughTables(const std::uint16_t* source, std::uint16_t* work, int values) const;
    bool HasTables() const;
    bool HasPlainInput() const;
    std::uint16_t Process(const std::uint16_t* source, std::uint16_t* mapped);
    static float GetSourceSpeedFactor(CImageData* imageData);

    CColorManager* m_colorManager = nullptr;
    CImageCorrection* m_correction = nullptr;
    CImageData* m_imageData = nullptr;
    CLineHandler* m_next = nullptr;
    CSharpenAndBlur* m_sharpener = nullptr;
    float m_speedFactor = 0.0f;
    const std::uint16_t* m_redTable = nullptr;
    const std::uint16_t* m_greenTable = nullptr;
    const std::uint16_t* m_blueTable = nullptr;
    std::unique_ptr<std::uint16_t[]> m_workLine;
    // Where the last line given to the sharpen stage was built (the work line or the
    // stage's own place for it).
    std::uint16_t* m_lastWork = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_builtWidth = 0;
    std::uint16_t* m_outputLine = nullptr;
    std::unique_ptr<std::uint16_t[]> m_ownedOutputLine;
    std::uint16_t* m_copyTarget = nullptr;
    std::uint16_t* m_developedCopy = nullptr;
    std::uint32_t m_developedLines = 0;
    std::uint32_t m_developedRow = 0;
    CPixelCorrection* m_inputStage = nullptr;
    std::unique_ptr<CGammaNegCurve> m_rawCurve;
    std::uint16_t m_lineDelay = 0;
    std::uint16_t m_pendingLines = 0;
    std::uint8_t m_rawMode = 0;
    std::uint8_t m_mirrorAllowed = 1;
    std::uint8_t m_plainCopy = 0;
};
