// Image data whose source is a scanner (of a kind the test chooses), with its own description
// and correction, as the preview holds it; and a capture flow that knows only its current file.
#pragma once

#include <cstdint>

#include "core/FileSpec.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/PreviewLinks.h"

template <class ScannerT = CScanner>
class TSourcedImageData : public CImageData {
public:
    TSourcedImageData() {
        m_description.m_zoom = 100.0f;
        m_description.m_resolution = 300;
        SetDescription(&m_description);
        SetCorrection(&m_correction);
        m_currentSource = &m_scanner;
        m_currentSetupIndex = 0;
    }
    ~TSourcedImageData() override {
        m_currentSource = nullptr;
        SetDescription(nullptr);
        SetCorrection(nullptr);
    }
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination + 4;
    }
    void Refresh() override {}

    ScannerT m_scanner;
    CImageDescription m_description;
    CImageCorrection m_correction;
};

class CCurrentFileFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
    bool HasCurrentFile() override { return !m_file.GetName().empty(); }
    CFileSpec GetCurrentFileSpec() override { return m_file; }
    int GetPreviewWidth() override { return m_previewWidth; }
    int GetPreviewHeight() override { return m_previewHeight; }
    CFileSpec m_file;
    int m_previewWidth = 0;
    int m_previewHeight = 0;
};
