// The last step of the gain development of a multi-shot composite, in place on the developed
// rows: zipper and misregistration filters of the luminance, chroma smoothing (in CIE Lab when
// a conversion object is given) and luminance sharpening. FinishMultiShot serves four-shot and
// by default sixteen-shot images; FinishSixteenShotSmooth is the sixteen-shot alternative.
#pragma once

#include <cstdint>

class CLabConverter;
class CMultiShotComposite;
class CTaskQueues;

struct MultiShotFinishSetup {
    std::uint16_t* image = nullptr; // packed RGB rows of width pixels
    int width = 0;
    int height = 0;
    bool sixteen = false;
    bool sharpen = true;
    bool phaseKernels = true; // sixteen-shot phase statistics and weights
    bool sharpeningVariant = false;
    const CLabConverter* conversion = nullptr; // rows go through Lab while finished
    bool smoothChroma = false;
    bool darkChroma = false; // fade the chroma smoothing out below darkHigh
    int darkLow = 32;
    int darkHigh = 128;
    std::uint16_t* scratch = nullptr; // ten rows of width values; smooth: five rows of width pixels
    CTaskQueues* progress = nullptr;
};

bool RunFinishMultiShot(const MultiShotFinishSetup& setup);
bool RunFinishSixteenShotSmooth(const MultiShotFinishSetup& setup);

// The composite's output of (right - left) x (bottom - top) pixels. True when done.
bool FinishMultiShot(CMultiShotComposite& composite, std::uint16_t* output, CTaskQueues* progress);
bool FinishSixteenShotSmooth(CMultiShotComposite& composite, std::uint16_t* output, CTaskQueues* progress);
