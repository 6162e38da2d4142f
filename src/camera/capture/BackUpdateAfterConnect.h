// The update of a newly connected back before its first shot: the firmware phase (module
// images, the back values fix, the back's clock) and the calibration phase, each once per
// connection (the camera's update flags), then the user's capture preferences.
#pragma once

#include <cstdint>
#include <string>

class CCamera;
class CDateTime;
class CProgress;

// 0, or -1 when the calibration data of an older back could not be taken over.
std::int16_t UpdateBackAfterConnect(CCamera& camera, CProgress* progress);
// Sets the back's clock from the computer's when they differ by more than 300 seconds.
void SyncBackClock(CCamera& camera);
// The back's date and time; the computer's when there is no back or the read fails.
CDateTime GetBackDateTime(CCamera& camera);
void SetBackDateTime(CCamera& camera, const CDateTime& dateTime);
// The seconds between two dates and times (calendar arithmetic, no time zone); negative when
// `later` is earlier. A field out of range counts as a large difference.
std::int64_t BackClockDifference(const CDateTime& earlier, const CDateTime& later);
// The capture state poll's step on a ready back: prepares the calibrations while they are not
// prepared for this back (state flag 0x10); once they are, finishes the phase once per
// connection (update flag 0x40), on a type-7 back with firmware above 132 only when a pending
// picture transfer could be restarted from its beginning.
void PrepareCalibrationPhase(CCamera& camera);
// Types 1 and 2: takes the back's two stored calibration records (memory slot 0 into the
// calibration file, slot 1 into the black file of the back's serial) over into the files
// whose 32-byte header (type, date) differs from the record. Reads each in blocks (32 bytes,
// then 32 KiB, 500 ms apart) with the bar from 0.7 to 1.0; `began` tells whether this call
// began the progress. 0, -6 on a cancel, -1 when a record could not be read or written.
int TakeOverLegacyCalibrationRecords(CCamera& camera, CProgress* progress, bool& began);

// The camera delay of a body from the preferences' table of 25 delays indexed by body code
// - 99 (body 255: entry 0; codes outside 99..123: 150); -1 in the table: `fallback`.
std::int16_t SelectCameraDelay(const std::int16_t* table, std::int32_t body, std::int16_t fallback);

// Applies the "BackValuesFix" file of the program's Firmware folder to a type 3 or 4 back
// once per back serial and file content; the applied digests are kept in `ledgerPath`. The
// answer text of the fix (empty when nothing was done).
std::string ApplyBackValuesFixOnce(CCamera& camera, const std::string& ledgerPath);
// The ledger of applied fixes in the per-user data folder.
std::string GetBackValuesFixLedgerPath();
