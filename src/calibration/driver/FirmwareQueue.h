// The queue of firmware components to download into a back: an ordered list with the download
// order of a back type and a reboot wait after the operating code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

struct FirmwareNode {
    std::unique_ptr<FirmwareNode> next;
    std::int32_t componentType = 0;
    std::int32_t downloadCode = 0;
    std::array<char, 32> name{};
    std::uint8_t rebootAfter = 0;
    const std::uint8_t* data = nullptr;  // not owned
    std::uint32_t size = 0;
};

class FirmwareQueue {
public:
    FirmwareQueue() = default;
    ~FirmwareQueue() { Free(); }
    FirmwareQueue(const FirmwareQueue&) = delete;
    FirmwareQueue& operator=(const FirmwareQueue&) = delete;

    void Init();
    void Free();
    // Appends a node with the type's download code and name (both empty for unknown types).
    void AddComponent(int componentType, const std::uint8_t* data, std::uint32_t size);
    FirmwareNode* FindOsCode();
    FirmwareNode* Last();
    FirmwareNode* Head() { return m_head.get(); }
    // Sorts the queue into the download order of the back type and marks the reboot wait.
    void OrderForBack(int backType);
    // The first call orders the queue and returns its head; later calls the following node.
    FirmwareNode* Next(int backType);

private:
    std::unique_ptr<FirmwareNode> m_head;
    FirmwareNode* m_cursor = nullptr;
    bool m_started = false;
};

// The download code and name of a component type; false for types outside the table.
bool FirmwareComponentInfo(int componentType, int* downloadCode, const char** name);
