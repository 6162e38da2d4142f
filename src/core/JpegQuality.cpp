#include "core/JpegQuality.h"

#include <atomic>

#include "core/KeyStateSource.h"

namespace {

std::atomic<IJpegQualityAsker*> g_jpegAsker{nullptr};
std::atomic<bool> g_jpegDontAsk{false};

} // namespace

int JpegQualityToItem(int quality) {
    for (int item = 0; item < kJpegQualityStepCount; ++item)
        if (kJpegQualitySteps[item] == quality)
            return item;
    return 2; // the default step, 512
}

std::int16_t JpegItemToQuality(int item) {
    return item >= 0 && item < kJpegQualityStepCount ? kJpegQualitySteps[item] : kDefaultJpegQuality;
}

void SetJpegQualityAsker(IJpegQualityAsker* asker) {
    g_jpegAsker.store(asker);
}

bool IsJpegQualityDontAsk() {
    return g_jpegDontAsk.load();
}

void SetJpegQualityDontAsk(bool dontAsk) {
    g_jpegDontAsk.store(dontAsk);
}

std::int16_t AskJpegQuality(std::int16_t quality, WindowHandle parent) {
    IJpegQualityAsker* asker = g_jpegAsker.load();
    // Without a user interface the question answers as it does when switched off.
    if (!asker || (IsJpegQualityDontAsk() && !IsKeyHeld(eHeldKeyAlt)))
        return quality >= 0 ? quality : kDefaultJpegQuality;
    if (quality < -1)
        return kDefaultJpegQuality;
    return asker->AskQuality(JpegItemToQuality(JpegQualityToItem(quality)), parent);
}
