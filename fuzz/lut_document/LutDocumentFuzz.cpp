// Per-camera colour table documents: decoded through CXMLLut, then interpolated over their
// whole grid in both variants, as the raw colour correction reads them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "core/KeyCoderPC.h"
#include "kernels/XMLLut.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::CInputStream input(data, size);
    std::unique_ptr<CKeyCoderPC> coder;
    try {
        coder = std::make_unique<CKeyCoderPC>(input.get(), input.size());
    } catch (const std::exception&) {
        return 0;
    }
    CXMLLut lut;
    lut.Decode(*coder);
    std::vector<double> grid(2 * static_cast<std::size_t>(lut.GetEntryCount()));
    for (double t : {2000.0, 5000.0, 12000.0})
        for (bool reproduction : {false, true})
            lut.InterpolateTable(grid.data(), t, reproduction);
    double matrix[9];
    lut.InterpolateMatrix(6500, matrix);
    return 0;
}
