#include "pipeline/DominantColor.h"

#include <algorithm>

int ClassifyDominantColor(int red, int green, int blue) {
    const int scores[6] = {
        red - std::max(green, blue),   green - std::max(red, blue),   blue - std::max(red, green),
        std::min(green, blue) - red, std::min(red, blue) - green, std::min(red, green) - blue,
    };
    int best = 0;
    int bestScore = 0;
    for (int row = 0; row < 6; ++row) {
        if (scores[row] > bestScore) {
            best = row;
            bestScore = scores[row];
        }
    }
    return best;
}
