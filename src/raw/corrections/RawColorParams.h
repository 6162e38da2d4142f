// CRawColorParams: the process-wide store of the per-camera colour look-up tables
// (CXMLLut), by look-up key. Without a table for a key the camera matrices are the
// identity and there is no chroma table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class CXMLLut;

// (variant 4 ? 0x400 : 0) + (type 6 ? 4 : the low byte of the type).
std::int32_t MakeRawColorKey(int cameraType, int cameraVariant);

class CRawColorParams {
public:
    CRawColorParams();
    virtual ~CRawColorParams();

    // The table of the key, or null.
    CXMLLut* GetLut(std::int32_t key);
    // Stores a table for the key, replacing any table it had.
    void AddLut(std::int32_t key, std::unique_ptr<CXMLLut> lut);
    // Camera RGB to XYZ at a temperature: the table's matrices interpolated, else identity.
    void GetTemperatureMatrix(std::int32_t key, double temperature, double* out);
    // The flash matrix with column j multiplied by flash vector element j (identity
    // without a table).
    void GetCameraMatrix(std::int32_t key, double* out);

private:
    std::mutex m_lock;
    std::map<std::int32_t, std::unique_ptr<CXMLLut>> m_tables;
};

// The process-wide store, created on first use.
CRawColorParams* GetRawColorParams();
void ReleaseRawColorParams();
