#include "ui/kit/FrameList.h"

#include "film/FrameManager.h"

int GetFrameListCount() {
    const CFrameManager* manager = GetFrameManager();
    if (!manager)
        return 0;
    int count = 0;
    for (std::int32_t id : manager->GetFrameMenu()) {
        if (id == -1)
            break;
        ++count;
    }
    return count;
}

int FindFrameListPosition(std::int32_t frameId) {
    const CFrameManager* manager = GetFrameManager();
    if (!manager)
        return 1;
    int position = 1;
    for (std::int32_t id : manager->GetFrameMenu()) {
        if (id == -1)
            break;
        if (id == frameId)
            return position;
        ++position;
    }
    return 1;
}

std::int32_t GetFrameIdAt(int index) {
    const CFrameManager* manager = GetFrameManager();
    if (!manager || index < 0 || index >= GetFrameListCount())
        return -1;
    return manager->GetFrameMenu()[static_cast<std::size_t>(index)];
}

std::int32_t GetFrameIdAtPosition(int position) {
    return GetFrameIdAt(position - 1);
}
