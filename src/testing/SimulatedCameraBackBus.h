// A scripted camera on the bus behind a simulated back's relay page: it sends its wake-up
// message when the line is raised (normal mode), answers module tests, memory transfers of
// its modules, the module information request, the flash mode request and flash data, and
// notes resets. Attach it with CSimulatedCameraBack::SetRelayBus(std::ref(bus)).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "testing/SimulatedCameraBack.h"

class CSimulatedCameraBus {
public:
    // Normal: wakes up and answers everything. Service: no wake-up, answers. Boot: no
    // wake-up, takes messages but answers only memory and flash requests. Absent: takes
    // nothing.
    enum class EMode { kNormal, kService, kBoot, kAbsent };

    bool operator()(const CSimulatedCameraBack::SRelayEvent& event, std::vector<std::vector<std::uint8_t>>& replies);

    EMode mode = EMode::kNormal;
    // The mode after the closing flash message, or after a reset.
    std::optional<EMode> modeAfterFlash;
    std::optional<EMode> modeAfterReset;
    // Byte 0 of the wake-up message.
    std::uint8_t wakeUpAddress = 0x50;
    // Reply bytes r1 to r3 of a module test, by test number (missing: 0, 0, 0).
    std::map<std::uint8_t, std::array<std::uint8_t, 3>> testReplies;
    // A module test answered with another test number than asked.
    bool wrongTestReply = false;
    // Memory of the modules: (module address, memory address) -> byte.
    std::map<std::pair<std::uint8_t, std::uint32_t>, std::uint8_t> memory;
    std::uint8_t memoryStatus = 0; // 0: the good status of the transfer
    std::array<std::uint8_t, 9> moduleInfo{};
    // Status answers of flash data messages; the closing message gets `closingStatus`.
    std::uint8_t flashStatus = 0;
    std::uint8_t closingStatus = 0;

    // What the camera received.
    std::vector<std::array<std::uint8_t, 4>> tests; // test, p1, p2, p3
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> flashWrites;
    int flashModeRequests = 0;
    // Between the flash mode request and the closing message every message is flash data.
    bool inFlashMode = false;
    int resets = 0;
    int moduleInfoRequests = 0;
};
