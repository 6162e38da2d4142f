#include "ui/frame/ImagingCounter.h"

std::atomic<int>& GetImagingCounter() {
    static std::atomic<int> counter{0};
    return counter;
}
