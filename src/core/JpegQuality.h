// The JPEG quality question before an image is saved as JPEG. The quality is one of six
// steps, handed unchanged to the JPEG writer; the user can tick a box that stops the
// question, after which the previous quality is used until Alt is held. The question itself
// is a dialog of the user interface, which installs it as the asker; without one (tests,
// tools) the answer is the one given when the question is switched off.
#pragma once

#include <cstdint>

#include "core/WindowMessagePoster.h"

// The quality steps in the order the dialog lists them (the fifth is one below the sixth).
inline constexpr std::int16_t kJpegQualitySteps[] = {0, 256, 512, 768, 1023, 1024};
inline constexpr int kJpegQualityStepCount = 6;
inline constexpr std::int16_t kDefaultJpegQuality = 512;
// The answer when the user cancelled.
inline constexpr std::int16_t kJpegQualityCancelled = -2;

// The list position of a quality (item 2, the default, for a value that is no step), and the
// step of a list position (512 for an unknown position).
int JpegQualityToItem(int quality);
std::int16_t JpegItemToQuality(int item);

class IJpegQualityAsker {
public:
    virtual ~IJpegQualityAsker() = default;
    // Asks with the given step shown; the chosen quality, or kJpegQualityCancelled.
    virtual std::int16_t AskQuality(std::int16_t shown, WindowHandle parent) = 0;
};

// Installs the asker (not owned; it must outlive its use). Null restores the headless one.
void SetJpegQualityAsker(IJpegQualityAsker* asker);

// The process-wide "do not ask again" flag (false at start).
bool IsJpegQualityDontAsk();
void SetJpegQualityDontAsk(bool dontAsk);

// The quality to save with, or kJpegQualityCancelled:
// - with the don't-ask flag set and Alt not held, and always without an installed asker: the
//   quality itself, or 512 when negative;
// - a quality below -1: 512, without asking;
// - else the asker with the quality shown (512 when it is negative or not a step).
std::int16_t AskJpegQuality(std::int16_t quality, WindowHandle parent);
