// The per-user folders of the XDG base-directory and user-directory conventions, which
// stand in for the Windows shell folders. Every function answers a folder path without a
// trailing '/', or an empty text when the folder is unknown; none creates a folder.
#pragma once

#include <string>

// $HOME, else the password database's home folder of the user.
std::string GetHomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
std::string GetXdgConfigHome();
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
std::string GetXdgDataHome();
// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache.
std::string GetXdgCacheHome();
// $XDG_STATE_HOME when it is an absolute path, else $HOME/.local/state.
std::string GetXdgStateHome();
// A user directory by its XDG name ("PICTURES", "DOCUMENTS", "DESKTOP", ...): the
// environment variable XDG_<name>_DIR when set, else its line in
// $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..." or an absolute path); empty when neither
// names an absolute folder.
std::string GetXdgUserDir(const std::string& name);
