// A simulated film scanner of the line, answering the scanner code's commands as a scanner
// would: INQUIRY per model (sensor bit, variant digit, attention byte), two stored copies of
// every vendor mode page (MODE SENSE(10) announces the length little-endian and answers a page
// it does not hold as blank), the log page, the busy word and status byte (0xDF) with
// injectable busy spells, motors (0xE0, 0xE1), the front button (0xD2, 0xD3), scan modes
// (0xF0), control lines (0xCF) and READ / WRITE BUFFER blocks by address. Refused MODE SELECTs
// and read-backs that differ can be injected; the base records every command block.
// Scans: SET WINDOW (0x24, the generation's layout), SCAN (0x1B) and READ(10) give
// deterministic lines (see Sample): per-pixel dark and white levels in the calibration modes, a
// film pattern in a scan, the red, green and blue rows the colour offset apart, and on
// generation 2 each sample shifted left by 2 with low bits that change from line to line.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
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
    // The buffer gauge of generation 0 and 1: lines scanned into the scanner's buffer (bytes
    // 37 to 39) and lines read out of it (bytes 41 to 43), 24-bit little-endian.
    std::uint32_t bufferScanned = 0;
    std::uint32_t bufferRead = 0;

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
    // When set, the feeder's current slot: the position read with flag 1 of motor 8 (0xE1),
    // moved by the slot command (7) of motor 8 and cleared by its home command (5).
    std::optional<std::int32_t> feederSlot;
    bool buttonPressed = false;
    std::optional<bool> buttonEnabled;
    std::vector<std::uint8_t> scanModes;
    // The scanner's scan mode: the mode read (0xF1) answers it, a mode set (0xF0) changes it.
    std::uint8_t currentScanMode = 0;
    int scanModeReads = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> controlLines;

    // Buffer blocks by their 32-bit address (a read whose low word is an offset into a block
    // answers from there); READ BUFFER answers the block, zero-filled to the
    // asked length, and the next n read-backs answer one byte changed.
    std::map<std::uint32_t, std::vector<std::uint8_t>> blocks;
    int corruptReadBacks = 0;

    // Scans. The generation follows the revision letter ('R': 2) unless a test sets it.
    int generation;
    // The last window: first pixel, width, line step and colour offset as sent.
    std::vector<std::uint8_t> window;
    std::uint32_t windowWidth = 0;
    std::uint32_t windowFirstPixel = 0;
    // The window's first line (in its own lines along the film): where a film picture
    // (filmColour) starts; the other film patterns start at the scan's first line.
    std::uint32_t windowFirstLine = 0;
    std::uint32_t lineStep = 1;
    std::uint32_t colourOffset = 12;
    // The window's line resolution field (dpi x 10000, after the host's line scaling).
    std::uint32_t windowResolution = 0;
    // The base resolution (dpi) of the frame in the light path: a window's pixels lie
    // base / line step apart, and when set, its lines lie as far apart as its resolution field
    // says, so a window asking for fewer lines per inch moves further over the film per line.
    // 0 moves one pixel pitch per line whatever the field says.
    std::uint32_t baseResolution = 0;
    // The film line (in pixel pitches) under scanned line `line`.
    std::uint32_t FilmLineAt(std::uint32_t line) const;
    bool scanning = false;
    std::uint32_t linesRead = 0;
    // When false, READ(10) answers the image data of SetImageData instead.
    bool generateLines = true;
    // An asynchronous READ's data arrive only after the transport has asked this many times,
    // as a transfer takes its time on a real bus (0: at once).
    std::uint32_t readTransferPolls = 0;
    bool IsAsyncAnswerReady() override;

    // --- drum, focus and sensor faults ---
    // When set, every line follows the drum motor's position (motor 1): a reference edge.
    std::function<std::uint16_t(std::int32_t drum, std::uint32_t pixel, int colour)> drumLine;
    // Lines of the frame-ID mode (2) outside a scan: bright (14000) over these sensor pixels, dark (100)
    // elsewhere; without a range the frame is held out of the light path: all dark.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> frameInLightPath =
        std::pair<std::uint32_t, std::uint32_t>{0, 0xFFFFFFFFu};
    // When set, the lines of a started scan (SCAN until SCAN STOP) show bars of barPeriod
    // pixels whose edges are sharpest on this line.
    std::optional<std::uint32_t> focusPeakLine;
    std::uint32_t barPeriod = 64; // pixels: half bright, half dark
    std::uint32_t barOffset = 0;  // the sensor pixel where a bright bar begins
    // When not empty, in place of the periodic bars: bright from each edge of an even index
    // to the next edge, dark elsewhere (a calibration target of a few marks), blurred alike.
    std::vector<std::uint32_t> barEdges;
    // When set, the focus calibration target lies in the light path of a generation 2 scanner's
    // scans and is imaged through its optics: a dark mark of targetMarkCm between two bright
    // fields, centred on sensor pixel targetCentre, as wide as the magnification of the window's
    // optic position makes it. The window's resolution is a sweep's CCD step per line (a
    // resolution of 325120 / (3 x step)); each line's CCD position runs from the window's sensor
    // position down by that step, and the mark's edges are sharpest on the line whose CCD
    // position is in focus for the optic position. Between the points, and beyond the outer
    // ones, the CCD position in focus and the inverse of the magnification follow the straight
    // line through the nearest two.
    struct SFocusPoint {
        double optic = 0.0;       // optic motor position
        double ccd = 0.0;         // the CCD motor position in focus there
        double pixelsPerCm = 0.0; // the magnification there
    };
    std::vector<SFocusPoint> focusOptics; // by rising optic position
    double targetMarkCm = 0.76;
    std::uint32_t targetCentre = 4000;
    // When set, the lines of a started scan show this transmission (on the 14-bit scale) through
    // each sensor value's dark and white levels, with a small fixed pattern per sensor pixel (at
    // most +-6), plus the planted column faults (sensor pixel, colour) -> added level.
    std::optional<std::uint16_t> flatField;
    std::map<std::pair<std::uint32_t, int>, int> columnFaults;
    // SEND DIAGNOSTIC (0x1D) answers CHECK CONDITION (hardware error) when set.
    bool memoryFault = false;
    static int FixedPattern(std::uint32_t pixel, int colour) {
        return static_cast<int>((pixel * 37u + static_cast<std::uint32_t>(colour) * 11u) % 13u) - 6;
    }

    // Per-pixel levels and the film pattern, on the 14-bit scale. The dark levels (100 to 149,
    // 400 to 599 in a generation-2 line's 16-bit values) pass the dark calibration's first check
    // (at least 3, at most 800), as a sound scanner's do.
    static std::uint16_t DarkLevel(std::uint32_t pixel, int colour) {
        return static_cast<std::uint16_t>(100 + (pixel * 7 + static_cast<std::uint32_t>(colour) * 3) % 50);
    }
    static std::uint16_t WhiteLevel(std::uint32_t pixel, int colour) {
        return static_cast<std::uint16_t>(12000 + (pixel * 13 + static_cast<std::uint32_t>(colour) * 5) % 1000);
    }
    // Film: squares of 64 x 64 pixels, dense (4000) and thin (12000) in turn.
    static std::uint16_t FilmLevel(std::uint32_t pixel, std::uint32_t line) {
        return ((pixel / 64 + line / 64) % 2) != 0 ? 12000 : 4000;
    }
    // What the samples of scanned line `line` (counted from the scan's start) share: the mode,
    // motor positions, the holder's part under the line and the film lines each colour sees,
    // found once a line rather than once a sample (a line is thousands of samples).
    struct SLine {
        std::uint32_t line = 0;
        std::uint32_t leadIn = 0;
        std::uint8_t mode = 5;
        std::int32_t drum = 0; // the drum motor's position (motor 1)
        // How frame finding decides the line's samples (see FrameFindingSample).
        enum EFrame : std::uint8_t {
            kNotFramed,    // it does not: the other patterns
            kHolderCode,   // a frame-ID line over the holder code's cells
            kHolderAway,   // a frame-ID line away from the code strip, without drum lines: dark
            kHolderGround, // a prescan line over the holder itself: the dark level
            kThrough,      // a prescan line through an aperture: `transmission` of the light
            kFrameLineBand,
            kTexture, // textured film: the squares of FilmLevel at `textureLine`, halved
        } frame = kNotFramed;
        std::uint32_t transmission = 0;
        std::uint32_t textureLine = 0;
        std::uint32_t blur = 0; // the focus bars' ramp
        // The focus calibration target's edges on this line (focusOptics, onTarget).
        bool onTarget = false;
        std::array<std::uint32_t, 4> targetEdges{};
        // Per colour: colour c sees film line `line` + c colour offsets; the picture line is
        // the film line of a filmColour picture, which starts at the window's first line.
        std::array<std::uint32_t, 3> filmLine{};
        std::array<std::uint32_t, 3> pictureLine{};
    };
    SLine LineOf(std::uint32_t line) const;
    // The focus calibration target on the line of a sweep (focusOptics): its edges and blur.
    void TargetLine(SLine& l) const;
    // The 14-bit value of one sample of a line.
    std::uint16_t Sample(const SLine& line, std::uint32_t pixel, int colour) const;

    // --- whole scans and calibration ---
    // Levels that replace the built-in dark and white levels and the film samples when set
    // (sensor pixel and colour, or sensor pixel and film line).
    std::function<std::uint16_t(std::uint32_t, int)> darkLevel;
    std::function<std::uint16_t(std::uint32_t, int)> whiteLevel;
    std::function<std::uint16_t(std::uint32_t, std::uint32_t)> filmLevel;
    // One dark, white or film level for every sensor value and film line, used where the
    // function above is not set: the lines of such a scan repeat each other and are made
    // once (see RepeatKey), where a function is asked for every sample.
    std::optional<std::uint16_t> darkConstant, whiteConstant, filmConstant;
    std::uint16_t DarkOf(std::uint32_t pixel, int colour) const {
        return darkLevel ? darkLevel(pixel, colour) : darkConstant ? *darkConstant : DarkLevel(pixel, colour);
    }
    std::uint16_t WhiteOf(std::uint32_t pixel, int colour) const {
        return whiteLevel ? whiteLevel(pixel, colour) : whiteConstant ? *whiteConstant : WhiteLevel(pixel, colour);
    }
    // A film of colour: the transmission (0..16383) of colour c at a sensor pixel and film
    // line, both counted in pitches of the base resolution (whatever the window's line step),
    // between the dark and white levels; used in place of the built-in squares when set
    // (filmLevel, when also set, wins).
    std::function<std::uint16_t(std::uint32_t, std::uint32_t, int)> filmColour;
    // Dark level rise per line read since the window was set (all modes).
    std::uint32_t darkDriftPerLine = 0;
    // The first n white lines after a window read at half level (the lamp settling).
    std::uint32_t whiteSettleLines = 0;
    // Generation 0 and 1: the dark lines a window without them (72 bytes) starts with.
    std::uint32_t darkLines = 60;
    std::uint32_t OldDarkLines() const;
    // Generation 2 lines carry 24 / line step lead-in pixels (dark) in front of the window.
    std::uint32_t LeadIn() const { return generation == 2 ? 24 / std::max(lineStep, 1u) : 0; }
    // Stored data by type code (READ(10) with a type code of 0x80 or above), and what SEND
    // (0x2A) delivered per type code.
    std::map<std::uint8_t, std::vector<std::uint8_t>> dataTypes;
    std::map<std::uint8_t, std::vector<std::uint8_t>> sent;
    // The next n scan-mode commands (0xF0) of white calibration at position 3 (the step
    // probe) answer CHECK CONDITION with sense 9/0 (over-exposed).
    int overExposedProbes = 0;
    // The last shutter entries (0xE4); the light command (0xD4) is taken as it comes.
    std::vector<std::uint8_t> shutter;

    // --- holders, apertures and film strips (SimulatedFilmScannerFrames.cpp) ---
    // Frame-ID lines (mode 2, outside a scan) show this holder code while the drum motor
    // stands in [holderCodeFrom, holderCodeTo): 33 cells of holderCodeCell sensor pixels (at
    // line step 1) centred on the sensor line, on a dark ground; bright start and end cells,
    // dark odd cells, bits 14 to 0 in the even cells. At other drum positions the lines of
    // drumLine when set, else a dark holder.
    std::optional<std::uint16_t> holderCode;
    std::int32_t holderCodeFrom = INT32_MIN;
    std::int32_t holderCodeTo = INT32_MAX;
    std::uint32_t holderCodeCell = 140;
    // When apertures are given, the lines of a started scan show a holder: a line lies at
    // (window's first line + lines read) / window's lines per inch along the holder; inside an
    // aperture open light (the white level), flat film (passing filmBase / 16383 of the light
    // above the dark level), or film with texture (the squares of FilmLevel, halved); the
    // holder itself shows the dark level. A frame line is a band of five lines of strong
    // texture at that fraction of the aperture. Gaps are stretches (cm) of bare film base.
    struct SAperture {
        float offset = 0.0f; // cm
        float height = 0.0f; // cm
        enum EContent { kOpen, kFlatFilm, kTexturedFilm } content = kFlatFilm;
        float frameLine = -1.0f;                   // fraction of the height; < 0 none
        std::vector<std::pair<float, float>> gaps; // cm from the aperture's start
    };
    std::vector<SAperture> apertures;
    std::uint16_t filmBase = 6000;
    // How the additions above decide a frame-ID or prescan line (SLine::frame and its values),
    // and the sample of a line they decide.
    void FrameFindingLine(SLine& line) const;
    std::uint16_t FrameFindingSample(const SLine& line, std::uint32_t sensorPixel, int colour) const;
    // Lines per inch of the last window (0 when none).
    double WindowLinesPerInch() const;
    std::uint32_t WindowFirstLine() const;
    // --- end of the holder and strip additions ---

    // A page image from its code byte on: code, little-endian length, zero data.
    static std::vector<std::uint8_t> Page(std::uint8_t code, std::size_t length);

    // --- service memory and firmware downloads (SimulatedFilmScannerService.cpp) ---
    // The service memory of vendor command 0xEE by address (read and written one byte at a
    // time); a clear (0xEE with byte 2 0xFF) zeroes it and counts.
    std::array<std::uint8_t, 256> serviceMemory{};
    int serviceMemoryClears = 0;
    // Reads of these addresses answer no data (a short answer).
    std::set<std::uint8_t> shortServiceAddresses;
    // When set, every read of address 4 answers a new value: no two records agree.
    bool unstableServiceRecord = false;
    int serviceReads = 0;
    // Every download command in arrival order: WRITE BUFFER, SEND, flash (0xD8), restart (0xD0).
    struct SDownload {
        std::vector<std::uint8_t> cdb;
        std::vector<std::uint8_t> data;
    };
    std::vector<SDownload> downloads;
    // Flash areas (0xD8): mode 0 erases an area, mode 2 writes it.
    std::map<std::uint8_t, std::vector<std::uint8_t>> flash;
    // The next n flash commands answer CHECK CONDITION (hardware error).
    int failFlashCommands = 0;
    int restarts = 0;
    // True (with the reply) for the commands above; SEND and WRITE BUFFER are recorded and
    // then answered as before.
    bool AnswerService(const SSimCommand& command, SSimReply& reply);

protected:
    SSimReply Answer(const SSimCommand& command) override;

private:
    SSimReply ModeSense(const SSimCommand& command);
    void TakeWindow(const std::vector<std::uint8_t>& bytes);
    SSimReply ReadLines(const SSimCommand& command);
    // The samples of the last line made with the built-in levels (no function of the test's
    // set), kept with everything they follow: the line's SLine and the scanner's state. A
    // line that follows the same repeats them (a CCD calibration reads some eight thousand
    // equal lines of the flat field, a prescan hundreds of equal lines of a holder).
    std::vector<std::uint32_t> RepeatKey(const SLine& line, std::uint32_t samplesPerLine) const;
    std::vector<std::uint32_t> fRepeatKey;
    std::vector<std::uint16_t> fRepeatSamples;
    std::uint32_t fTransferPollsLeft = 0;
};
