// CMetaCollection: what is known of how an image was taken, gathered from a raw file's
// source and capture records: short display texts for the information window (camera, lens,
// size, exposure, metering; scanner and frame for a scan) and, for a camera capture, the
// EXIF entries written into an exported image's directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CIPTCHandler;
class CImageFileDirectory;
class CRawImageFile;
class CSourceInfo;

class CMetaCollection {
public:
    explicit CMetaCollection(CRawImageFile* file);
    // The texts of a source record and a developed size, without a file.
    CMetaCollection(const CSourceInfo* source, std::int32_t width, std::int32_t height);
    CMetaCollection(const CMetaCollection&) = delete;
    CMetaCollection& operator=(const CMetaCollection&) = delete;
    virtual ~CMetaCollection();

    // The EXIF entries of a camera capture, into the target's EXIF directory (made when it
    // has none), and Make and Model into the target itself; nothing for a scan.
    void WriteExif(CImageFileDirectory* target);

    std::unique_ptr<CSourceInfo> m_pSourceInfo;
    std::unique_ptr<CIPTCHandler> m_pIPTC;
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    std::string m_Camera;
    std::string m_FileName;
    std::string m_Size;
    std::string m_Shutter;
    std::string m_Aperture;
    std::string m_Sensitivity;
    std::string m_Frame;
    std::string m_ScanNumber;
    std::string m_FocalLength;
    std::string m_Lens;
    std::string m_FocusMode;
    std::string m_Program;
    std::string m_Flash;
    std::string m_Metering;
    std::string m_ExposureValue;
    std::string m_Compensation;

private:
    void BuildTexts();
    bool IsCameraCapture() const;
};

// The back model of a capture record: its model code, or for code 0 the model of the back
// type (4: 8, 6: 11).
int CaptureBackModel(int modelCode, int backType);
// Back models whose texts carry no body name.
bool BackModelWithoutBody(int model);
