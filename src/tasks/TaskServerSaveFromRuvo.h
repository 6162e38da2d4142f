// CTaskServerSaveFromRuvo: the export server. Turns raw scan files (film scans or camera
// captures) into TIFF, JPEG or DNG files, or several into one layered document, one client
// task per request, on its own thread. Captures are developed first; developments of all
// export tasks of one manager run one at a time (the manager's lock 3). A failed or cancelled
// export leaves no target and no temporary file.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/FileSpec.h"
#include "tasks/TaskServer.h"

class CExportCamera;
class CExportCaptureFlow;
class CExportFileSource;
class CImageCorrection;
class CImageData;
class CImageDescription;
class CImageSetting;
class CProgressBackground;
class CStream;
class CTaskContextSaveFromRuvo;
struct CDevelopRecord;

// Results of an export beside 0 (success), 1 (cancelled, a failed development or JPEG
// conversion) and the pipeline's positive codes.
constexpr std::int16_t kExportNoSourceFile = -2;  // the source cannot be opened; or a layer differs
constexpr std::int16_t kExportNotRaw = -3;        // DNG of a scan; or a layered export without output
constexpr std::int16_t kExportNoDevelopLock = -8; // the development lock could not be taken
constexpr std::int16_t kExportNoDiskSpace = 14;
constexpr std::int16_t kExportInputFailed = 16;

// Free space kept on a volume beyond the output.
constexpr double kExportDiskReserve = 1000000.0;
// The working buffer of a rotation.
constexpr std::uint32_t kExportRotateBufferBytes = 104857600;

// A development crop in pixels of the capture; empty (all 0) develops the whole capture.
struct CDevelopCrop {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

// The part of a width x height capture that the description's crop (centimetres at its
// resolution) asks for, its right and bottom edges one pixel further unless they lie on the
// border; empty when the crop is empty or covers 90 % of the capture or more. A crop that is
// developed alone is re-based onto the developed image.
CDevelopCrop ComputeDevelopCrop(CImageDescription& description, std::uint32_t width, std::uint32_t height);

class CTaskServerSaveFromRuvo : public CTaskServer {
public:
    // Takes the image data over; it renders with this server's correction and description
    // through the file source (not owned, like the capture flow and camera).
    CTaskServerSaveFromRuvo(CImageData* imageData, CExportFileSource* fileSource, CExportCaptureFlow* captureFlow,
                            CExportCamera* camera);
    ~CTaskServerSaveFromRuvo() override;

    void OnProgressChanged(CTask* client) override;
    void RunTask() override;
    void FinishTask(CTask* client) override;
    void OpenTaskResult(CTask* client) override;
    int GetTaskResult(CTask* client) override;
    void MakeTaskThumbnail(CTask* client) override;
    void TaskRemoved(CTask* client) override;

    CImageData* GetImageData() const { return fImageData; }
    CImageCorrection* GetCorrection() const { return fCorrection; }
    CImageDescription* GetDescription() const { return fDescription; }

protected:
    // One export of the current task; the result code.
    std::int16_t Export(CTaskContextSaveFromRuvo* context);
    std::int16_t RenderSource(CImageSetting* setting, const CFileSpec& source, CStream* output,
                              const CFileSpec& target, std::size_t sourceCount);

private:
    std::int16_t ExportDng(const CFileSpec& source, const CFileSpec& target);
    std::int16_t ExportJpeg(CTaskContextSaveFromRuvo* context);
    std::int16_t ExportLayers(CTaskContextSaveFromRuvo* context);
    // Develops the capture into a new temporary file named in `developed`; the result code.
    std::int16_t DevelopCapture(CImageSetting* setting, const CFileSpec& source, CFileSpec& developed);
    std::int16_t RenderPrepared(CStream* output, const CFileSpec& target, const CFileSpec& source,
                                std::size_t sourceCount);
    void SetStatus(const char* text);

    CImageData* fImageData;
    CExportFileSource* fFileSource;
    CExportCaptureFlow* fCaptureFlow;
    CExportCamera* fCamera;
    CImageCorrection* fCorrection;
    CImageDescription* fDescription;
    CProgressBackground* fProgress;
    // The development under way, for OnProgressChanged.
    std::mutex fLock;
    double fDevelopStart = 0.0;
    double fDevelopEnd = 0.0;
    CFileSpec fDevelopFile;
};

// The desktop form: a crop of negative width or height in a request's settings is cleared
// before the export.
class CTaskServerSaveFromRuvoPC : public CTaskServerSaveFromRuvo {
public:
    using CTaskServerSaveFromRuvo::CTaskServerSaveFromRuvo;
    void RunTask() override;
};
