#include "raw/corrections/RawColorParams.h"

#include <algorithm>

#include "raw/corrections/XMLLut.h"

namespace {

constexpr double kIdentityColorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

std::mutex gParamsLock;
std::unique_ptr<CRawColorParams> gParams;

} // namespace

std::int32_t MakeRawColorKey(int cameraType, int cameraVariant) {
    const std::int32_t type = cameraType == 6 ? 4 : (cameraType & 0xFF);
    return (cameraVariant == 4 ? 0x400 : 0) + type;
}

CRawColorParams::CRawColorParams() = default;
CRawColorParams::~CRawColorParams() = default;

CXMLLut* CRawColorParams::GetLut(std::int32_t key) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_tables.find(key & 0xFFFFFF);
    return found == m_tables.end() ? nullptr : found->second.get();
}

void CRawColorParams::AddLut(std::int32_t key, std::unique_ptr<CXMLLut> lut) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_tables[key & 0xFFFFFF] = std::move(lut);
}

void CRawColorParams::GetTemperatureMatrix(std::int32_t key, double temperature, double* out) {
    if (const CXMLLut* lut = GetLut(key))
        lut->InterpolateMatrix(temperature, out);
    else
        std::copy(kIdentityColorMatrix, kIdentityColorMatrix + 9, out);
}

void CRawColorParams::GetCameraMatrix(std::int32_t key, double* out) {
    const CXMLLut* lut = GetLut(key);
    if (!lut) {
        std::copy(kIdentityColorMatrix, kIdentityColorMatrix + 9, out);
        return;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = lut->m_mf[3 * r + c] * lut->m_vf[c];
}

CRawColorParams* GetRawColorParams() {
    std::lock_guard<std::mutex> guard(gParamsLock);
    if (!gParams)
        gParams = std::make_unique<CRawColorParams>();
    return gParams.get();
}

void ReleaseRawColorParams() {
    std::lock_guard<std::mutex> guard(gParamsLock);
    gParams.reset();
}
