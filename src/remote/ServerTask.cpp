#include "remote/ServerTask.h"

#include <algorithm>
#include <mutex>

#include "core/TraceLog.h"
#include "remote/EventHeader.h"

void AddServerTask(CServerTaskQueue& queue, const CEventHeader& request, std::int32_t replyUserId) {
    const CServerTask task(request.m_nToken, request.m_eEventType, replyUserId, request.m_lUserId);
    {
        std::lock_guard lock(queue.GetMutex());
        std::vector<CServerTask>& tasks = queue.GetVector();
        const auto ofUser = [&](const CServerTask& t) { return t.m_lUserId == task.m_lUserId; };
        if (std::count_if(tasks.begin(), tasks.end(), ofUser) >= kMaxServerTasksPerUser) {
            const auto oldest = std::find_if(tasks.begin(), tasks.end(), ofUser);
            TraceLog(kTraceAll, "Server task of user %d dropped (token %u, type %d): too many waiting\n",
                     oldest->m_lUserId, oldest->m_nToken, oldest->m_eEventType);
            tasks.erase(oldest);
        }
        tasks.push_back(task);
    }
    queue.Notify();
}

bool TakeServerTask(CServerTaskQueue& queue, const CEventHeader& answer, CServerTask& task) {
    std::lock_guard lock(queue.GetMutex());
    std::vector<CServerTask>& tasks = queue.GetVector();
    const CServerTask key(answer.m_nToken, -1, -1, answer.m_lUserId);
    const auto match = std::find(tasks.begin(), tasks.end(), key);
    if (match == tasks.end())
        return false;
    task = *match;
    tasks.erase(match);
    return true;
}

int RemoveServerTasksOfUser(CServerTaskQueue& queue, std::int32_t userId) {
    std::lock_guard lock(queue.GetMutex());
    std::vector<CServerTask>& tasks = queue.GetVector();
    const auto before = tasks.size();
    std::erase_if(tasks, [&](const CServerTask& t) { return t.m_lUserId == userId; });
    return static_cast<int>(before - tasks.size());
}
