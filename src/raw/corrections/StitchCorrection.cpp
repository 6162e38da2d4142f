#include "raw/corrections/StitchCorrection.h"

void ApplyStitchCorrectionToRawImage(CRawImageFile*, StitchState*, CRawDevelopRecord&, int, std::uint16_t, bool) {}
