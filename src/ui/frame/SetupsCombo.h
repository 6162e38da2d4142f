// The program's one setup store and the setups lists that show it: the global setup
// handler (made for the preview window's capture flow, whose open file supplies the stored
// image settings), the filling of any setups combo box and the two tests on setup ids. The
// preview window, the setup sheet and the browser's dialogs all use these.
#pragma once

#include <cstdint>

class CCaptureFlow;
class CSetupHandler;
class CThemeComboBox;
class IPreviewWindowLink;

// Setup ids: -1 no setup, 0..499 the store's setup files, 500 and above the stored image
// settings of the current file, -4711 a title line (never a setup).
inline constexpr std::int32_t kNoSetupId = -1;
inline constexpr std::int32_t kSetupTitleLineId = -4711;
inline constexpr std::int32_t kCustomizeSeparatorId = -2;

// The global setup handler; null until one is made.
CSetupHandler* GetSetupHandler();
// Replaces the global handler (the old one is deleted); null removes it.
void SetSetupHandler(CSetupHandler* handler);
// Replaces the global handler by a new one over the capture flow and builds its list.
void CreateSetupHandler(CCaptureFlow* captureFlow);

// An entry's value: its id in the combo's list and its item data alike, so that a dialog that
// reads either finds the setup.
void SetSetupEntryValue(CThemeComboBox* combo, int position, std::int32_t id);

// Fills the combo from the global handler's menu lines: with `reset` it is emptied first
// (and headed by "Customize..." (-1) and a separator (-2) with `addCustomize`); with
// `switchFamily` the handler first follows the preview window's camera mode. Title lines
// are added disabled; each entry's value is its setup id. `handler` is the store to show,
// the global handler when null (the preview window passes the one it works with). The
// combo's entry count; 0 without combo, preview window or handler.
int FillSetupsCombo(CThemeComboBox* combo, bool reset, bool switchFamily, bool addCustomize,
                    IPreviewWindowLink* preview, CSetupHandler* handler = nullptr);

// Not -1, a handler exists and the id is 500 or above.
bool IsStoredFileSetting(std::int32_t id);
// The handler's answer; false for -1 or without a handler.
bool IsUserDefinedSetup(std::int32_t id);
