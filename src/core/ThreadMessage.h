// Thread messages: the small values that worker threads and the user-interface thread
// exchange, and the queue interface every message queue implements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/XRect.h"

class CTask;

// Commands of a thread message; their names appear verbatim in the queue traces.
enum EThreadCommand : std::int32_t {
    kThreadCommandNone = 0,        // nothing; what a read answers when it took no message
    kThreadCommandCancel = 1,      // cancel the task being run / the cancel was seen
    kThreadCommandQuit = 2,        // leave the worker's loop / the worker's routine ended
    kThreadCommandUpdateRect = 3,  // a rectangle to update (fRect)
    kThreadCommandRunTask = 4,     // run the task (fTask) / the task is done (fData: result)
    kThreadCommandProgress = 5,    // progress in units of 1/10000 (fData)
    kThreadCommandMessageInfo = 6, // status code (fData) and status text (fText)
};

// Units of a progress value: a fraction of 1.0 travels as 10000.
constexpr double kThreadProgressScale = 10000.0;

// A value message, copied into and out of queues. The task a message refers to travels as
// a pointer of its own; the text is an owned copy, so a message never depends on the
// lifetime of the sender's buffer.
class CThreadMessage {
public:
    CThreadMessage() = default;
    explicit CThreadMessage(std::int32_t command) : fCommand(command) {}
    // A run request for the task.
    explicit CThreadMessage(CTask* task) : fCommand(kThreadCommandRunTask), fTask(task) {}
    // An update request for a rectangle; flag is the rectangle's streamable flag byte.
    CThreadMessage(std::int8_t flag, std::int32_t left, std::int32_t top, std::int32_t right,
                   std::int32_t bottom);
    CThreadMessage(const CThreadMessage&) = default;
    CThreadMessage& operator=(const CThreadMessage&) = default;
    virtual ~CThreadMessage() = default;

    std::int32_t GetCommand() const { return fCommand; }
    void SetCommand(std::int32_t command) { fCommand = command; }

    std::uint32_t GetData() const { return fData; }
    void SetData(std::uint32_t data) { fData = data; }
    // The fraction (0 to 1) times 10000, truncated.
    void SetDataFromFraction(double fraction);

    CTask* GetTask() const { return fTask; }
    void SetTask(CTask* task) { fTask = task; }

    bool HasText() const { return fText.has_value(); }
    // The text, or an empty text when the message carries none.
    const std::string& GetText() const;
    // Null clears the text.
    void SetText(const char* text);
    void SetText(const std::string& text) { fText = text; }

    void SetRect(std::int8_t flag, std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom);
    // A copy carrying the message's flag byte and coordinates.
    CXRect GetRect() const { return fRect; }

private:
    std::int32_t fCommand = kThreadCommandNone;
    CXRect fRect;
    std::uint32_t fData = 0;
    CTask* fTask = nullptr;
    std::optional<std::string> fText;
};

// The interface of every thread message queue. A queue has any number of writers and one
// reader at a time; messages are delivered in the order they were put.
class CThreadMessageQueue {
public:
    CThreadMessageQueue() = default;
    CThreadMessageQueue(const CThreadMessageQueue&) = delete;
    CThreadMessageQueue& operator=(const CThreadMessageQueue&) = delete;
    virtual ~CThreadMessageQueue() = default;

    // Sets the message's command to none, then takes the oldest message; with wait, blocks
    // until one arrives. True when a message was taken. While the application quits,
    // every message read comes out as a quit and a read never blocks.
    virtual bool GetMessage(CThreadMessage* message, bool wait) = 0;
    // Appends a copy and wakes a waiting reader; answers 0.
    virtual int PutMessage(const CThreadMessage* message) = 0;
    // Sleeps until a message may have arrived, `milliseconds` at most; a queue that cannot
    // sleep answers at once.
    virtual void WaitForMessage(int milliseconds) { (void)milliseconds; }
};
