// The steps of a firmware package run: each talks to the camera through the run's CQmfLib
// and answers true (the sequence goes on) or false (the step failed, or the operator stopped
// it), after logging what happened and showing its catalogue message. Records are addressed
// by their offsets in the package image, which CheckQmfPackage has checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera/capture/QmfPackage.h"

// Camera modes found by WakeUp.
inline constexpr int kQmfModeNormal = 1;
inline constexpr int kQmfModeService = 2;
inline constexpr int kQmfModeBoot = 3;
inline constexpr int kQmfModeNoCamera = 4;

// Actions on a failed comparison.
inline constexpr int kQmfActionCancel = 0;
inline constexpr int kQmfActionAsk = 1;
inline constexpr int kQmfActionRetry = 2;
inline constexpr int kQmfActionNone = 255;

// Logs through the library's log callback (level 0).
void QmfLog(const CQmfLib& library, const char* format, ...) __attribute__((format(printf, 2, 3)));

std::int32_t RebootCamera(CQmfLib& library);
bool WakeUp(CQmfLib& library, int& mode);
bool EepromReadoutTest(CQmfLib& library, SQmfImage& image, std::uint32_t record, std::uint32_t fileTable);
bool ModTestTest(CQmfLib& library, const SQmfImage& image, std::uint32_t record, const std::string& text);
bool AttachedModuleTest(CQmfLib& library, const SQmfImage& image, std::uint32_t record, const std::string& text);
// The expected serial is the text at `serialOffset`; its letters are made upper case in place.
bool SerialNumberTest(CQmfLib& library, SQmfImage& image, std::uint32_t record, std::uint32_t serialOffset,
                      const std::string& text);
bool TestCmd(CQmfLib& library, const SQmfImage& image, std::uint32_t fileRecord);
bool EepromDownload(CQmfLib& library, const SQmfImage& image, std::uint32_t fileRecord);
bool FlashDownload(CQmfLib& library, const SQmfImage& image, std::uint32_t fileRecord);
bool Recover(CQmfLib& library, const SQmfImage& image, std::uint32_t fileTable, int& mode);
bool ActionOnFalse(CQmfLib& library, int action, const std::string& text);

// The comparison record (expected value, filter mask, comparator) on a measured value.
bool CompareFiltered(const SQmfImage& image, std::uint32_t record, CQmfLib& library, std::uint32_t value);
bool TextEquals(const char* a, const char* b);
bool AskQuestion(const std::string& text);
bool InfoMessage(const std::string& text);

// The bulk download message of a file (kind 1 EEPROM, 0 flash), zero-filled to a multiple of
// 512 bytes.
std::vector<std::uint8_t> BuildBulkMessage(const SQmfImage& image, std::uint32_t fileRecord, std::uint8_t kind);
