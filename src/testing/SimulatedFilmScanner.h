// A simulated film scanner of the line, answering the scanner code's commands as a scanner
// would: INQUIRY per model (sensor bit, variant digit, attention byte), two stored copies of
// every vendor mode page (MODE SENSE(10) announces the length little-endian and answers a page
// it does not hold as blank), the log page, the busy word and status byte (0xDF) with
// injectable busy spells, motors (0xE0, 0xE1), the front button (0xD2, 0xD3), scan modes
// (0xF0), control lines (0xCF) and READ / WRITE BUFFER blocks by address. Refused MODE SELECTs
// and read-backs that differ can be injected; the base records every command block.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "testing/SimulatedScsiScanner.h"

class CSimulatedFilmScanner : public CSimulatedScsiScanner {
public:
    explicit CSimulatedFilmScanner(std::string vendor = "Quorax", std::string product = "Sindral 540",
                                   std::string revision = "R123");

    // INQUIRY bytes beyond the standard identity.
    std::uint8_t sensorByte = 1;     // byte 48
    std::uint8_t variantDigit = ' '; // byte 59
    std::uint8_t attention = 0;      // byte 81

    // Pages by (code, copy 1 or 2), from the code byte on.
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> pages;
    std::vector<std::uint8_t> logPage;
    // When set, every MODE SENSE header announces this data length instead of the true one.
    std::optional<std::uint16_t> announced;
    // The next n MODE SELECTs answer CHECK CONDITION with this sense (key, code).
    int refuseModeSelects = 0;
    std::uint8_t refuseKey = 0x9;
    std::uint8_t refuseCode = 0x02;

    // The busy byte answers 1 for the next n polls (-1: for ever); the status byte as given.
    int busyPolls = 0;
    std::uint8_t statusByte = 0;
    // Every 0xDF poll answers CHECK CONDITION with this sense (key, code).
    std::optional<std::pair<std::uint8_t, std::uint8_t>> checkConditionForever;

    std::map<int, std::int32_t> motorPositions;
    bool buttonPressed = false;
    std::optional<bool> buttonEnabled;
    std::vector<std::uint8_t> scanModes;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> controlLines;

    // Buffer blocks by their 32-bit address; READ BUFFER answers the block, zero-filled to the
    // asked length, and the next n read-backs answer one byte changed.
    std::map<std::uint32_t, std::vector<std::uint8_t>> blocks;
    int corruptReadBacks = 0;

    // A page image from its code byte on: code, little-endian length, zero data.
    static std::vector<std::uint8_t> Page(std::uint8_t code, std::size_t length);

protected:
    SSimReply Answer(const SSimCommand& command) override;

private:
    SSimReply ModeSense(const SSimCommand& command);
};
