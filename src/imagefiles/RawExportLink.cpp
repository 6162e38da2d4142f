#include "imagefiles/RawExportLink.h"

#include <atomic>

namespace {
// Set at start-up and read by the export threads.
std::atomic<IRawExportLink*> gRawExportLink{nullptr};
} // namespace

IRawExportLink* GetRawExportLink() {
    return gRawExportLink.load();
}

void SetRawExportLink(IRawExportLink* link) {
    gRawExportLink.store(link);
}
