// The plug-in installer: copies image-host plug-ins listed in a list file into the
// "Vantrel Formats" folder of each host's plug-in folder and removes old copies from its
// "File Formats" and "Formats" folders.
#pragma once

#include <string>
#include <string_view>

// One line of the list: the texts between its first and second and its third and fourth
// double quotes. False when the line has fewer than four quotes.
bool ParseInstallLine(std::string_view line, std::string& source, std::string& destination);

// Removes a file; a missing file (or folder on its way) counts as removed. Another failure
// is tried once more. 0 or the error number.
int DeletePluginFile(const std::string& path);

// Installs one line's plug-in. False when the line names nothing to install; otherwise
// `result` gets 0 or the error number of the last step that failed.
bool InstallPluginLine(std::string_view line, int& result);

// Runs the list file at `listPath`: the exit code of the installer (the result of the last
// line that named a plug-in; 0 when none did). A list that cannot be opened is reported on
// the standard error and gives its error number.
int RunInstallList(const char* listPath);
