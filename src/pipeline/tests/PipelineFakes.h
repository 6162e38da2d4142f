// Test helpers of the line pipeline: an image data over the base colour manager whose
// sharpen stage can be replaced by a FIFO that holds a given number of lines, and a
// handler that records the lines it is given.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "color/ColorManager.h"
#include "kernels/SharpenAndBlur.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/LineHandler.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"

// Holds `delay` lines back and emits them in order, unchanged.
class CDelaySharpener : public CSharpenAndBlur {
public:
    CDelaySharpener(std::uint32_t width, std::uint16_t delay)
        : CSharpenAndBlur(width, nullptr, 100, 640, 0, 1.0f), m_lineDelay(delay) {}
    bool ProcessLine(const std::uint16_t* input, std::uint16_t* output) override {
        const std::size_t values = static_cast<std::size_t>(m_pixels) * 3;
        if (input != nullptr)
            m_held.emplace_back(input, input + values);
        if (m_held.size() <= (input != nullptr ? m_lineDelay : 0u) || m_held.empty())
            return false;
        std::memcpy(output, m_held.front().data(), values * 2);
        m_held.pop_front();
        return true;
    }
    std::uint16_t GetLineDelay() const override { return m_lineDelay; }

private:
    std::uint16_t m_lineDelay;
    std::deque<std::vector<std::uint16_t>> m_held;
};

// Image data with its own record, description and base colour manager; CreateSharpener
// answers a CDelaySharpener when a delay is set, none for -1, else the standard stage.
class CTestImageData : public CImageDataPC {
public:
    explicit CTestImageData(int delay = 0) : m_delay(delay) {
        // An image file's record: scans are sharpened even without a sharpening setting.
        m_record.SetSourceKind(CImageCorrection::kSourceImageFile);
        SetCorrection(&m_record);
        SetDescription(&m_imageDescription);
        SetColorManager(&m_manager);
    }
    CSharpenAndBlur* CreateSharpener(std::uint32_t pixels, float firstFactor, float secondFactor,
                                     CImageCorrection* correction, CColorManager* colorManager) override {
        if (m_delay < 0)
            return nullptr;
        if (m_delay > 0)
            return new CDelaySharpener(pixels, static_cast<std::uint16_t>(m_delay));
        return CImageDataPC::CreateSharpener(pixels, firstFactor, secondFactor, correction, colorManager);
    }

    CImageCorrection m_record;
    CImageDescription m_imageDescription;
    CColorManager m_manager;
    int m_delay;
};

// Records copies of the lines it receives; counts its flushes and destruction.
class CRecordingHandler : public CLineHandler {
public:
    explicit CRecordingHandler(std::uint32_t pixels, int* destroyed = nullptr) : m_destroyed(destroyed) {
        m_pixels = pixels;
    }
    ~CRecordingHandler() override {
        if (m_destroyed)
            ++*m_destroyed;
    }
    std::uint16_t HandleLine(std::uint16_t* line) override {
        m_lines.emplace_back(line, line + static_cast<std::size_t>(m_pixels) * 3);
        return m_result;
    }
    void Flush() override { ++m_flushes; }

    std::vector<std::vector<std::uint16_t>> m_lines;
    int m_flushes = 0;
    std::uint16_t m_result = 0;
    int* m_destroyed;
};
