#include "core/TextLookup.h"

#include <atomic>

namespace {
std::atomic<TextLookupListener> gListener{nullptr};
}

void SetTextLookupListener(TextLookupListener listener) {
    gListener.store(listener, std::memory_order_release);
}

void ReportTextLookup(ETextLookup kind, int section, unsigned number, bool found) {
    if (TextLookupListener listener = gListener.load(std::memory_order_acquire))
        listener(kind, section, number, found);
}
