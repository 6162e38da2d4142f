// Blemish detection of a camera back's sensor during calibration: the calibration engine feeds
// dark frames and frames lit white, red or green; CBlemish classifies each frame's light, runs
// the column pass, the point pass or the horizontal charge-transfer check, keeps bad columns,
// bad points and the defect counters in its state, judges whether the back passes and stores
// or restores its state in the binary form the engine writes into the back's calibration data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CCameraCalibration;
struct SensorGeometry;

// Column types of a column record. 1, 2, 3, 5 and 7 are column defects, 4 and 6 weak columns.
enum EBlemishColumnType : std::uint16_t {
    kColumnNone = 0,
    kColumnDead = 1,
    kColumnDark = 2,
    kColumnBright = 3,
    kColumnDynamic = 4,
    kColumnCte = 5,
    kColumnWeakDark = 6,
    kColumnAdjacentPoints = 7,
};

bool IsDefectColumnType(int type);
bool IsWeakColumnType(int type);

// One record per sensor column. `level`: per-mille level of a correctable column, counts per
// row of a dynamic or weak dark column, CTE value of a CTE column.
struct BlemishColumnRecord {
    std::uint16_t column = 0;
    std::uint16_t type = 0;
    std::uint16_t startRow = 0; // the defect runs from this row to the last
    std::int16_t level = 0;
};

// The detection state: thresholds, counters, the column records and the bad-pixel map (the
// calibration object's). The first 164 bytes of the stored form hold the header fields in
// this order, little-endian.
struct BlemishStateRecord {
    std::int32_t version = 1;
    std::uint32_t* badPixelMap = nullptr; // not owned
    std::int32_t wordsPerRow = 0;
    std::unique_ptr<BlemishColumnRecord[]> columns;
    std::int32_t columnCount = 0;
    std::int32_t pointWindow = 110; // reference window of the point pass (columns)
    std::int32_t columnWindow = 24; // reference window of the column pass (columns)
    std::int32_t pointBand = 110;   // band height of the point pass (rows)
    std::int32_t columnBand = 200;  // band height of the column pass (rows)
    std::int32_t pointsAbsoluteOver = 0;
    std::int32_t pointsRelativeOver = 0;
    std::int32_t pointsRelativeUnder = 0;
    std::int32_t smallClusters = 0;
    std::int32_t largeClusters = 0;
    // The seven column counters, in stored order.
    std::int32_t columnsFromAdjacentPoints = 0;
    std::int32_t columnsAbsoluteOver = 0;
    std::int32_t columnsAbsoluteUnder = 0;
    std::int32_t columnsRelativeOver = 0;
    std::int32_t columnsRelativeUnder = 0;
    std::int32_t columnsDead = 0;
    std::int32_t columnsSaturated = 0;
    std::int32_t columnsWeak = 0;
    std::int32_t columnLimit = 0;     // counts over a column band
    std::int32_t weakColumnLimit = 0; // counts over a column band
    std::int16_t pointLimit = 0;      // counts
    std::int16_t reserved = 0;
    double pointOverFactor = 1.07;
    double pointUnderFactor = 0.89;
    double columnOverFactor = 1.015;
    double columnUnderFactor = 0.985;
    double deadFactor = 0.5;
    std::int32_t saturationLimit = 0; // counts over a column band
    std::int32_t clusterSizeLimit = 11;
    std::int32_t adjacentPointsLimit = 25;
    std::int32_t maxPoints = 4000;
    std::int32_t maxSmallClusters = 4000;
    std::int32_t maxLargeClusters = 50;
    std::int32_t maxColumns = 20;
    std::int32_t notStored = 0;
    std::int16_t hcteStatus = -1; // -1 not checked, 1 passed, 0 failed

    // Totals in 64 bits: a restored state's counters may be anything.
    std::int64_t ColumnTotal() const {
        return std::int64_t{columnsFromAdjacentPoints} + columnsAbsoluteOver + columnsAbsoluteUnder +
               columnsRelativeOver + columnsRelativeUnder + columnsDead + columnsSaturated;
    }
    std::int64_t PointTotal() const {
        return std::int64_t{pointsAbsoluteOver} + pointsRelativeOver + pointsRelativeUnder;
    }
};

// What the state's thresholds depend on: the back's volts per count, its type, whether it
// reported its back information, and the sensor's CCD type.
struct BlemishBackFigures {
    double voltsPerCount = 3.0 / 65536.0;
    int backType = 0;
    bool backInfoPresent = false;
    int ccdType = 2;
};

constexpr std::size_t kBlemishHeaderSize = 164;
std::size_t GetBlemishHeaderSize();
// A new state: version 1, no column records, HCTE status -1.
void InitBlemishState(BlemishStateRecord* state);
void FreeBlemishColumns(BlemishStateRecord* state);
// 164 + 4 x (2 x width + height x ((width + 31) / 32)); 0 for a negative size.
std::size_t BlemishStoredSize(int width, int height);

