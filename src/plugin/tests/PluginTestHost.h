// A small image host for the plug-in: one format record, buffer and handle procedures in
// plain memory, and the document as rows of bytes. It drives the plug-in's steps in the
// order a host opens and saves a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/HostInterface.h"

class PluginTestHost {
public:
    explicit PluginTestHost(PluginEntry entry);
    ~PluginTestHost();
    PluginTestHost(const PluginTestHost&) = delete;
    PluginTestHost& operator=(const PluginTestHost&) = delete;

    std::int16_t Call(std::int16_t selector);
    // Filter, then read prepare, start, continue and finish on the file at `path`; the
    // first failing step's result.
    std::int16_t Open(const std::string& path);
    // Options prepare and estimate, then (the output emptied as a host does) write
    // prepare, start, continue and finish into `path`.
    std::int16_t Save(const std::string& path);

    FormatRecord record{};
    // The document's pixel rows as the host holds them (imageSize rows of rowBytes).
    std::vector<std::uint8_t> document;
    // The host's document window titles, front-most first.
    std::vector<std::string> windowTitles;
    // The document's own full path, handed to the plug-in when set.
    bool giveDocumentPath = false;
    std::string documentPath;
    std::vector<std::int16_t> results;
    // The row at which the host cancels a save (none when negative).
    int cancelAtRow = -1;

    // The host's name of the document file (length-prefixed, at most 255 characters).
    void SetFileSpec(const std::string& path);

private:
    static HostError AdvanceState();

    PluginEntry entry_;
    std::intptr_t dataHandle_ = 0;
    HostBufferProcs bufferProcs_{};
    HostHandleProcs handleProcs_{};
    HostBasicSuite basicSuite_{};
    HostPlatformData platform_{};
    HostDocumentRecord documentRecord_{};
    std::vector<const char*> titlePointers_;
    bool writing_ = false;
};
