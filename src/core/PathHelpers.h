// Free functions on path texts shared by the whole program: splitting a wide path into
// folder, name and extension, joining folders, existence tests, creating folder levels,
// drive types, file specifications from paths, file-name validation, opening a document
// with its associated program, and extension and number helpers on UTF-8 names.
//
// Paths use the host separator '/'. There are no drive letters on this system: the drive
// part of a path is always empty.
#pragma once

#include <string>

class CFileSpec;

constexpr char16_t kPathSeparator = u'/';

// --- Splitting (the folder keeps its separators, the extension its full stop) ---
std::u16string GetDriveFromPath(const std::u16string& path);
std::u16string GetDirFromPath(const std::u16string& path);
// The drive part followed by the folder part.
std::u16string GetFolderFromPath(const std::u16string& path);
std::u16string GetFileNameFromPath(const std::u16string& path, bool withExtension);
std::u16string GetFileTitleFromPath(const std::u16string& path);
std::u16string GetExtensionFromPath(const std::u16string& path);
// There are no short (8.3) names here: the path is returned unchanged.
std::u16string ExpandShortPath(const std::u16string& path);
// The text after the last full stop of the whole text; empty when there is none.
std::u16string GetTextAfterLastDot(const std::u16string& text);
// The last folder name of the folder part ("/a/b/c.txt" and "/a/b/" give "b").
std::u16string GetLastFolderName(const std::u16string& path);
// As GetLastFolderName, computed on the UTF-8 form; a folder part that ends in two
// adjacent separators is returned whole.
std::u16string GetParentFolderName(const std::u16string& path);

// --- Joining and testing ---
// The base with a trailing separator, then the sub-folder and a separator unless the
// sub-folder is empty or a single separator. An empty base gives an empty text.
std::u16string AppendFolder(const std::u16string& base, const std::u16string& subFolder);
// False for an empty path; with `folder` the path must name a folder.
bool PathExists(const std::u16string& path, bool folder);
// Creates every missing folder level of the path's folder part, from the top down;
// errors are ignored (callers test the result with PathExists).
void CreateFolderPath(const std::u16string& path);
// A non-empty path that ends with a separator or a full stop ("." and "..").
bool IsFolderPath(const std::u16string& path);
bool IsFilePath(const std::u16string& path);
// Both non-empty and the text ends with the suffix, ignoring the case of ASCII letters.
bool EndsWithNoCase(const std::u16string& text, const std::u16string& suffix);
bool IsRuvoFileName(const std::u16string& name);
// The drive type (platform/DriveType.h) of the storage that holds an existing path; 0 for
// an empty or missing path.
int GetPathDriveType(const std::u16string& path);
// "DRIVE_NO_ROOT_DIR" .. "DRIVE_RAMDISK" for the path's drive type, else "DRIVE_UNKNOWN".
const char* DriveTypeName(const std::u16string& path);
// The same name for a drive type number (EDriveType).
const char* DriveTypeNameOfType(int type);

// --- Files ---
// A folder path goes whole into the file specification's path; otherwise the name with its
// extension into the name and the folder into the path (UTF-8, cut as the file specification
// cuts them). An empty path changes nothing.
void SetFileSpecFromPath(const std::u16string& path, CFileSpec& spec);
// True for a non-empty name without any of the forbidden characters (string 45044); else
// false with the message for the user: the name, a blank, the explanation and the set.
bool ValidateFileName(const std::u16string& name, std::u16string& message);
// Makes the file readable and writable for its owner: 0, the error number when it does
// not exist or cannot be changed, -1 for an empty path.
int MakeFileWritable(const std::u16string& path);
// Opens the file with the desktop's associated program (xdg-open with an argument
// vector): 0 when started, 2 for an empty or missing path, else the error number.
int OpenWithShell(const std::u16string& path);

// --- UTF-8 file names ---
// Without a three-letter extension (a full stop exactly four characters from the end).
std::string RemoveExtension(const std::string& name);
// The three letters after such a full stop; empty otherwise.
std::string GetExtension3(const std::string& name);
// StripExtensions of the name, then the extension (given a leading full stop).
std::string ReplaceExtension(const std::string& name, const std::string& extension);
// With an extension: trailing full stops and trailing copies of ".ext" removed, repeatedly.
// Without: everything from the last full stop on, repeatedly, until none is left.
std::string StripExtensions(const std::string& name, const std::string& extension);
// For names "<prefix>?ddd...": raises `maximum` to the number of the digits after the one
// character that follows the prefix (at least three digits).
void UpdateMaxNumberSuffix(const std::string& name, const std::string& prefix, int& maximum);
