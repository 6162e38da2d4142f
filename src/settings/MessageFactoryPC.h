// The desktop message catalogue: picks the catalogue folder of the user's language, loads
// the English catalogue and then the one of the catalogue folder over it, so that the
// user's texts replace the English ones where they exist, answers a few fixed texts that
// name folders on disk, turns a missing text into a visible placeholder, and shows the
// factory's error and question boxes through the message-box facade.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/MessageFactory.h"

class CMessageFactoryPC : public CMessageFactory {
public:
    // Deletes all groups, then loads the English catalogue and the catalogue folder's.
    CMessageFactoryPC();
    ~CMessageFactoryPC() override = default;

    // The catalogue text with the fixed texts of the sections Locations (1 to 7) and
    // Devices (1) in place of the catalogue's, every ellipsis written as three full stops;
    // a missing text gives "Unknown message (Id:<section>(<name>) Idx:<number>)". Never
    // empty, at most 255 bytes.
    std::string GetMessage(std::int16_t section, int number) override;
    // Flag false: "Language/English/Cross/messages.xml" below the program folder; flag
    // true: the catalogue folder's "messages.xml". Both read-only.
    CFileSpec GetCatalogueFileSpec(bool flag) override;
    // An error box with the style set here (-1: an error icon) and the custom icon taken
    // for the next error box; nothing for an empty text or while another error box is
    // open. While the application exists its progress window is hidden for the time of
    // the box (SetProgressWindowSwitch). Returns 0.
    int ShowError(const std::string& text) override;
    // A Yes/No question; true for Yes.
    bool AskYesNo(const std::string& text) override;
    // A progress window made by the maker the user interface installed at start-up
    // (SetProgressWindowMaker), owned by the caller; null without a maker or when it fails.
    CProgress* CreateProgress() override;

    // Stores the box style of later error boxes (-1 the default) and returns the previous one.
    std::int32_t SetMessageBoxStyle(std::int32_t style);

private:
    std::atomic<std::int32_t> m_messageBoxStyle{-1};
};

// Catalogue sections these texts come from.
inline constexpr std::int16_t kDevicesSection = 6;
inline constexpr std::int16_t kFirmwareInfoSection = 10;
inline constexpr std::int16_t kLocationsSection = 14;
inline constexpr std::int16_t kScannerErrorsSection = 20;
// Custom icon of the firmware and notice boxes.
inline constexpr int kNoticeIconNumber = 560;
// LoadTextByKind's kind for the scanner error texts of the catalogue.
inline constexpr int kScannerErrorTextKind = 809;

// The maker of the factory's progress windows: the user interface's standard progress window
// (no parent, the batch window's progress callback). Null: the factory makes none.
using ProgressWindowMaker = CProgress* (*)();
void SetProgressWindowMaker(ProgressWindowMaker maker);

// Hides (false) or shows (true) the application's current progress window and answers
// whether it was visible before. The application installs it while it exists; error boxes
// hide that window for their time and, when it was not showing, bring the window that was
// in front back to the top afterwards. Null: no application, neither happens.
using ProgressWindowSwitch = bool (*)(bool show);
void SetProgressWindowSwitch(ProgressWindowSwitch progressSwitch);

// The folder name below "Language" for a language identifier: German, French, Italian,
// Spanish, Japanese, Chinese, else English.
std::string_view GetCatalogueLanguageFolder(unsigned language);
// Sets the catalogue folder to "Language/<language>/Cross/" below the program folder for
// the language of the loaded string table (the user's interface language while none is
// loaded), or to the English one when that folder does not exist. Nothing before the
// program folder is set.
void SetMessageFolder();
// Replaces the process-wide factory with a new desktop factory, which loads the
// catalogues; false (and no factory) when it cannot be made.
bool CreateMessageFactory();
// Deletes the factory made by CreateMessageFactory and clears the process-wide pointer.
void DeleteMessageFactory();

// The custom icon number of the next error box, which is reset to -1.
int TakeErrorIcon();
// The factory's error box with the notice icon for this one box.
void ShowErrorWithCustomIcon(CMessageFactory* factory, const std::string& text);
// Message 10 of the section Q1FirmwareInfo in an error box with the notice icon.
void ShowFirmwareMessage();
// Kind 809: message `id` of the section ScannerErrors (empty without a factory); any other
// kind: the string `id` of the language's string table.
std::u16string LoadTextByKind(int kind, unsigned id);
