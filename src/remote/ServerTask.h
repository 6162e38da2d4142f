// Server tasks: the record a forwarded request leaves behind, so that its answer, which the
// main frame produces later, finds the client that asked. Tasks of one user are limited:
// a client that keeps sending requests the program never answers (pings, progress) cannot
// grow the list without bound.
#pragma once

#include <cstdint>

#include "core/SafeVector.h"
#include "core/WindowMessageQueue.h"

class CEventHeader;

class CServerTask {
public:
    CServerTask() = default;
    CServerTask(std::uint32_t token, std::int32_t eventType, std::int32_t replyUserId, std::int32_t userId)
        : m_nToken(token), m_eEventType(eventType), m_lReplyUserId(replyUserId), m_lUserId(userId) {}

    // Token and user id; event type and reply user id are not compared.
    bool operator==(const CServerTask& other) const {
        return m_nToken == other.m_nToken && m_lUserId == other.m_lUserId;
    }

    std::uint32_t m_nToken = 0;
    std::int32_t m_eEventType = -1;
    std::int32_t m_lReplyUserId = -1;
    std::int32_t m_lUserId = -1;
};

inline constexpr int kServerTaskQueueMessage = 8938;
// Tasks kept per user; adding one more drops that user's oldest.
inline constexpr int kMaxServerTasksPerUser = 64;

class CServerTaskQueue : public CWindowMessageQueue<CSafeVector<CServerTask>, CServerTask> {
public:
    CServerTaskQueue() { SetMessage(kServerTaskQueueMessage); }
};

// Appends a task for the request (its token, type and user id) answered to `replyUserId`.
void AddServerTask(CServerTaskQueue& queue, const CEventHeader& request, std::int32_t replyUserId);
// Takes the oldest task with the answer's token and user id into `task`; false when none.
bool TakeServerTask(CServerTaskQueue& queue, const CEventHeader& answer, CServerTask& task);
// Removes every task of the user; the number removed.
int RemoveServerTasksOfUser(CServerTaskQueue& queue, std::int32_t userId);
