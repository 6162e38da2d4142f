// CFilmRepair: removes dust and hair shadows from film scan lines while they stream from a
// producer (a scanner's line reader, the image data's render loop) to a consumer. Lines go
// into a ring through a gamma table (14-bit samples to an internal 16-bit coding); repair
// objects detect defects in a moving window and repair them in place; finished lines come
// out through the inverse table, optionally marked in false colour or through a 3x3 spike
// filter.
//
// Calling order for one image: Configure (or set the fields and Prepare); then put lines
// while PutFilmRepairLine answers 0 and input remains, SetInputEnded after the last one,
// and get lines: 5 asks for another put first, 0 delivers a line, 6 ends the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CFilmRepairDamage;

// The engine's settings for one image.
struct CFilmRepairSettings {
    // Defaults for a film type (0 positive, 1 colour negative, 2 black-and-white negative).
    void Reset(int filmType);
    // Both clamp into [0, 1].
    void SetLineLevel(float level);
    void SetDustLevel(float level);

    double fScratchWidthMm = 0.5;
    // 0 off, 1 repair, 2 mark.
    int fScratchMode = 1;
    int fDustMode = 1;
    int fFilmClass = 0; // 0 positive, 1 negative
    bool fMarkDefects = false;
    bool fSpikeFilter = true;
    float fLineLevel = 0.5f; // hair detection sensitivity, 0 turns it off
    float fDustLevel = 0.5f; // spot detection sensitivity
};

class CFilmRepair {
public:
    // Statuses of Prepare, put and get.
    static constexpr int kOk = 0;
    static constexpr int kInvalid = 1;
    static constexpr int kNoMemory = 2;
    static constexpr int kNotActive = 3;
    static constexpr int kRingFull = 4;
    static constexpr int kNeedInput = 5;
    static constexpr int kAllDelivered = 6;
    static constexpr int kNothingWaiting = 7;
    static constexpr int kBits = 14;

    explicit CFilmRepair(double gamma);
    CFilmRepair(const CFilmRepair&) = delete;
    CFilmRepair& operator=(const CFilmRepair&) = delete;
    virtual ~CFilmRepair();

    // Takes the correction record's values (levels 0..100, the marking and spike-filter
    // bytes) for lines of `width` pixels, then prepares; Prepare's status. Marking happens
    // only when the record asks for it and the caller allows it.
    int Configure(int width, double resolution, double gamma, int filmType, int dustLevel, int lineLevel,
                  bool markRequested, bool markAllowed, bool spikeFilter);
    // Sizes and allocates everything for lines of the current width: 0, 1, 2 or 4.
    int Prepare();
    // Frees ring, tables, markers and the repair objects; the settings stay.
    void Reset();
    // 0 when the line was taken, 3 when not active, 4 when the ring is full.
    int PutFilmRepairLine(const std::uint16_t* line);
    // Delivers the oldest finished line: 0, 2 (no memory to process), 3, 5, 6 or 7.
    int GetFilmRepairLine(std::uint16_t* line);
    void SetInputEnded() { fInputEnded = true; }
    // One step of a scanner's line read: puts `line` (none when null), marks the input's end
    // when `inputEnded` and gets the next finished line into `out`. Answers the get's status,
    // or the put's when the line could not be taken (3 or 4). After the end, 5 only means
    // that processing moved on: get again.
    int PassLine(const std::uint16_t* line, bool inputEnded, std::uint16_t* out);
    // Prepared for lines of `width` pixels; a producer of other lines must bypass the engine,
    // whose get would write a line of its own width.
    bool TakesLinesOf(std::uint32_t width) const { return fActive && std::uint32_t(fWidth) == width; }
    // Pixels the caller adds around the scan area for the scratch repair.
    int GetScratchMargin();

    void SetWidth(int width) { fWidth = width; }
    void SetGamma(double gamma) { fGamma = gamma; }
    // The scratch margin follows the resolution: another one asks for it afresh.
    void SetResolution(double resolution) {
        if (resolution != fResolution)
            fMargin = 0;
        fResolution = resolution;
    }
    void SetFilmType(int filmType) { fFilmType = filmType; }
    int GetWidth() const { return fWidth; }
    double GetGamma() const { return fGamma; }
    double GetResolution() const { return fResolution; }
    int GetFilmType() const { return fFilmType; }
    int GetRingLines() const { return fRingLines; }
    int GetDelay() const { return fDelay; }
    int GetRepairCount() const { return fRepairCount; }
    CFilmRepairDamage* GetRepair(int i) const { return fRepairs[i].get(); }
    bool IsActive() const { return fActive; }
    bool HasMarkers() const { return fMarkers != nullptr; }
    CFilmRepairSettings* GetSettings() { return fSettings.get(); }
    const std::uint16_t* GetForwardTable() const { return fForwardTable.get(); }
    const std::uint16_t* GetBackTable() const { return fBackTable.get(); }

    // Ring line n (3 x width internal 16-bit samples), for the repair objects.
    std::uint16_t* GetRingLine(int n) { return GetRingRow(n % fRingLines); }
    // Row `row` (0 .. ring lines - 1) of the ring, for callers that step through it.
    std::uint16_t* GetRingRow(int row) { return fRingPixels.get() + std::size_t(row) * fValuesPerLine; }
    // Zeroed bytes for work arrays of the engine and its repair objects; null when memory
    // runs out.
    virtual std::unique_ptr<std::uint8_t[]> AllocateBytes(std::size_t count);

    // A gamma table from `fromBits` to `toBits` with exponent `exponent` (65536 entries).
    static void BuildGammaTable(std::uint16_t* table, int fromBits, int toBits, double exponent);

private:
    // Detection and repair up to line `last`: 0, or 2 when a work array is missing.
    int ProcessUpTo(int last);
    void PaintMarkers(int first, int last);
    void SpikeFilterLine(int n, std::uint16_t* out);

    int fWidth = 0;
    int fRingLines = 0;
    int fMargin = 0;
    int fValuesPerLine = 0;
    int fDelay = 0;
    double fGamma;
    std::int16_t fBits = kBits;
    double fResolution = 300.0;
    int fFilmType = 0;
    std::unique_ptr<std::uint16_t[]> fForwardTable;
    std::unique_ptr<std::uint16_t[]> fBackTable;
    std::unique_ptr<CFilmRepairSettings> fSettings;
    std::unique_ptr<CFilmRepairDamage> fRepairs[3];
    int fRepairCount = 0;
    std::unique_ptr<std::uint16_t[]> fRingPixels;
    std::unique_ptr<std::uint8_t[]> fMarkers;
    // One line of the spike filter's vertical medians.
    std::unique_ptr<std::uint16_t[]> fSpikeRow;
    // The work mask of processing, kept between calls and grown when a call needs more.
    std::unique_ptr<std::uint8_t[]> fWorkMask;
    std::size_t fWorkMaskSize = 0;
    int fMarkerLines = 0;
    int fPaintedLine = 0;
    int fPutCount = 0;
    int fGetCount = 0;
    int fProcessedCount = 0;
    bool fActive = false;
    bool fInputEnded = false;
};