// Points total (the three point counters) and the limit test; with more points than allowed,
// every set pixel without another within a distance of 5 is taken off the total first.
bool CheckMaximum(const BlemishStateRecord& state, int sensorHeight, std::int64_t* pointsTotal,
                  std::string* log);

// Light classes of `CBlemish::Illuminated`.
constexpr int kLightDark = 0;
constexpr int kLightRedOnly = 1;
constexpr int kLightGreenOnly = 6;
// The class from the channel means (red, green 1, green 2, blue) of the centre and the dark
// reference.
int ClassifyBlemishLight(const std::uint16_t centre[4], const std::uint16_t dark[4]);

class CBlemish {
public:
    // Pass modes of DetectDefects.
    enum EPassMode { kPassNormal = 0, kPassCollect = 1, kPassConfirm = 2 };

    explicit CBlemish(CCameraCalibration* calibration);
    ~CBlemish();
    CBlemish(const CBlemish&) = delete;
    CBlemish& operator=(const CBlemish&) = delete;

    // A fresh state for the calibration object's back and sensor.
    void InitState(bool reduced, std::string* log);
    // The same for the given back figures.
    void InitStateFor(const BlemishBackFigures& back, bool reduced, std::string* log);
    BlemishBackFigures ReadBackFigures() const;

    // One frame: classifies its light, then runs the column pass, the point pass or the
    // charge-transfer check. `newPoints` receives the growth of the point counters.
    bool DetectBlemishes(std::string* log, const std::uint16_t* samples, int rowLength, bool reduced,
                         int* newPoints);
    bool ConfirmCollectedPoints(const std::uint16_t* samples, int rowLength, std::string* log,
                                int* newPoints);
    int Illuminated(const std::uint16_t* samples, int rowLength, std::string* log) const;
    void ComputeDynamicColumnLevel(const std::uint16_t* samples, int rowLength);
    bool EvaluateBlemishes(std::string* report);
    bool ClassifyPoints(std::string* log);
    // Grows the 4-connected cluster of (x, y) into `points` (x, y pairs) while *count stays
    // below `capacity`; *size counts the points this call listed.
    void GrowCluster(int x, int y, std::uint16_t* points, int* count, int capacity, int* size) const;
    int GetClusterSize(int x, int y, std::uint16_t* points, int count, int capacity) const;
    bool GetBlemishCounts(int* points, int* columns, int* clusters);
    const std::uint32_t* GetBadPixelMap(int* wordsPerRow) const;
    bool GetColumnRecord(int column, BlemishColumnRecord* record) const;
    int CountDefectColumns(bool defectsOnly) const;

    // Stored form.
    std::unique_ptr<std::uint8_t[]> Serialize(std::size_t* size) const;
    // True when there is a calibration object, `*size` is at least 164 and the data's version is
    // 1; `*size` then becomes the full stored size for the sensor.
    bool GetSerializedSize(std::size_t* size, const std::uint8_t* data);
    // Restores the state from `length` bytes of stored form; refused (false, nothing changed)
    // when shorter than the full stored size, under 164 bytes or of another version.
    // `defectFlags` (one a column) and `dynamicLevels` (one a column, or null) are filled.
    bool LoadSerialized(std::uint32_t* map, int wordsPerRow, std::uint8_t* defectFlags,
                        std::int16_t* dynamicLevels, const std::uint8_t* data, std::size_t length);

    // The measuring pass (column or point mode) over one frame.
    bool DetectDefects(EPassMode mode, const std::uint16_t* samples, int rowLength, bool illuminated,
                       bool columnMode, bool cteSearch, bool gradientCompensation, std::string* log);
    bool SetColumnDefect(int type, int column, int startRow, int level);
    bool GetEdgeTolerance(int column, int row, bool narrow, double* factor) const;
    bool DetectCTEColumn(const std::uint16_t* samples, int rowLength, int column, int* startRow,
                         int* cteValue) const;

    BlemishStateRecord* State() { return m_state.get(); }
    const BlemishStateRecord* State() const { return m_state.get(); }
    CCameraCalibration* Calibration() const { return m_calibration; }
    const std::int16_t* DynamicColumnLevel() const { return fDynamicColumnLevel.get(); }
    std::uint8_t Verdict() const { return m_verdict; }
    const SensorGeometry& Geometry() const;

private:
    void MarkColumn(int column, int startRow);
    bool PointBit(int x, int y) const;
    void AppendLog(std::string* log, const char* format, ...) const;

    std::unique_ptr<BlemishStateRecord> m_state;
    CCameraCalibration* m_calibration = nullptr;
    std::uint8_t m_verdict = 255;

public:
    std::unique_ptr<std::int16_t[]> fDynamicColumnLevel;
    std::unique_ptr<std::uint32_t[]> m_collectionMap;
};

// The average of the four near (within 7 columns) to wide (first..last) mean ratios of the
// band sums, by row parity and column parity, the tested column left out.
double LocalNeighbourRatio(int firstColumn, const std::uint32_t* evenRowSums, const std::uint32_t* oddRowSums,
                           int column, int lastColumn);
