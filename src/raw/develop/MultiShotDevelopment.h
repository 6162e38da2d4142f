// Development of a finished multi-shot composite's processing rectangle into packed 16-bit
// RGB rows: the colour road (gains, luma/chroma transform, sixteen-shot sub-pixel phase
// kernels, Gaussian detail sharpening of the luma) or the gain road (gains, then the
// multi-shot finishing).
#pragma once

#include <cstdint>

class CMultiShotComposite;
class CTaskQueues;

// True when finished; false when cancelled, or on the gain road for a kind other than 1 or 2.
bool DevelopMultiShot(CMultiShotComposite& composite, std::uint16_t* output, CTaskQueues* progress, bool colour);

// The kernels of the colour road, exposed for their callers and tests.
struct PhaseAccumulator {
    double horizontalSum = 0;
    double verticalSum = 0;
    std::int32_t horizontalCount = 0;
    std::int32_t verticalCount = 0;
};
// Five taps: up, left, centre, right, down.
struct PhaseKernel {
    float tap[5] = {0.125f, 0.125f, 0.5f, 0.125f, 0.125f};
};

// Forward luma/chroma matrix (row-major) for the weights, the composite's colour matrix.
void MakeLumaChromaMatrix(double wR, double wG, double wB, const CMultiShotComposite& composite, double* matrix);
// The six weights of the 5 x 5 window's distance classes (0,0) (1,0) (1,1) (2,0) (2,1) (2,2).
void MakeGaussianWeights(double sigma, double* weights);
void ClearPhaseAccumulators(PhaseAccumulator* accumulators);
void AccumulateEdgeOffsets(const CMultiShotComposite& composite, PhaseAccumulator* accumulators, int row);
bool BuildPhaseKernels(const CMultiShotComposite& composite, PhaseKernel* kernels, PhaseAccumulator* accumulators);
// The parameter t of the parabola through (-1, before) (0, middle) (1, after) where it reaches
// target, of smaller magnitude; false when it never does.
bool SolveStepPosition(double target, double before, double middle, double after, double& position);
// Luma row sharpening: rows hold (Y, C1, C2) floats; `rows` points at the five rows o-2 .. o+2.
void SharpenLumaRow(const float* const* rows, float* out, const double* weights, int count, double amount);
