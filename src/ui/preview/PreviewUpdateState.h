// What the preview view and its update thread share: the update-state lock, the lock the
// thread holds for its whole run, and the thread's parameter block. The block is held by
// shared ownership, so that a thread that outlives its view (it was abandoned after the
// stop time-out) still finds its locks, its shadow buffer and a cleared view pointer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "pipeline/PreviewRenderSource.h"

class CImageData;
class CImageDIB;
class CICMColorManager;
class CPlatformPtr;
class CPreview;
class QObject;

// A mutex that knows the thread holding it, so that a release by another thread answers
// false instead of being undefined.
class COwnedMutex {
public:
    void Lock();
    // False when the calling thread does not hold it.
    bool Unlock();
    bool IsHeldByCaller() const { return m_owner.load() == std::this_thread::get_id(); }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};

// The update thread's parameter block; every field is read and written under the
// update-state lock.
struct CUpdateThreadParam {
    // 0 idle or finished, 1 running, 2 cancelled.
    std::int16_t status = 0;
    CImageData* pImageData = nullptr;
    CImageDIB* pTargetImage = nullptr;
    std::shared_ptr<CPlatformPtr> pShadowBuffer;
    std::int32_t shadowWidth = 0;
    std::int32_t shadowHeight = 0;
    // The view (also the window the thread posts to); cleared when the view goes.
    QObject* window = nullptr;
    CPreview* view = nullptr;
    bool resetOnly = false;
    bool cancel = false;
    bool flag2 = false;
    bool clipWarning = false;
    // A stored preview of that size is rendered instead of the source (0: none).
    std::int32_t storedWidth = 0;
    std::int32_t storedHeight = 0;
    // What the render reads of the image data's source, taken when the thread is started: the
    // thread never asks the source, whose answers come from the device's state and the frame
    // list that the user interface thread changes. And whether the description turned the
    // picture a quarter then, for the check that the render fits its destination.
    SPreviewRenderSource source;
    bool turned = false;

    // Beyond the record: the id of the thread that renders now (0 until it runs), the
    // colour manager it holds while rendering, the debug loop's signal.
    std::uint32_t threadId = 0;
    CICMColorManager* colorManager = nullptr;
    std::function<void()> loopSignal;

    // Width x height x 4 of the shadow, in 64 bits.
    std::uint64_t ShadowBufferSize() const {
        return static_cast<std::uint64_t>(shadowWidth > 0 ? shadowWidth : 0) *
               static_cast<std::uint64_t>(shadowHeight > 0 ? shadowHeight : 0) * 4u;
    }
};

struct CUpdateThreadShared {
    std::mutex updateState;
    COwnedMutex previewUpdate;
    CUpdateThreadParam param;
    // Handed from the starter to the thread it starts (under the lock): the thread's own
    // share of this block.
    std::shared_ptr<CUpdateThreadShared> startShare;
    // The thread (by number) that holds the colour manager's use, 0 when none.
    std::atomic<std::uint32_t> colorHolder{0};
    // Update threads inside their routine (changed under the lock, announced on the
    // condition), so that a wait knows when the last one has left.
    int threadsInside = 0;
    std::condition_variable insideChanged;
};
