// Helpers that several windows share: the crop area of an image, renaming a folder the
// browsers may watch, and the application's main window.
#pragma once

#include <string>

class CImageDescription;
class IAppLink;
class QWidget;

// Stores the crop rectangle of the description: a negative left or top becomes 0, a
// negative right or bottom the image's full width or height. True when a stored value
// changed. False without an image data object or description.
bool SetImageArea(CImageDescription* description, IAppLink* app, float left, float top, float right, float bottom);

// The same with the image's full width and height given.
bool SetImageAreaOf(CImageDescription* description, float fullWidth, float fullHeight, float left, float top,
                    float right, float bottom);

// Renames a folder, or a file in a folder, that the browsers may watch: false for an empty
// or equal (letter case ignored) pair, a missing old path or an existing new one; the new
// name is never replaced. The watches of both browsers are stopped around the rename.
bool RenameWatchedFolder(const std::u16string& oldPath, const std::u16string& newPath);

// The main window of the application object, or null.
QWidget* GetCurrentMainWindow();
