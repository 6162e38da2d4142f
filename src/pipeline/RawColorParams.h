// CRawColorParams: the process-wide cache of the per-camera colour look-up tables (CXMLLut),
// by key. A table is loaded from its file on first request and then kept, read-only, for
// the life of the cache; a key without a file, or a file that cannot be read, keeps the
// defaults (identity matrices and chroma tables).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class CXMLLut;
class CXMutex;

// Type 6 stored as 4, plus 0x400 for sub-type 4; masked to 24 bits by the cache.
std::int32_t MakeRawColorKey(int cameraType, int cameraVariant);

class CRawColorParams {
public:
    CRawColorParams();
    virtual ~CRawColorParams();

    // The key's table, loaded on first request (under the cache's lock, so a file is read
    // once); never null.
    CXMLLut* GetLut(std::int32_t key);
    // Stores a table for the key, replacing any table it had.
    void AddLut(std::int32_t key, std::unique_ptr<CXMLLut> lut);
    // The number of tables loaded from files or defaults so far.
    int GetLoadedCount();
    // A lock shared with the rewrites of raw files (not owned; null: the cache's own lock).
    // While it is set, loading and storing tables hold it, so those rewrites and the raw
    // development exclude each other. Its owner clears it before deleting it.
    void SetLock(CXMutex* lock);
    CXMutex* GetLock();

    std::int32_t GetFlashTemperature(std::int32_t key);
    void GetFlashVector(std::int32_t key, double out[3]);
    // which 0: flash matrix with flash vector; 1: tungsten matrix with tungsten vector; 2:
    // second flash matrix with flash vector; other: identity. The inverse of the matrix
    // whose column j is multiplied by vector element j.
    void GetInverseCameraMatrix(std::int32_t key, int which, double out[9]);
    // The camera matrix itself: the inverse of GetInverseCameraMatrix with which 0.
    void GetCameraMatrix(std::int32_t key, double out[9]);
    // Camera RGB to XYZ at a temperature: the table's matrices interpolated.
    void GetTemperatureMatrix(std::int32_t key, double temperature, double out[9]);

private:
    class CGuard;
    std::mutex m_lock;
    std::mutex m_sharedLockChange;
    CXMutex* m_sharedLock = nullptr;
    std::map<std::int32_t, std::unique_ptr<CXMLLut>> m_tables;
    int m_loadedCount = 0;
};

// The process-wide cache, created on first use; null only when it cannot be allocated.
CRawColorParams* GetRawColorParams();
// The process-wide cache when one exists, else null (nothing is created).
CRawColorParams* PeekRawColorParams();
void ReleaseRawColorParams();

// The same for a sensor type and sub-type.
CXMLLut* GetCameraLut(int type, int subType);
std::int32_t GetCameraFlashTemperature(int type, int subType);
void GetCameraFlashVector(int type, int subType, double out[3]);
void GetCameraInverseMatrix(int which, double out[9], int type, int subType);
void GetCameraTemperatureMatrix(double out[9], double temperature, int type, int subType);
