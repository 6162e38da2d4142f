// The station calculators over the sensor-correction measurement objects.
#include "calibration/driver/StationCalculators.h"

#include "calibration/driver/CameraCalibration.h"
#include "camera/storage/CalibrationRecord.h"

void CreateCteCalculator(const CCameraCalibration& calibration, CteCalculator* c) {
    const SensorGeometry& g = calibration.sensorGeometry;
    SCteGeometry area;
    int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    if ((g.areaFlags & (1u << 13)) != 0)
        GetSensorAreaRect(g, 13, &r0, &c0, &r1, &c1, true);
    else
        calibration.GetActiveArea(&r0, &c0, &r1, &c1);
    area.activeLeft = c0;
    area.activeTop = r0;
    area.activeRight = c1;
    area.activeBottom = r1;
    area.splitColumn = g.columnMarkA >= 1 ? g.columnMarkA : 0;
    area.rowLength = g.width;
    area.rows = g.height;
    *c = CteCalculator{};
    c->measure.Init(&area);
}

void AddCteShot(CteCalculator* c, const std::uint16_t* frame, int rowLength, int shotCode) {
    if (shotCode < 0 || shotCode > 20) return;
    c->measure.AddShot(frame, rowLength, shotCode);
}

bool ComputeCte(CteCalculator* c) {
    if (!c->measure.FitRows()) return false;
    c->horizontalLeft = c->measure.transferLeft;
    c->horizontalRight = c->measure.transferRight;
    c->vertical = c->measure.transferVertical;
    return true;
}

bool GetCteTile(int column, int row, CteCalculator* c) {
    return c->measure.GetTileCoefficients(column, row, c->tile.data());
}

double EstimateCrossTalk(CteCalculator* c) { return c->measure.FitCrosstalkDifference(); }

std::vector<std::uint8_t> SerialiseCteCalculator(std::size_t* size, CteCalculator* c) {
    std::vector<std::uint8_t> block = c->measure.Write();
    if (size != nullptr) *size = block.size();
    return block;
}

void DestroyCteCalculator(CteCalculator* c) { c->measure.Free(); }

void CreateDiffusionCalculator(DiffusionCalculator* c, const CalibrationRecord* record, bool station) {
    const CalibrationHeader* h = record != nullptr ? GetCalibrationGainSection(*record) : nullptr;
    c->station = station;
    c->message.clear();
    if (h == nullptr) {
        c->measure.Init(nullptr, station);
        return;
    }
    SDiffusionGeometry g;
    g.width = h->width;
    g.height = h->height;
    g.readoutX = h->frameLeft;
    g.readoutY = h->frameTop;
    g.activeX = h->sensorLeft;
    g.activeY = h->sensorTop;
    c->measure.Init(&g, station);
}

bool AddDiffusionShot(int index, DiffusionCalculator* c, std::uint16_t* frame, const std::uint16_t* reference,
                      int rowLength) {
    return c->measure.AddShot(index, frame, reference, rowLength);
}

bool ComputeDiffusion(DiffusionCalculator* c) {
    const bool ok = c->measure.Compute();
    c->message = ok ? std::string() : c->measure.GetErrorText();
    return ok;
}

void GetDiffusionTile(const DiffusionCalculator* c, int row, double above[4], double left[4], double right[4],
                      double below[4], int column) {
    c->measure.GetTile(row, column, above, left, right, below);
}

std::size_t SerialiseDiffusion(std::uint8_t* buffer, std::size_t capacity, const DiffusionCalculator* c) {
    return c->measure.Write(buffer, capacity);
}

void DestroyDiffusionCalculator(DiffusionCalculator* c) { c->measure.Free(); }
