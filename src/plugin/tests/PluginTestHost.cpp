#include "PluginTestHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace {

PluginTestHost* gHost = nullptr;
// Buffers the plug-in holds; like a real host, this one takes back what is left when the
// plug-in's session ends (the plug-in keeps its name buffers from call to call).
std::set<void*> gOutstanding;

HostError Allocate(std::int32_t size, HostBufferId* id) {
    if (size < 0 || size > (1 << 28))
        return kHostOutOfMemory;
    *id = std::calloc(std::size_t(std::max(size, 1)), 1);
    if (*id)
        gOutstanding.insert(*id);
    return *id ? kHostNoError : kHostOutOfMemory;
}
void* Lock(HostBufferId id, std::uint8_t) { return id; }
void Unlock(HostBufferId) {}
void Free(HostBufferId id) {
    gOutstanding.erase(id);
    std::free(id);
}
std::int32_t Space() { return 1 << 20; }
HostHandle NewHandle(std::int32_t size) { return std::calloc(std::size_t(size), 1); }
void DisposeHandle(HostHandle h) { std::free(h); }
void* LockHandle(HostHandle h, std::uint8_t) { return h; }
void UnlockHandle(HostHandle) {}
std::int32_t AcquireSuite(const char*, std::int32_t, const void** suite) {
    *suite = nullptr;
    return -1;
}
std::int32_t ReleaseSuite(const char*, std::int32_t) { return 0; }

} // namespace

PluginTestHost::PluginTestHost(PluginEntry entry) : entry_(entry) {
    bufferProcs_ = {Allocate, Lock, Unlock, Free, Space};
    handleProcs_ = {NewHandle, DisposeHandle, LockHandle, UnlockHandle};
    basicSuite_ = {AcquireSuite, ReleaseSuite};
    record.bufferProcs = &bufferProcs_;
    record.handleProcs = &handleProcs_;
    record.basicSuite = &basicSuite_;
    record.advanceState = AdvanceState;
    record.platformData = &platform_;
    record.dataFork = -1;
    record.maxData = 1 << 24;
}

PluginTestHost::~PluginTestHost() {
    if (dataHandle_)
        std::free(reinterpret_cast<void*>(dataHandle_));
    for (void* buffer : gOutstanding)
        std::free(buffer);
    gOutstanding.clear();
}

HostError PluginTestHost::AdvanceState() {
    PluginTestHost& host = *gHost;
    FormatRecord& r = host.record;
    const std::size_t rowBytes = std::size_t(r.rowBytes);
    const std::size_t offset = std::size_t(r.theRect.top) * rowBytes;
    if (!r.data || offset + rowBytes > host.document.size())
        return kHostReadError;
    if (host.writing_ && r.theRect.top == host.cancelAtRow)
        return kHostUserCancelled;
    if (host.writing_)
        std::memcpy(r.data, host.document.data() + offset, rowBytes);
    else
        std::memcpy(host.document.data() + offset, r.data, rowBytes);
    return kHostNoError;
}

void PluginTestHost::SetFileSpec(const std::string& path) {
    const std::size_t length = std::min<std::size_t>(path.size(), 255);
    record.fileSpec[0] = static_cast<unsigned char>(length);
    std::memcpy(record.fileSpec + 1, path.data(), length);
}

std::int16_t PluginTestHost::Call(std::int16_t selector) {
    gHost = this;
    titlePointers_.clear();
    for (const std::string& title : windowTitles)
        titlePointers_.push_back(title.c_str());
    platform_.windowTitles = titlePointers_.data();
    platform_.windowTitleCount = std::int32_t(titlePointers_.size());
    documentRecord_.fullPath = documentPath.c_str();
    record.documentRecord = giveDocumentPath ? &documentRecord_ : nullptr;
    std::int16_t result = 0;
    entry_(selector, &record, &dataHandle_, &result);
    results.push_back(result);
    return result;
}

std::int16_t PluginTestHost::Open(const std::string& path) {
    writing_ = false;
    SetFileSpec(path);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kHostFileNotFound;
    record.dataFork = fd;
    std::int16_t result = Call(kSelectorFilterFile);
    if (result == kHostNoError)
        result = Call(kSelectorReadPrepare);
    if (result == kHostNoError) {
        const std::int64_t bytes = std::int64_t(record.imageSize.v) * record.rowBytes;
        document.assign(std::size_t(std::clamp<std::int64_t>(bytes, 0, 1 << 28)), 0);
        result = Call(kSelectorReadStart);
    }
    if (result == kHostNoError)
        result = Call(kSelectorReadContinue);
    const std::int16_t finish = Call(kSelectorReadFinish);
    close(fd);
    return result != kHostNoError ? result : finish;
}

std::int16_t PluginTestHost::Save(const std::string& path) {
    writing_ = true;
    SetFileSpec(path);
    std::int16_t result = Call(kSelectorOptionsPrepare);
    for (std::int16_t selector : {kSelectorOptionsStart, kSelectorEstimatePrepare, kSelectorEstimateStart}) {
        if (result == kHostNoError)
            result = Call(selector);
    }
    if (result != kHostNoError)
        return result;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return kHostOpenError;
    record.dataFork = fd;
    for (std::int16_t selector : {kSelectorWritePrepare, kSelectorWriteStart, kSelectorWriteContinue}) {
        if (result == kHostNoError)
            result = Call(selector);
    }
    const std::int16_t finish = Call(kSelectorWriteFinish);
    close(fd);
    record.dataFork = -1;
    return result != kHostNoError ? result : finish;
}
