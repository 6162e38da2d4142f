#include "core/LanguageCodePage.h"

#include <atomic>

namespace {
std::atomic<int> g_languageCodePage{-1};
} // namespace

int GetLanguageCodePage() {
    return g_languageCodePage.load();
}

void SetLanguageCodePage(int codePage) {
    g_languageCodePage.store(codePage);
}
