// CFilmRepairDamage: the base of the film repair engine's repair objects. Each detects one
// kind of damage in a window of ring lines, writing one mask byte per pixel (codes below),
// and repairs the coded pixels of the lines that became final. CFilmRepairScratch only
// computes the margin the scan area is widened by.
#pragma once

#include <cstdint>

class CFilmRepair;

// Mask codes shared by detection, repair and the marker painter.
enum EFilmDefect : std::uint8_t {
    kDefectClean = 0,
    kDefectWeakHair = 1,
    kDefectHairVertical = 2,
    kDefectHairHorizontal = 3,
    kDefectHairFalling = 4,
    kDefectHairRising = 5,
    kDefectSpotCore = 8,
    kDefectSpotGrown = 9,
};

class CFilmRepairDamage {
public:
    CFilmRepairDamage(CFilmRepair* engine, bool markOnly);
    CFilmRepairDamage(const CFilmRepairDamage&) = delete;
    CFilmRepairDamage& operator=(const CFilmRepairDamage&) = delete;
    virtual ~CFilmRepairDamage() = default;

    // Pixels needed around the image.
    virtual int GetMargin() { return 0; }
    virtual int GetNotifyLag() { return 0; }
    // Look-ahead lines before a line is final.
    virtual int GetDelayLines() { return 0; }
    // Lines the ring must hold.
    virtual int GetWindowLines() = 0;
    virtual void LinesArrived(int /*line*/) {}
    virtual int GetDoneLine();
    // Codes the window up to `last` into `mask` (row 0 is the line after the previous done
    // line); answers the new done line.
    virtual int Detect(std::uint8_t* mask, int last) = 0;
    virtual bool WantsLineNotification() { return false; }
    // Repairs the lines from the one after the repaired line up to `last` (the done line),
    // `mask` row 0 being that first line: 0, or 2 when a work array is missing (nothing
    // repaired, the repaired line kept).
    virtual int Repair(std::uint8_t* mask, int last) = 0;

    bool IsMarkOnly() const { return fMarkOnly; }
    // The done line as the last Detect left it.
    int GetDetectedLine() const { return fDoneLine; }
    int GetRepairedLine() const { return fRepairedLine; }
    int GetWindowFirst() const { return fWindowFirst; }
    int GetWindowLast() const { return fWindowLast; }

protected:
    CFilmRepair* fEngine;
    bool fMarkOnly;
    int fWidth;
    int fWindowFirst = 0;
    int fWindowLast = 0;
    int fDoneLine = 0;
    int fRepairedLine = 0;
};

// Computes the margin of a scratch repair for the engine's settings; never enters the
// engine's list of repairs.
class CFilmRepairScratch : public CFilmRepairDamage {
public:
    using CFilmRepairDamage::CFilmRepairDamage;
    int GetMargin() override;
    int GetWindowLines() override { return 0; }
    int Detect(std::uint8_t* /*mask*/, int last) override { return last; }
    int Repair(std::uint8_t* /*mask*/, int /*last*/) override { return 0; }
};
