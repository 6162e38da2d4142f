// The program's place on the Linux desktop, written where the program registers its file
// types: an application entry (applications/vantrel.desktop) with the program's icon
// (icons/hicolor/64x64/apps/vantrel.png), and the shared-mime-info types of raw scan files
// (.ruv) and camera raw files (.ruvr), both big-endian TIFF files, in mime/packages/vantrel.xml
// below the user's data folder; the mime database there is rebuilt afterwards.
#pragma once

#include <string>

// The text of the application entry for the program at `programPath`.
std::string DesktopEntryText(const std::string& programPath);
// The text of the mime package.
std::string MimePackageText();
// Writes the three files below `dataHome` (the user's XDG data folder), the icon copied from
// `iconPath`, and starts update-mime-database on the mime folder (waiting for it). False when a
// file cannot be written.
bool WriteDesktopEntries(const std::string& dataHome, const std::string& programPath, const std::string& iconPath);
