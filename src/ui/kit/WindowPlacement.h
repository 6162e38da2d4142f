// Window placement: windows store their rectangle and visibility in one of the window
// states of the preferences when they close and are placed from it when they open, kept on
// a screen that exists. Each window passes its own fixed index.
#pragma once

#include <cstdint>

#include "settings/WindowState.h"

class CPreferences;
class QWidget;
struct CScreenMetrics;

// The screen metrics of the placement rules; taken from the installed screen-size provider
// on first use. Refresh takes them again (after the screens changed, and in tests).
const CScreenMetrics& GetPlacementMetrics();
void RefreshPlacementMetrics();

// Stores the window's screen rectangle (the maximised marker for a maximised window, a
// height of 1 when `collapsed`) and whether it is visible and not minimised.
void StoreWindowState(QWidget* window, CPreferences* preferences, std::int16_t index, bool collapsed);
// Places and shows (or hides) the window from the stored state; true when it was placed
// from a collapsed state. While the preferences were not read from the keyed file in this
// run (CPreferencesPC::IsFreshPreferences) every placed window is centred.
bool RestoreWindowState(std::int16_t index, CPreferences* preferences, QWidget* window, bool applySize);
// The same from a given state, with the first-start answer given.
bool RestoreWindowStateFrom(const CWindowState& state, QWidget* window, bool applySize, bool freshPreferences);
// Moves the window's frame (as StoreWindowState stores it) to (left, top), keeping its size,
// without showing or hiding it.
void MoveWindowFrame(QWidget* window, int left, int top);
// Gives the window's frame (as StoreWindowState stores it) this screen rectangle: the inside
// is the rectangle less the frame, without showing or hiding the window.
void PlaceWindowFrame(QWidget* window, int left, int top, int right, int bottom);
// Clears the state (version, rectangle, visible flag); answers 1.
int ClearWindowState(std::int16_t index, CPreferences* preferences);
// A copy of the state in the application's preferences (a cleared state without them).
CWindowState GetWindowState(std::int16_t index);
// Stores left, top, left + width, top + height and the flag (in the application's
// preferences when none are given).
void SetWindowPlacement(std::int16_t index, int left, int top, int width, int height, bool visible,
                        CPreferences* preferences = nullptr);
// Centres a window over its parent, or on the screen without one.
void CenterWindow(QWidget* window);
// A tool window's hiding and showing again: as it hides, where it stands is noted (when the
// window manager has framed it and it is neither maximised nor minimised); shown again with
// nothing placed since, it asks once for that place as it is mapped, and is left free after.
// A window hidden and mapped anew is otherwise placed afresh (a dialog never placed by the
// program is centred again, and the window manager may choose its own place).
void NoteFramePlace(QWidget* window);
void ShowInPlace(QWidget* window);
// Once the window manager has framed the shown window: a title bar above or left of the
// screen's work area, or a window entirely off it, is moved onto the area.
void KeepTitleBarOnScreen(QWidget* window);
