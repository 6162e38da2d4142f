// CMetaCollection: what is known of how a camera capture was taken, gathered from a raw file's
// source and capture records, and written as EXIF entries into an exported image's directory.
// (The display texts of the information window are not built here.)
#pragma once

#include <cstdint>
#include <memory>

#include "core/DateTime.h"
#include "imagefiles/RawCaptureInfo.h"

class CImageFileDirectory;
class CRawImageFile;

class CMetaCollection {
public:
    explicit CMetaCollection(CRawImageFile* file);
    virtual ~CMetaCollection() = default;

    // The EXIF entries of a camera capture, into the target's EXIF directory (made when it
    // has none), and Make and Model into the target itself; nothing for a scan.
    void WriteExif(CImageFileDirectory* target);

private:
    bool m_camera = false;
    CDateTime m_time;
    CRawCaptureInfo m_capture;
};
