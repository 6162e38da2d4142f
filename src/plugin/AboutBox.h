// The plug-in's about box: a small modal window of its own, owned by the host's window,
// showing the about text until a left click, Escape, Enter or the window's close.
#pragma once

#include "plugin/HostInterface.h"

// Size of the about box in pixels: 160 x 94 dialog units at the dialog font's base units
// (6 x 13 pixels).
constexpr int kAboutBoxWidth = 240;
constexpr int kAboutBoxHeight = 152;
// The about text shows at most this many characters.
constexpr int kAboutTextLimit = 255;

// Where the box goes: centred horizontally on its parent, a third of the free height from the
// parent's top, then moved onto the screen. Coordinates are the screen's.
struct AboutBoxPlace {
    int x, y;
};
AboutBoxPlace PlaceAboutBox(int parentX, int parentY, int parentWidth, int parentHeight, int screenWidth,
                            int screenHeight);

// Shows the box modally and returns once it is closed; false when no display can be opened
// (the caller then tells the text another way).
bool ShowAboutBox(const HostPlatformData* platform, const char* caption, const char* text);
