// CDeviceID: the address of one device: bus, unit and a third value that every id the
// system builds leaves at 0. Two ids name the same device when bus and unit are equal.
#pragma once

#include <cstdint>

class CDeviceID {
public:
    CDeviceID() = default;
    CDeviceID(std::int32_t bus, std::int32_t unit, std::int32_t aux = 0) : bus(bus), unit(unit), aux(aux) {}
    CDeviceID(const CDeviceID&) = default;
    CDeviceID& operator=(const CDeviceID&) = default;
    virtual ~CDeviceID() = default;

    std::int32_t GetBus() const { return bus; }
    std::int32_t GetUnit() const { return unit; }
    std::int32_t GetAux() const { return aux; }
    void SetBus(std::int32_t value) { bus = value; }
    void SetUnit(std::int32_t value) { unit = value; }
    void SetAux(std::int32_t value) { aux = value; }

    std::int32_t bus = 0;
    std::int32_t unit = 0;
    std::int32_t aux = 0;
};
