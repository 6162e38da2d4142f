// What the remote camera setup takes from the network before it reaches a camera: the clock
// text ("year:month:day:hour:minute:second", fields read as decimal numbers, missing ones 0)
// with its range checks, the text a clock is reported as, the capture types a request may
// name, and the step a capture-type request makes from the current type, the live-video mark
// and the capture type combo's selection.
#pragma once

#include <string>

class CDateTime;

// Reads the clock text into `clock`. False, with the reason in `why`, when a field is out of
// range (month 1..12, a day of that month or 0 for none, hour 0..23, minute and second 0..59,
// year 0..32767) or the text is empty; `clock` is then left alone.
bool ParseRemoteCameraClock(const std::string& text, CDateTime& clock, std::string& why);
// "%u:%u:%u:%u:%u:%u" of year, month, day, hour, minute and second.
std::string FormatRemoteCameraClock(const CDateTime& clock);

// Capture types of the remote protocol: 0, 1, 2, and 3 for live video.
inline constexpr int kRemoteLiveVideoType = 3;
inline bool IsRemoteCaptureType(long type) {
    return type >= 0 && type <= kRemoteLiveVideoType;
}

// What a request for a capture type does.
struct SRemoteCaptureTypeStep {
    enum EAction { eRefuse, eNothing, eApply } action = eRefuse;
    int type = 0;          // the description's capture type to apply
    bool liveVideo = false; // the live-video mark to apply
};
// `current` is the description's capture type, `liveVideo` the mark, `selection` the
// capture type combo's line (0 the live-video entry, 1 type 0).
SRemoteCaptureTypeStep DecideRemoteCaptureType(long requested, int current, bool liveVideo, int selection);
