// The memory pages (code 0x22): the picture slots of the back's memory and their states.
#pragma once

#include <cstdint>
#include <string>

#include "scanner/ModePage.h"

inline constexpr std::uint8_t kPageMemory = 0x22;

// Slot states of both memory pages.
enum ESlotState : std::uint32_t {
    eSlotFree = 0,
    eSlotFilling = 1,
    eSlotHolding = 2,
    eSlotInUse = 3,
    eSlotReading = 4,
    eSlotWriting = 5,
};

// Back type 3: 17 + 9 bytes per slot, or variable.
class CModePageMemory : public CModePage {
public:
    struct SSlot {
        std::uint8_t state = 0;
        std::uint32_t backId = 0;
        std::uint32_t fileId = 0;
    };

    CModePageMemory();
    // A slot count whose page would pass 65,535 bytes gives a page that is never sent.
    explicit CModePageMemory(int slotCount);
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint32_t GetHeaderSize() const { return Get32(4); }
    std::uint32_t GetPreviewSize() const { return Get32(8); }
    std::uint32_t GetPictureSize() const { return Get32(12); }
    std::uint8_t GetSlotCount() const { return Get8(16); }
    // A slot whose bytes were not delivered reads as all zero.
    SSlot GetSlot(int index) const;
    void SetSlotState(int index, std::uint8_t state);
};

// Back type 7: 6 + 20 bytes per slot, or variable.
class CModePageMemory2 : public CModePage {
public:
    struct SSlot {
        std::uint32_t state = 0;
        std::uint32_t totalSize = 0;
        std::uint32_t deliveredSize = 0;
        std::uint32_t sequence = 0;
        std::uint32_t flags = 0;
        bool complete = false; // flag byte 1
        bool flagA = false;    // bit 8
        bool flagB = false;    // bit 9
    };

    CModePageMemory2();
    explicit CModePageMemory2(int slotCount);
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint16_t GetSlotCount() const { return Get16(4); }
    bool HoldsSlot(int index) const;
    SSlot GetSlot(int index) const;
    void SetSlotState(int index, std::uint32_t state);
};

// "ModePage(<code> <bytes read>):" and " <i>:<state>,<value 1>,<value 2>,<sequence>,<flags>"
// for every slot that was delivered whole.
std::string MemoryPageText(const CModePageMemory2& page);
