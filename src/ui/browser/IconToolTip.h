// The information card of a thumbnail, shown while Alt is held over the grid: the tool tip
// that keeps it while Alt stays down, the card's facts, the device text and the card markup.
#pragma once

#include <functional>
#include <string>

#include "ui/kit/PPToolTip.h"

class CRawImageFile;
class CSourceInfo;
class CRawCaptureInfo;

// The keyboard messages the keep-shown test knows.
inline constexpr unsigned kIconTipSysKeyDown = 260; // WM_SYSKEYDOWN
inline constexpr unsigned kIconTipSysKeyUp = 261;   // WM_SYSKEYUP

class CPPIconViewerToolTip : public CPPToolTip {
public:
    ~CPPIconViewerToolTip() override;
    // True for a system key going down while Alt is held and for one going up when Alt is
    // no longer held: pressing Alt keeps the card, releasing it ends it.
    static bool KeepShown(unsigned message, bool altHeld);
    bool IsKeepShown(QObject* watched, QEvent* event) override;
};

// The facts of one card.
struct SIconCard {
    struct SProfile {
        std::string name; // file name; empty shows "--"
        bool installed = true;
    };
    std::string name;
    std::string date;
    std::string software;
    std::string device;
    int width = 0;
    int height = 0;
    SProfile input, rgb, cmyk, gray;
};

// The device line: the scanner of a source record of device kind 0; else the back record's
// model ("Gantrel 40" square, "Gantrel 30" otherwise without one); with a capture record the
// back's model by code while the capture flow has a camera (`flowHasCamera`), else by kind
// (4 "Calvex 12", 6 "Calvex 16C"), or "Calvex - Unknown cameraback" for code 0, then " - " and
// a known camera body.
std::string DescribeCardDevice(const CSourceInfo* source, const CRawCaptureInfo* capture, int width, int height,
                               bool flowHasCamera);

// The card in the tool tip's markup; `textWidth` measures a text in the card's font.
std::string BuildIconCardText(const SIconCard& card, const std::function<int(const std::string&)>& textWidth);

// The card of a listed record (its current setting's profiles, the preferences' defaults for
// the placeholders); empty without a record. `flowHasCamera` as for DescribeCardDevice.
bool CollectIconCard(CRawImageFile* record, SIconCard& card, bool flowHasCamera);
