// Test sources of the scan runs: a scanner serving a generated image (or a given one), a
// file source doing the same, an image data that scans from them, a progress reporter that
// cancels after a number of questions, a colour manager with a small profile, and file
// streams of a disk that fills up.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "core/StreamPC.h"
#include "pipeline/tests/PipelineFakes.h"
#include "platform/FileMap.h"
#include "scanner/ScannerTIFF.h"
#include "settings/Progress.h"

// The generated test image: distinct 14-bit samples for every pixel and channel.
inline std::uint16_t TestSample(std::uint32_t x, std::uint32_t y, int c) {
    return static_cast<std::uint16_t>((x * 97 + y * 1031 + c * 4099 + 5) % 16384);
}

// Serves width x height lines (its own or generated), then the normal end; records the
// calls the runs make of it.
template <class Base>
class CImageSource : public Base {
public:
    template <class... A>
    CImageSource(std::uint32_t width, std::uint32_t height, A... args)
        : Base(args...), m_width(width), m_height(height) {}

    std::uint16_t ReadLine(std::uint16_t* buffer, std::uint32_t& count) override {
        ++m_reads;
        if (m_line >= m_height) {
            count = 0;
            return m_endCode;
        }
        for (std::uint32_t x = 0; x < m_width; ++x)
            for (int c = 0; c < 3; ++c)
                buffer[3 * x + c] = m_pixels.empty() ? TestSample(x, m_line, c)
                                                     : m_pixels[(static_cast<std::size_t>(m_line) * m_width + x) * 3 + c];
        ++m_line;
        count = m_width * 3;
        return 0;
    }
    std::uint16_t StartScan(CImageDescription*, bool preview, CProgress*, std::int32_t, std::int32_t, void*, bool,
                            std::uint16_t) override {
        ++m_starts;
        m_preview = preview;
        m_line = 0;
        return m_startResult;
    }
    void EndScan() override { ++m_ends; }
    std::uint32_t GetScanLineCount() override { return m_height; }
    std::uint32_t GetScanLineWidth() override { return m_width; }
    std::uint32_t GetLineWidth() override { return m_width; }
    std::uint32_t GetLineCount() override { return m_height; }
    bool CheckDataReady(int) override { return m_ready; }
    CScanSpec MakePreviewSpec(std::uint32_t) override { return m_request; }
    std::int16_t SetScanMode(std::uint8_t mode, std::uint8_t position, bool move) override {
        m_scanModes.push_back(mode * 100 + position * 10 + (move ? 1 : 0));
        return 0;
    }
    std::uint32_t ReadIntegrationTime(bool reread) override {
        m_lightRereads += reread ? 1 : 0;
        return m_light;
    }
    double GetResolution() override { return m_resolution; }
    float GetMaxLength(int, int) override { return m_length; }
    float GetMaxWidth() override { return m_across; }

    std::uint32_t m_width;
    std::uint32_t m_height;
    std::vector<std::uint16_t> m_pixels;
    std::uint32_t m_line = 0;
    std::uint16_t m_endCode = CScanner::kEndOfData;
    std::uint16_t m_startResult = 0;
    bool m_ready = true;
    bool m_preview = false;
    int m_starts = 0;
    int m_ends = 0;
    int m_reads = 0;
    std::vector<int> m_scanModes;
    CScanSpec m_request;
    float m_length = 0.0f;
    float m_across = 0.0f;
    double m_resolution = 0.0;
    std::uint32_t m_light = 0;
    int m_lightRereads = 0;
};

using CTestScanner = CImageSource<CScanner>;
using CTestFileSource = CImageSource<CScannerTIFF>;

// Cancels once it has been asked `answerFalse` times; counts the openings and closings.
class CCancellingProgress : public CProgress {
public:
    explicit CCancellingProgress(int answerFalse = 1 << 30) : m_left(answerFalse) {}
    bool IsCancelled() override { return m_left-- <= 0; }
    int Begin(std::uint32_t steps, const char* title, std::int32_t, std::int32_t) override {
        m_titles.push_back(title != nullptr ? title : "(none)");
        return CProgress::Begin(steps, title);
    }
    void End() override { ++m_ends; }
    void SetText(const char* text) override { m_texts.push_back(text != nullptr ? text : "(none)"); }

    int m_left;
    int m_ends = 0;
    std::vector<std::string> m_titles;
    std::vector<std::string> m_texts;
};

// Serves a profile of `size` bytes (0, 1, 2, ...) for every mode.
class CProfileColorManager : public CColorManager {
public:
    explicit CProfileColorManager(int size) : m_size(size) {}
    int SelectInputProfileForMode(int) override { return m_size; }
    int SelectInputProfileForModeFor(CStream* stream, int) override {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m_size));
        for (int i = 0; i < m_size; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        stream->Write(bytes.data(), m_size);
        return m_size;
    }

private:
    int m_size;
};

// Image data scanning from a test scanner (the device scanner) or a test file source.
class CScanImageData : public CTestImageData {
public:
    explicit CScanImageData(CScanner* device, int delay = -1) : CTestImageData(delay) {
        delete m_deviceScanner;
        m_deviceScanner = device;
        m_currentSource = device;
        ReplaceProgress();
    }
    // 0 turns every turned scan through a temporary file.
    void SetTurnInMemoryLimit(std::uint64_t bytes) { m_turnInMemoryBytes = bytes; }
    // false turns in memory of the image data's own even where the file's pages could be had.
    void SetTurnInFilePages(bool on) { m_turnInFilePages = on; }
    void UseFileSource(CScannerTIFF* file) {
        delete m_fileSource;
        m_fileSource = file;
        m_currentSource = file;
    }
    void UseProgress(CProgress* progress) {
        delete m_progress;
        m_progress = progress;
    }
    void SetPreviewPixels(std::uint16_t* pixels) { m_previewPixels = pixels; }
};

// File streams that refuse every write past the first `limit` bytes, as a full disk does,
// and the factory that opens them for every file.
class CShortDiskStream : public CHandleStreamPC {
public:
    CShortDiskStream(const CFileSpec& spec, int limit) : CHandleStreamPC(spec), m_limit(limit) {}
    int Write(const void* source, int count) override {
        if (GetPosition() + count > m_limit)
            return 0;
        return CHandleStreamPC::Write(source, count);
    }
    // A full disk reserves no blocks for mapped pages either.
    std::unique_ptr<CWritableFileMap> MapForWriting(std::uint64_t /*offset*/, std::uint64_t /*size*/) override {
        return nullptr;
    }

private:
    int m_limit;
};

class CShortDiskFactory : public CStreamFactoryPC {
public:
    explicit CShortDiskFactory(int limit) : m_limit(limit) {}
    CStream* OpenStream(CFileSpec spec) override { return new CShortDiskStream(spec, m_limit); }

private:
    int m_limit;
};
