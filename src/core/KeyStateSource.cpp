#include "core/KeyStateSource.h"

#include <atomic>

namespace {

std::atomic<IKeyStateSource*> g_keyStateSource{nullptr};

} // namespace

IKeyStateSource* GetKeyStateSource() {
    return g_keyStateSource.load(std::memory_order_acquire);
}

void SetKeyStateSource(IKeyStateSource* source) {
    g_keyStateSource.store(source, std::memory_order_release);
}

bool IsKeyHeld(int key) {
    IKeyStateSource* source = GetKeyStateSource();
    return source != nullptr && key >= eHeldKeyAlt && key <= eHeldKeyDelete && source->IsKeyHeld(key);
}
