// The state of one shot of CCamera::MakeShot, shared by the files of the shot sequence: the
// kind's set-up, the progress range, the exposures started and pictures read of a multi-shot,
// the raw shot correction the pictures pass and the test-shot halves of the light check.
#pragma once

#include <cstdint>
#include <memory>

#include "camera/capture/Camera.h"
#include "camera/storage/RawShotCorrection.h"
#include "tasks/SupportInfo.h"

// What a shot kind asks of the sequence: exposures, the capture sequence value (0: not
// set) and whether the exposure is black.
struct SShotKindSetup {
    int shots = 0;
    int mode = 0;
    bool black = false;
};

struct CCamera::SShotRun {
    int kind = 0;
    bool exposeNow = true;
    SProgressRange range;
    int index = 0;
    int part = 0;
    SShotKindSetup setup{};
    int series = 0;
    std::uint32_t startTime = 0;
    std::uint64_t pictureBlocks = 0;
    std::unique_ptr<CRawShotCorrection> correction;
    CSupportInfo support;
    // Test shots (kind 6): the halves of the first frame buffer this shot and the one before
    // it land in, and whether the light check between them passed.
    std::uint16_t* testHalf = nullptr;
    std::uint16_t* otherHalf = nullptr;
    bool lightPassed = false;
    // Multi-shots: the fast sixteen-shot (all exposures first), exposures started, pictures
    // read, when the last exposure started and the interval expected between exposures.
    bool fast = false;
    int exposuresStarted = 0;
    int picturesRead = 0;
    std::uint32_t lastExposureStart = 0;
    std::uint32_t expectedInterval = 4000;
    // The first memory slot's file id (the frame's card value on type-3 backs).
    std::uint32_t firstFileId = 0;
};
