// Moving files to the Recycle Bin, which here is the desktop's Trash (TrashFolder.h). The
// caller prepares a shell file operation record (its window and flags); the move fills in
// the rest and reports the result as the shell does: 0 when every file was moved.
#pragma once

#include <cstddef>
#include <string>

#include "core/WindowMessagePoster.h"

// The operation of a shell file operation record that deletes.
constexpr unsigned FO_DELETE = 0x3;
// Flags of a shell file operation record.
constexpr unsigned FOF_SILENT = 0x0004;
constexpr unsigned FOF_RENAMEONCOLLISION = 0x0008;
constexpr unsigned FOF_NOCONFIRMATION = 0x0010;
constexpr unsigned FOF_ALLOWUNDO = 0x0040;
constexpr unsigned FOF_NOERRORUI = 0x0400;

// The flags the program's deletion of image files passes.
constexpr unsigned kImageDeletionFlags = FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI;

struct CShellFileOperation {
    WindowHandle m_window = nullptr;
    unsigned m_function = 0;
    // The NUL-separated source paths ending with a double NUL, set only while the
    // operation runs; no target for a deletion.
    const char16_t* m_from = nullptr;
    const char16_t* m_to = nullptr;
    unsigned m_flags = 0;
    // Set when a file of the list was not moved.
    bool m_anyOperationsAborted = false;
    std::u16string m_progressTitle;
};

// Moves the `length` wide characters of NUL-separated paths to the Trash: the operation
// becomes a deletion with undo and rename on collision (never silent), with the progress
// title "Moving files to recycle bin". 0 when every file moved, else the error number of the
// first that did not (the others are still moved); -1 when paths is null, length is 0 or
// memory runs out. A null operation uses a record of its own.
int MoveFilesToRecycleBin(CShellFileOperation* operation, const char16_t* paths, std::size_t length);
