// The plug-in's data block, kept by the host between calls, and the steps of the
// file-format protocol that the entry point dispatches to.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/HostInterface.h"
#include "plugin/ScanFileLayout.h"

struct tiff;

constexpr std::int32_t kPluginPathBufferSize = 2048;

struct PluginHostBuffer {
    HostBufferId id;
    void* address;
};

// Lives in host memory, zeroed when the host creates it.
struct PluginData {
    std::int16_t* result;
    FormatRecord* record;
    PluginHostBuffer rowBuffer;
    PluginHostBuffer stripBuffer;
    PluginHostBuffer extraBuffer;
    std::int32_t extraSize;
    std::int32_t rowSize;
    std::int32_t rowsPerBuffer;
    std::int32_t progressCount;
    std::int32_t progressTotal;
    PluginHostBuffer hostFileName;  // kPluginPathBufferSize bytes, C string
    PluginHostBuffer scanFilePath;  // kPluginPathBufferSize bytes, C string
    ScanFileTags tags;
    std::int16_t imageMode;
    std::int16_t depth;
    std::int32_t rememberedMaxData;
    std::int16_t byteSwap;
    std::uint8_t saveBack;
    // Set only when this save made the temporary copy that the scan file path now names.
    std::uint8_t tempCopyMade;
    // Set while the output lacks the scan file's own pixel rows from row `rowsWritten` on:
    // the write setup's copy leaves out the rows that the save writes anew, and whatever
    // the save does not write is copied in when it stops.
    std::uint8_t rowsLeftOut;
    std::int32_t rowsWritten;
};

// Process-wide: the open libtiff handle (at most one) and the host's basic suite.
tiff*& PluginTiff();
void ClosePluginTiff();

// Messages of the plug-in, issued as libtiff warnings of the module "VantrelPlugIn".
void PluginWarning(const char* format, ...);

// The host's buffer, progress and advance-state procedures; the standard alert when the
// host lacks them.
bool HostHasBufferProcs(const FormatRecord* record);
HostError AllocateHostBuffer(const FormatRecord* record, std::int32_t size, PluginHostBuffer& buffer);
void FreeHostBuffer(const FormatRecord* record, PluginHostBuffer& buffer);
void ReportProgress(const FormatRecord* record, std::int32_t done, std::int32_t total);
char* HostFileName(PluginData& data);
char* ScanFilePath(PluginData& data);
void SetScanFilePath(PluginData& data, const std::string& path);
std::string UpperCasedText(const std::string& text);
// The fileSpec's length-prefixed name.
std::string FileSpecName(const FormatRecord* record);
void FreeTransferBuffers(PluginData& data);

// Reading (selectors 17, 1 to 4).
void FilterFile(PluginData& data);
void ReadSetup(PluginData& data, bool writing);
void ReadStart(PluginData& data);
void ReadContinue(PluginData& data);
void ReadFinish(PluginData& data);
// Host file name and path buffers of the read and write setups.
HostError PrepareNameBuffers(PluginData& data, bool clearScanPath);

// Saving (selectors 5, 6, 9, 10, 13 to 16).
void OptionsPrepare(PluginData& data);
void OptionsStart(PluginData& data);
void EstimatePrepare(PluginData& data);
void EstimateStart(PluginData& data);
void WritePrepare(PluginData& data);
void WriteStart(PluginData& data);
void WriteContinue(PluginData& data);
void WriteFinish(PluginData& data);
