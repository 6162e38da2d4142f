// The plug-in's entry point, its dispatch over the host's selectors, the data block and
// the host services that every step uses.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <tiffio.h>

#include "plugin/AboutBox.h"
#include "plugin/PluginState.h"

namespace {

constexpr const char* kModule = "VantrelPlugIn";
constexpr const char* kAboutText =
    "Quorax Ruvo\nVersion 1.3\nA plug-in file format module for Adobe Photoshop.";

TIFF* gTiff = nullptr;
HostBasicSuite* gBasicSuite = nullptr;
TIFFErrorHandler gPreviousWarningHandler = nullptr;

void StandardErrorSink(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

PluginWarningSink gSink = StandardErrorSink;

void WarningHandler(const char* module, const char* format, va_list args) {
    if (!module || std::strcmp(module, kModule) != 0) {
        if (gPreviousWarningHandler)
            gPreviousWarningHandler(module, format, args);
        return;
    }
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    char caption[64];
    std::snprintf(caption, sizeof caption, "%s Warning", module);
    gSink(caption, text);
}

bool gHandlerInstalled = false;
std::mutex gHandlerMutex;

void InstallWarningHandler() {
    std::lock_guard lock(gHandlerMutex);
    if (gHandlerInstalled)
        return;
    gPreviousWarningHandler = TIFFSetWarningHandler(WarningHandler);
    if (gPreviousWarningHandler == WarningHandler)
        gPreviousWarningHandler = nullptr;
    gHandlerInstalled = true;
}

// libtiff must not keep calling into a plug-in that the host unloaded.
__attribute__((destructor)) void RestoreWarningHandler() {
    std::lock_guard lock(gHandlerMutex);
    if (gHandlerInstalled)
        TIFFSetWarningHandler(gPreviousWarningHandler);
    gHandlerInstalled = false;
}

// The suites the host may have handed out during a step.
void ReleaseHostSuites() {
    if (!gBasicSuite || !gBasicSuite->releaseSuite)
        return;
    gBasicSuite->releaseSuite("3eb7c480-8797-11d1-8da7-00c04fd5f7ee", 2);
    gBasicSuite->releaseSuite("df135115-c769-11d0-8079-00c04fd7ec47", 3);
    gBasicSuite->releaseSuite("df135117-c769-11d0-8079-00c04fd7ec47", 3);
    gBasicSuite->releaseSuite("Photoshop GetPath Suite for Plug-ins", 1);
}

PluginData* LockData(FormatRecord* record, std::intptr_t* handle) {
    HostHandleProcs* procs = record->handleProcs;
    if (!procs || !procs->newProc || !procs->lockProc || !handle)
        return nullptr;
    if (*handle == 0) {
        HostHandle created = procs->newProc(sizeof(PluginData));
        if (!created)
            return nullptr;
        *handle = reinterpret_cast<std::intptr_t>(created);
        auto* fresh = static_cast<PluginData*>(procs->lockProc(created, 0));
        if (fresh)
            std::memset(fresh, 0, sizeof(PluginData));
        return fresh;
    }
    return static_cast<PluginData*>(procs->lockProc(reinterpret_cast<HostHandle>(*handle), 0));
}

void UnlockData(FormatRecord* record, std::intptr_t* handle) {
    if (handle && *handle && record->handleProcs && record->handleProcs->unlockProc)
        record->handleProcs->unlockProc(reinterpret_cast<HostHandle>(*handle));
}

void Dispatch(std::int16_t selector, PluginData& data) {
    switch (selector) {
    case kSelectorReadPrepare:
        ReadSetup(data, false);
        if (data.record->maxData != 0)
            data.rememberedMaxData = data.record->maxData;
        data.record->maxData = 0;
        break;
    case kSelectorReadStart: ReadStart(data); break;
    case kSelectorReadContinue: ReadContinue(data); break;
    case kSelectorReadFinish: ReadFinish(data); break;
    case kSelectorOptionsPrepare: OptionsPrepare(data); break;
    case kSelectorOptionsStart: OptionsStart(data); break;
    case kSelectorOptionsContinue:
    case kSelectorOptionsFinish:
    case kSelectorEstimateContinue:
    case kSelectorEstimateFinish: break;
    case kSelectorEstimatePrepare: EstimatePrepare(data); break;
    case kSelectorEstimateStart: EstimateStart(data); break;
    case kSelectorWritePrepare: WritePrepare(data); break;
    case kSelectorWriteStart: WriteStart(data); break;
    case kSelectorWriteContinue: WriteContinue(data); break;
    case kSelectorWriteFinish: WriteFinish(data); break;
    case kSelectorFilterFile: FilterFile(data); break;
    default: break;
    }
}

bool KnownSelector(std::int16_t selector) {
    return selector >= kSelectorReadPrepare && selector <= kSelectorFilterFile;
}

} // namespace

TIFF*& PluginTiff() {
    return gTiff;
}

void ClosePluginTiff() {
    // The handle was opened on a duplicate of the host's descriptor, so closing it leaves
    // the host's file open.
    if (gTiff)
        TIFFClose(gTiff);
    gTiff = nullptr;
}

void PluginWarning(const char* format, ...) {
    InstallWarningHandler();
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    TIFFWarning(kModule, "%s", text);
}

bool HostHasBufferProcs(const FormatRecord* record) {
    const HostBufferProcs* b = record->bufferProcs;
    const bool ok = b && b->allocateProc && b->lockProc && b->unlockProc && b->freeProc && b->spaceProc &&
                    record->advanceState;
    if (!ok)
        gSink("Quorax Ruvo", "This plug-in needs the host's buffer and advance-state procedures.");
    return ok;
}

HostError AllocateHostBuffer(const FormatRecord* record, std::int32_t size, PluginHostBuffer& buffer) {
    buffer = PluginHostBuffer{};
    const HostBufferProcs* b = record->bufferProcs;
    if (!b || !b->allocateProc || !b->lockProc)
        return kHostOutOfMemory;
    if (HostError err = b->allocateProc(size, &buffer.id); err != kHostNoError) {
        buffer.id = nullptr;
        return err;
    }
    buffer.address = b->lockProc(buffer.id, 0);
    if (!buffer.address) {
        FreeHostBuffer(record, buffer);
        return kHostOutOfMemory;
    }
    return kHostNoError;
}

void FreeHostBuffer(const FormatRecord* record, PluginHostBuffer& buffer) {
    const HostBufferProcs* b = record->bufferProcs;
    if (buffer.id && b) {
        if (buffer.address && b->unlockProc)
            b->unlockProc(buffer.id);
        if (b->freeProc)
            b->freeProc(buffer.id);
    }
    buffer = PluginHostBuffer{};
}

void FreeTransferBuffers(PluginData& data) {
    FreeHostBuffer(data.record, data.rowBuffer);
    FreeHostBuffer(data.record, data.stripBuffer);
    FreeHostBuffer(data.record, data.extraBuffer);
    data.extraSize = 0;
}

void ReportProgress(const FormatRecord* record, std::int32_t done, std::int32_t total) {
    if (record->progressProc)
        record->progressProc(done, total);
}

char* HostFileName(PluginData& data) {
    return static_cast<char*>(data.hostFileName.address);
}

char* ScanFilePath(PluginData& data) {
    return static_cast<char*>(data.scanFilePath.address);
}

void SetScanFilePath(PluginData& data, const std::string& path) {
    char* buffer = ScanFilePath(data);
    if (!buffer)
        return;
    buffer[0] = 0;
    if (path.size() < std::size_t(kPluginPathBufferSize))
        std::memcpy(buffer, path.c_str(), path.size() + 1);
}

std::string FileSpecName(const FormatRecord* record) {
    return std::string(reinterpret_cast<const char*>(record->fileSpec + 1), record->fileSpec[0]);
}

extern "C" __attribute__((visibility("default"))) void PluginMain(std::int16_t selector, void* recordPointer,
                                                                 std::intptr_t* dataHandle, std::int16_t* result) {
    InstallWarningHandler();
    if (selector == kSelectorAbout) {
        auto* about = static_cast<AboutRecord*>(recordPointer);
        gBasicSuite = about ? about->basicSuite : nullptr;
        // Without a display to show the box on, the text goes where the messages go.
        if (!ShowAboutBox(about ? about->platformData : nullptr, "About Quorax Ruvo", kAboutText))
            gSink("About Quorax Ruvo", kAboutText);
        return;
    }
    auto* record = static_cast<FormatRecord*>(recordPointer);
    if (!record || !result)
        return;
    gBasicSuite = record->basicSuite;
    PluginData* data = LockData(record, dataHandle);
    if (!data) {
        *result = kHostOutOfMemory;
        return;
    }
    data->result = result;
    data->record = record;
    *result = kHostNoError;
    if (!KnownSelector(selector)) {
        *result = kHostBadParameters;
        UnlockData(record, dataHandle);
        return;
    }
    Dispatch(selector, *data);
    ReleaseHostSuites();
    UnlockData(record, dataHandle);
}

// The host's dialog procedure; no dialog of this plug-in uses it.
extern "C" __attribute__((visibility("default"))) std::intptr_t GenericProc(void*, unsigned, std::uintptr_t,
                                                                           std::intptr_t) {
    return 0;
}

// Where the plug-in's messages go (standard error when null).
extern "C" __attribute__((visibility("default"))) void PluginSetWarningSink(PluginWarningSink sink) {
    gSink = sink ? sink : StandardErrorSink;
}

// The property list the host reads before it loads the entry point.
extern "C" __attribute__((visibility("default"))) const PluginPropertyList* PluginProperties() {
    static const PluginPropertyList list = {
        16000,
        "8BIF",
        "Quorax Ruvo",
        1,
        0,
        "PluginMain",
        "simP",
        "null",
        16000,
        "Quorax Quorax Ruvo",
        "Quorax Ruvo file format module",
        {0x58, 0x00},
        "true",
        "RUV ",
        "8BIM",
        "TIFF",
        "    ",
        "RUV ",
        0x38,
        32767,
        32767,
        {1, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24},
        0x50,
    };
    return &list;
}
