// The texts the about box and the splash show besides the version, the start-up splash and
// the Caps Lock state that suppresses it.
#pragma once

#include <string>

// "(Scanner only)" while the scanner-only scheme is on, else empty.
std::u16string GetScannerOnlyText();
// "Number of scans:%i" of the current scanner's information log page; empty without a
// scanner with a transport.
std::u16string GetScanCountText();
// After the crash report dialog: a new splash with the scanner-only note and the scan count
// (after six tabs) as its red line when there is no about window, else the hidden one shown
// again. Nothing while the program quits.
void ShowSplashAgain();
// A start-up step's progress text (its string number, the English default) on the splash,
// when one shows, and in the trace; an empty text clears the splash's line.
void ShowStartUpText(const char* english, unsigned id);
// Caps Lock is read from the keyboard LEDs (<folder>/*::capslock/brightness): on when one
// is lit; none lit or found: off. The folder is /sys/class/leds unless set (tests).
bool IsCapsLockOn();
void SetKeyboardLedsFolder(const std::string& folder);
