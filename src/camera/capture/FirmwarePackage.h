// The firmware package interpreter: reads a .qmf package, descrambles and checks it, asks the
// operator and runs it on a camera back of the Q-system, either as the fixed flow of formats
// 0 to 4 or as the upgrade sequence of format 5; or runs a package's test sequence without
// downloading anything.
#pragma once

#include <cstdint>
#include <string>

#include "camera/capture/QmfLib.h"

class CCamera;
class CFileSpec;
class CProgress;

// Result codes of RunFirmwarePackage (a format-5 sequence answers its own result, 0 to 255).
inline constexpr int kQmfRunDone = 0;
inline constexpr int kQmfRunNoActivation = 1;
inline constexpr int kQmfRunNoCamera = 2;
inline constexpr int kQmfRunUnreadable = 128;
inline constexpr int kQmfRunWrongMagic = 130;
inline constexpr int kQmfRunTooNew = 131;
inline constexpr int kQmfRunDeclined = 132;
inline constexpr int kQmfRunNoInterface = 133;
inline constexpr int kQmfRunNotQSystem = 134;
inline constexpr int kQmfRunRecoveryFailed = 135;
inline constexpr int kQmfRunTestFailed = 136;
inline constexpr int kQmfRunDownloadFailed = 137;
inline constexpr int kQmfRunCameraGone = 138;
inline constexpr int kQmfRunServiceMode = 139;
inline constexpr int kQmfRunBootMode = 140;
inline constexpr int kQmfRunResetFailed = 141;
inline constexpr int kQmfRunNoFirmwareVersion = 142;

int RunFirmwarePackage(CCamera* camera, const CFileSpec& packageFile, CProgress* progress, QmfLogCallback log);
int RunPackageTestSequence(QmfLogCallback log, CCamera* camera, const std::string& modelText,
                           std::int32_t firmwareVersion, const CFileSpec& packageFile);
