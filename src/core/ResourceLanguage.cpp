#include "core/ResourceLanguage.h"

#include <atomic>

namespace {

std::atomic<unsigned> gTableLanguage{kNoResourceLanguage};

} // namespace

void SetResourceTableLanguage(unsigned language) {
    gTableLanguage.store(language);
}

unsigned GetResourceTableLanguage() {
    return gTableLanguage.load();
}
