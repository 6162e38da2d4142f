// The state of the keyboard's modifier keys as the core reads it: the user interface installs
// a source that follows the keys (from its event filter); without one no key is held.
#pragma once

enum EHeldKey : int { eHeldKeyAlt = 0, eHeldKeyCtrl = 1, eHeldKeyShift = 2, eHeldKeyDelete = 3 };

class IKeyStateSource {
public:
    virtual ~IKeyStateSource() = default;
    // True while the key (EHeldKey) is held down.
    virtual bool IsKeyHeld(int key) = 0;
};

// The installed source, or null (headless: no key is held).
IKeyStateSource* GetKeyStateSource();
void SetKeyStateSource(IKeyStateSource* source);
// The installed source's answer; false without one or for an unknown key.
bool IsKeyHeld(int key);
