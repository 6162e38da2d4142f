#include "core/RecycleBin.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/StringConversions.h"
#include "core/TrashFolder.h"

namespace {

constexpr std::size_t kRecyclePathSlack = 10;
constexpr const char16_t* kRecycleProgressTitle = u"Moving files to recycle bin";

// Runs the prepared deletion: every path up to the double NUL goes to the Trash.
int RunRecycleOperation(CShellFileOperation& operation) {
    int result = 0;
    const char16_t* path = operation.m_from;
    while (*path) {
        std::u16string wide(path);
        path += wide.size() + 1;
        const int moved = MoveToTrash(WideToUtf8String(wide));
        if (moved != 0) {
            operation.m_anyOperationsAborted = true;
            if (result == 0)
                result = moved;
        }
    }
    return result;
}

} // namespace

int MoveFilesToRecycleBin(CShellFileOperation* operation, const char16_t* paths, std::size_t length) {
    if (!paths || length == 0)
        return -1;
    try {
        CShellFileOperation own;
        CShellFileOperation& record = operation ? *operation : own;
        // Zero-filled and longer than the text, so that the list always ends with a double NUL.
        std::vector<char16_t> buffer(length + kRecyclePathSlack, u'\0');
        std::copy(paths, paths + length, buffer.begin());
        record.m_function = FO_DELETE;
        record.m_from = buffer.data();
        record.m_to = nullptr;
        record.m_flags = (record.m_flags & ~FOF_SILENT) | FOF_ALLOWUNDO | FOF_RENAMEONCOLLISION;
        record.m_progressTitle = kRecycleProgressTitle;
        record.m_anyOperationsAborted = false;
        const int result = RunRecycleOperation(record);
        record.m_from = nullptr;
        return result;
    } catch (...) {
        if (operation)
            operation->m_from = nullptr;
        return -1;
    }
}
