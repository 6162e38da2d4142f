// The desktop message catalogue: loads the English catalogue and then the one of the
// catalogue folder over it, so that the user's texts replace the English ones where they
// exist, and shows the factory's error and question boxes through the message-box facade.
#pragma once

#include <string>

#include "settings/MessageFactory.h"

class CMessageFactoryPC : public CMessageFactory {
public:
    // Deletes all groups, then loads the English catalogue and the catalogue folder's.
    CMessageFactoryPC();
    ~CMessageFactoryPC() override = default;

    // Flag false: "Language/English/Cross/messages.xml" below the program folder; flag
    // true: the catalogue folder's "messages.xml". Both read-only.
    CFileSpec GetCatalogueFileSpec(bool flag) override;
    // An error box; nothing for an empty text or while another error box is open. Returns 0.
    int ShowError(const std::string& text) override;
    // A Yes/No question; true for Yes.
    bool AskYesNo(const std::string& text) override;
    // The progress window belongs to the user interface; none here.
    CProgress* CreateProgress() override { return nullptr; }
};
