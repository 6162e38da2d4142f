#include "pipeline/RawColorParams.h"

#include <algorithm>
#include <new>

#include "core/Mutex.h"
#include "kernels/XMLLut.h"
#include "pipeline/Matrix3x3.h"

namespace {

constexpr double kIdentityColorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kUnitVector[3] = {1, 1, 1};

std::mutex gParamsLock;
std::unique_ptr<CRawColorParams> gParams;

// The matrix of `which` with column j multiplied by vector element j.
void ScaledCameraMatrix(const CXMLLut& lut, int which, double out[9]) {
    const double* m = kIdentityColorMatrix;
    const double* v = kUnitVector;
    if (which == 0) {
        m = lut.m_mf;
        v = lut.m_vf;
    } else if (which == 1) {
        m = lut.m_mt;
        v = lut.m_vt;
    } else if (which == 2) {
        m = lut.m_mfd;
        v = lut.m_vf;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = m[3 * r + c] * v[c];
}

} // namespace

std::int32_t MakeRawColorKey(int cameraType, int cameraVariant) {
    const std::int32_t type = cameraType == 6 ? 4 : (cameraType & 0xFF);
    return (cameraVariant == 4 ? 0x400 : 0) + type;
}

// Holds the shared lock when one is set (and can be taken), else the cache's own.
class CRawColorParams::CGuard {
public:
    explicit CGuard(CRawColorParams& params) : m_own(params.m_lock) {
        {
            std::lock_guard<std::mutex> change(params.m_sharedLockChange);
            m_shared = params.m_sharedLock;
        }
        if (m_shared != nullptr && !m_shared->Lock(true))
            m_shared = nullptr;
        if (m_shared == nullptr)
            m_own.lock();
    }
    CGuard(const CGuard&) = delete;
    CGuard& operator=(const CGuard&) = delete;
    ~CGuard() {
        if (m_shared != nullptr)
            m_shared->Unlock();
        else
            m_own.unlock();
    }

private:
    std::mutex& m_own;
    CXMutex* m_shared = nullptr;
};

CRawColorParams::CRawColorParams() = default;
CRawColorParams::~CRawColorParams() = default;

CXMLLut* CRawColorParams::GetLut(std::int32_t key) {
    key &= 0xFFFFFF;
    CGuard guard(*this);
    std::unique_ptr<CXMLLut>& slot = m_tables[key];
    if (!slot) {
        slot = std::make_unique<CXMLLut>(key);
        ++m_loadedCount;
    }
    return slot.get();
}

void CRawColorParams::SetLock(CXMutex* lock) {
    std::lock_guard<std::mutex> change(m_sharedLockChange);
    m_sharedLock = lock;
}

CXMutex* CRawColorParams::GetLock() {
    std::lock_guard<std::mutex> change(m_sharedLockChange);
    return m_sharedLock;
}

void CRawColorParams::AddLut(std::int32_t key, std::unique_ptr<CXMLLut> lut) {
    CGuard guard(*this);
    m_tables[key & 0xFFFFFF] = std::move(lut);
}

int CRawColorParams::GetLoadedCount() {
    CGuard guard(*this);
    return m_loadedCount;
}

std::int32_t CRawColorParams::GetFlashTemperature(std::int32_t key) {
    return GetLut(key)->m_tf;
}

void CRawColorParams::GetFlashVector(std::int32_t key, double out[3]) {
    const CXMLLut* lut = GetLut(key);
    std::copy(lut->m_vf, lut->m_vf + 3, out);
}

void CRawColorParams::GetInverseCameraMatrix(std::int32_t key, int which, double out[9]) {
    double scaled[9];
    ScaledCameraMatrix(*GetLut(key), which, scaled);
    if (!InvertMatrix3x3InPlace(scaled))
        std::copy(kIdentityColorMatrix, kIdentityColorMatrix + 9, scaled);
    std::copy(scaled, scaled + 9, out);
}

void CRawColorParams::GetCameraMatrix(std::int32_t key, double out[9]) {
    ScaledCameraMatrix(*GetLut(key), 0, out);
}

void CRawColorParams::GetTemperatureMatrix(std::int32_t key, double temperature, double out[9]) {
    GetLut(key)->InterpolateMatrix(temperature, out);
}

CRawColorParams* GetRawColorParams() {
    std::lock_guard<std::mutex> guard(gParamsLock);
    if (!gParams)
        gParams.reset(new (std::nothrow) CRawColorParams());
    return gParams.get();
}

CRawColorParams* PeekRawColorParams() {
    std::lock_guard<std::mutex> guard(gParamsLock);
    return gParams.get();
}

void ReleaseRawColorParams() {
    std::lock_guard<std::mutex> guard(gParamsLock);
    gParams.reset();
}

CXMLLut* GetCameraLut(int type, int subType) {
    CRawColorParams* params = GetRawColorParams();
    return params ? params->GetLut(MakeRawColorKey(type, subType)) : nullptr;
}

std::int32_t GetCameraFlashTemperature(int type, int subType) {
    const CXMLLut* lut = GetCameraLut(type, subType);
    return lut ? lut->m_tf : 5000;
}

void GetCameraFlashVector(int type, int subType, double out[3]) {
    const CXMLLut* lut = GetCameraLut(type, subType);
    std::copy(lut ? lut->m_vf : kUnitVector, (lut ? lut->m_vf : kUnitVector) + 3, out);
}

void GetCameraInverseMatrix(int which, double out[9], int type, int subType) {
    if (CRawColorParams* params = GetRawColorParams())
        params->GetInverseCameraMatrix(MakeRawColorKey(type, subType), which, out);
    else
        std::copy(kIdentityColorMatrix, kIdentityColorMatrix + 9, out);
}

void GetCameraTemperatureMatrix(double out[9], double temperature, int type, int subType) {
    if (CRawColorParams* params = GetRawColorParams())
        params->GetTemperatureMatrix(MakeRawColorKey(type, subType), temperature, out);
    else
        std::copy(kIdentityColorMatrix, kIdentityColorMatrix + 9, out);
}
