// The application's save of the current scan: the preview window that shows it supplies the
// links of the save (SaveScan.cpp), the application its image data, disk space, counters and
// the linked application.
#include <memory>

#include "pipeline/ImageDataPC.h"
#include "ui/app/App.h"
#include "ui/frame/SaveScan.h"

int CApp::SaveScanToFile(const std::u16string& path) {
    auto* links = dynamic_cast<ISaveScanLinks*>(GetPreviewWindow());
    CImageData* data = GetImageData();
    if (links == nullptr || data == nullptr)
        return 0;
    CSaveScanContext context;
    context.imageData = data;
    context.links = links;
    context.freeSpace = [this](const std::u16string& folder) { return GetFreeDiskSpace(folder); };
    context.openInLinkedApp = [this](const std::u16string& file) { OpenInLinkedApp(file, false); };
    context.nameCounter = &m_saveNameCounter;
    context.temporaryCounter = &m_temporaryScanCounter;
    context.runScan = [this](CStream* stream, const std::string& title, bool& cancelled) {
        return RunFinalScanToStream(stream, title, cancelled);
    };
    return SaveScanWith(context, path);
}

std::int16_t CApp::RunFinalScanToStream(CStream* stream, const std::string& title, bool& cancelled) {
    return RunFinalScanInto(GetImageData(), stream, title, cancelled);
}
