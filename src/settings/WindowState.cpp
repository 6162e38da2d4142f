#include "settings/WindowState.h"

#include "core/KeyCoder.h"
#include "tables/PreferenceKeys.h"

int CWindowState::Encode(CKeyCoder* coder) {
    CXRect::Encode(coder);
    coder->WriteBool(kWindowStateOpenKey, m_visible != 0);
    return 0;
}

int CWindowState::Decode(CKeyCoder* coder) {
    CXRect::Decode(coder);
    m_visible = coder->ReadBool(kWindowStateOpenKey) ? 1 : 0;
    return 0;
}
