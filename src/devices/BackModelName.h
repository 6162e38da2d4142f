// The model tables of camera backs and camera bodies: the display name of a back model
// (with the suffix of its sensor type), the serial-number text of a back, the name of a
// camera body code and the body code of a free-text body name. Pure functions of their
// arguments; which bodies a connected back accepts is in BodyAllowed.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Body codes with a meaning of their own.
inline constexpr std::int32_t kBodyUnknown = 99;
inline constexpr std::int32_t kBodyGeneric = 127;
inline constexpr std::int32_t kBodyBlackBox = 250;

// The name of the back model code, then the sensor-type suffix ("-39", "-31", "-22") and
// "MS" for model 27. Callers without a sensor type pass 0.
std::string GetBackModelName(int backModel, int sensorType);

// Writes the back's serial-number text ("DC", "DD", "KV", "DM" or "KZ" by model, then eight
// digits) into the buffer of `size` bytes, always terminated; returns the length written
// (0 for a buffer of no bytes).
std::size_t FormatBackId(std::int32_t serialNumber, int backModel, char* buffer, std::size_t size);
std::string FormatBackId(std::int32_t serialNumber, int backModel);

// "Unknown" for codes without a name.
std::string GetCameraBodyName(std::int32_t bodyCode);

// The body code of a body text such as a shot file carries ("Torvenmark Q2D"): the maker word
// and the model text, upper-cased, looked up in the body-name table; 99 when the text names
// no known body or a part of it is longer than 63 characters.
std::int32_t ParseCameraBodyName(const std::string& text);
