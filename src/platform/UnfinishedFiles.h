// What a run leaves behind when it is killed: the files it was writing under a temporary
// name beside their final names, and its private temporary folder.
//
// Each process lists the temporaries it makes in a journal of its own under
// $XDG_STATE_HOME/Vantrel/Unfinished and holds that journal locked while it lives. At start-up
// the journals whose lock is free belong to runs that ended without clearing them: what they
// list is removed, but only an entry whose name follows one of the program's temporary
// schemes and that belongs to this user, never a file of the user's.
#pragma once

#include <string>

// Records that `path` (a temporary beside a final name, or a private temporary folder) is
// about to be made, and that it was renamed into place or removed.
void NoteUnfinishedFile(const std::string& path);
void NoteFinishedFile(const std::string& path);

// The temporary's name for a file being written at `finalPath`: a hidden name in the same
// folder, "." + final name + ".vantrel-partial-" + `suffix`, the final name shortened so that
// the whole stays a valid file name.
std::string UnfinishedNameBeside(const std::string& finalPath, const std::string& suffix);
// Whether a file name follows that scheme (with a six-character suffix).
bool IsUnfinishedFileName(const std::string& name);
// Whether a folder name is that of a private temporary folder ("vantrel-" and six characters).
bool IsPrivateTempFolderName(const std::string& name);

// Removes what the journals of ended runs list, and those journals; answers the number of
// files and folders removed. Journals of live runs, this one's included, are left alone.
int RemoveFilesOfEndedRuns();

// The folder of the journals (for tests).
std::string GetUnfinishedJournalFolder();
