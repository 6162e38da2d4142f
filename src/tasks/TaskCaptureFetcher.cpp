#include "tasks/TaskCaptureFetcher.h"

#include "core/ThreadMessage.h"

int CTaskCaptureFetcher::Run() {
    while (!fStop && !fAbandoned) {
        CThreadMessage request;
        if (!WaitForRequest(&request))
            break;
        switch (request.GetCommand()) {
        case kThreadCommandQuit:
            fStop = true;
            break;
        case kThreadCommandRunTask: {
            while (!fAbandoned) {
                const std::uint32_t id = fFetcher->StartNextCapture();
                if (id == 0)
                    break;
                while (!fAbandoned && !fFetcher->FetchNext(id)) {
                }
                if (fAbandoned || !fFetcher->HasStoredShots())
                    break;
            }
            CThreadMessage reply(kThreadCommandRunTask);
            reply.SetData(0);
            PostReply(reply);
            break;
        }
        default:
            break;
        }
    }
    return 0;
}
