// CCaptureFetcherRuvr: a capture fetcher that streams every shot straight into a camera raw
// file named "<prefix>NNNNNNNN.ruvr": the shot header, the calibration kept in the back, zero
// bytes up to the header's data offset, then the image data, written from two alternating
// 2 MB halves so that each file write overlaps the next chunk read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CaptureFetcher.h"
#include "core/FileSpec.h"

class CCaptureFetcherRuvr : public CCaptureFetcher {
public:
    static constexpr std::uint32_t kHalfSize = 2 * 1024 * 1024;
    static constexpr std::uint32_t kZeroBlockSize = 1024 * 1024;
    // Header, calibration and data offset of a shot header are refused above this.
    static constexpr std::uint32_t kMaxHeaderBytes = 64 * 1024 * 1024;

    // Completes the file spec of a new file (the camera puts it in its capture folder).
    using FileSpecCallback = std::function<void(CFileSpec& spec)>;
    // Called with the finished file's spec and the user value; the capture is removed first.
    using CompletionCallback = std::function<void(const CFileSpec& spec, std::uintptr_t userValue)>;

    CCaptureFetcherRuvr(ICaptureFetcherOwner* owner, CCameraHW* back, std::uintptr_t userValue);
    ~CCaptureFetcherRuvr() override;

    void SetNamePrefix(const std::string& prefix) { m_prefix = prefix; }
    void SetFileSpecCallback(FileSpecCallback callback) { m_fileSpecCallback = std::move(callback); }
    void SetCompletionCallback(CompletionCallback callback) { m_completionCallback = std::move(callback); }
    const CFileSpec& GetTargetSpec() const { return m_target; }

    bool FetchNext(std::uint32_t id) override;
    CCaptureData* CreateCaptureData(std::uint32_t id, const std::uint8_t* bytes, std::uint32_t size,
                                    const RawTiffInfo& header) override;
    void OnCaptureComplete(std::uint32_t id, CCaptureData* capture) override;

private:
    std::uint8_t* Half(int index) { return m_halves + static_cast<std::size_t>(index) * kHalfSize; }
    void WriteHalf(CCaptureData& capture, int index);
    void FinishPendingWrite(CCaptureData& capture);

    std::uintptr_t m_userValue;
    FileSpecCallback m_fileSpecCallback;
    CompletionCallback m_completionCallback;
    std::string m_prefix = "im";
    CFileSpec m_target;
    std::unique_ptr<std::uint8_t[]> m_block;
    std::uint8_t* m_halves = nullptr;
    std::uint32_t m_length[2] = {0, 0};
    int m_result[2] = {0, 0};
    int m_half = 0;
    bool m_writePending = false;
    std::vector<std::uint8_t> m_calibration;
    std::uint32_t m_headerBlockSize = 0;
};
