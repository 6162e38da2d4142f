// Fuzzes what a remote camera setup request carries before it reaches a camera: the clock
// text and the capture type. The first byte picks the capture type and the live-video state,
// the rest is the clock text. A clock is accepted only with every field in range, and it
// reads back to a text that parses to the same clock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "camera/capture/RemoteCameraSetup.h"
#include "core/DateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const long requested = static_cast<long>(static_cast<std::int8_t>(data[0]));
    const SRemoteCaptureTypeStep step =
        DecideRemoteCaptureType(requested, data[0] & 3, (data[0] & 4) != 0, (data[0] >> 3) & 3);
    if (!IsRemoteCaptureType(requested) && step.action != SRemoteCaptureTypeStep::eRefuse)
        std::abort();
    if (step.action == SRemoteCaptureTypeStep::eApply && (step.type < 0 || step.type > 2))
        std::abort();

    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    CDateTime clock;
    std::string why;
    if (!ParseRemoteCameraClock(text, clock, why))
        return 0;
    if (clock.GetMonth() < 1 || clock.GetMonth() > 12 || clock.GetHour() > 23 || clock.GetMinute() > 59 ||
        clock.GetSecond() > 59 || clock.GetDay() > 31)
        std::abort();
    CDateTime again;
    if (!ParseRemoteCameraClock(FormatRemoteCameraClock(clock), again, why) ||
        FormatRemoteCameraClock(again) != FormatRemoteCameraClock(clock))
        std::abort();
    return 0;
}
