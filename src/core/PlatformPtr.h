// CPlatformPtr: a memory block that a caller allocates, grows and frees; in the old-system
// memory mode (decided once at start-up) it is a fixed block of the system's allocator,
// otherwise a heap array. CStopWatch: the process-wide tick stop watch.
#pragma once

#include <cstdint>

// Decides the memory mode once (the legacy-device flag): on when the version tests answer as
// an old system (which includes SimulateWin98SE) or when UseSTIManager is off.
void InitGlobalMemoryMode();
bool IsGlobalMemoryMode();

class CPlatformPtr {
public:
    CPlatformPtr() = default;
    CPlatformPtr(const CPlatformPtr&) = delete;
    CPlatformPtr& operator=(const CPlatformPtr&) = delete;
    virtual ~CPlatformPtr();

    // Frees the old block, keeps the tag unless it is -1, and allocates; null when memory
    // runs out or bytes is 0.
    std::uint8_t* Alloc(std::uint32_t bytes, int tag = -1);
    // Allocates anew (the content is not kept) only for a size above the current one;
    // otherwise null, and the block stays.
    std::uint8_t* EnsureSize(std::uint32_t bytes);
    void Free();

    std::uint8_t* GetData() const { return m_data; }
    std::uint32_t GetSize() const { return m_size; }
    int GetTag() const { return m_tag; }
    // The block in the old-system mode; null otherwise.
    void* GetGlobalHandle() const { return m_global; }

private:
    void* m_global = nullptr;
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    int m_tag = -1;
};

class CStopWatch {
public:
    // Stores the tick count as the start.
    static void Start();
    // Stores the tick count as the stop and answers stop - start in milliseconds.
    static std::uint32_t Elapsed();
    static void Reset();
};
