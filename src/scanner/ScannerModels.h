// The per-model table of the film scanner line: 16 rows by model index (0 unknown), with the
// model mask, sensor flag, capability bits, width variant, optical resolutions per frame
// class, generation and optics kind; and the model and colour-profile family names.
#pragma once

#include <cstdint>
#include <string>

class CScanner;

struct SScannerModelRow {
    std::uint32_t mask;          // bit n-1 for model n
    std::uint32_t ccd8k;         // 1: the 7992-pixel sensor
    std::uint32_t capabilities;  // kCapability... bits
    std::uint32_t widthVariant;
    float maxResolution[8];      // dots per inch by frame class
    float minResolution[8];
    std::uint32_t generation;    // 0, 1 or 2: command set and settings store
    std::uint32_t opticsKind;    // 0, 1 or 2
};

inline constexpr std::uint32_t kCapabilityHolderSensing = 0x2;
inline constexpr std::uint32_t kCapabilityFeeder = 0x4;
inline constexpr std::uint32_t kCapabilitySlideFeederFrame = 0x8;
inline constexpr std::uint32_t kCapabilityScanButton = 0x10;

inline constexpr int kScannerModelCount = 16;

// The row of a model index; row 0 (all zero) for any number outside 1..15.
const SScannerModelRow& GetScannerModelRow(int model);
// The model's name; empty outside 1..15.
std::string GetScannerModelName(int model);
// The family under which the model's colour profiles are kept; model 0 means the scanner's
// own model. Empty outside 1..15.
std::string GetScannerFamilyName(int model, const CScanner* scanner);
