// The colour profile that colour-managed X11 programs publish for each screen: the root
// window's property _ICC_PROFILE (screen 0) or _ICC_PROFILE_<n> (screen n), ICC bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The property's name for a screen.
std::string ScreenProfileAtomName(int screen);

// The profile bytes of the screen; empty when the program does not run on X11, the display
// cannot be opened or the property is not set.
std::vector<std::uint8_t> ReadX11ScreenProfile(int screen);

// The profile of the screen kept as a file in the user's cache folder (rewritten only when
// its bytes changed), so that it can be opened by name; empty when the screen has none.
std::string StoreX11ScreenProfile(int screen);
