// What the camera back command layer (CCameraHW) asks of the camera object that owns it: the
// owner hooks, the ISO, the back name text, the host's date, the camera body code and the camera's folder. The
// camera object implements it; the defaults answer as a camera without a black box does.
#pragma once

#include <cstdint>
#include <string>

#include "core/FileSpec.h"

class CK40_Date;

class ICameraHWOwner {
public:
    virtual ~ICameraHWOwner() = default;

    // Hooks, in the camera's order.
    virtual void OnBackReset() {}
    // `version` is null or a byte the owner may fill with the black box version.
    virtual bool IsBlackBoxActive(std::uint8_t* version) {
        (void)version;
        return false;
    }
    virtual bool BlackBoxExposure(std::int32_t share1, std::int32_t share2, std::int32_t share3,
                                  std::int32_t share4, std::int32_t time, std::int32_t value1,
                                  std::int32_t value2) {
        (void)share1, (void)share2, (void)share3, (void)share4, (void)time, (void)value1, (void)value2;
        return false;
    }
    virtual bool BlackBoxDone() { return false; }

    // The camera's ISO from its channel gains; setting it sets the gains, applying it also
    // writes the capture settings to the back.
    virtual float GetISO() { return 0.0f; }
    virtual void SetISO(float iso) { (void)iso; }
    virtual void ApplyISO(float iso) { (void)iso; }
    virtual std::string GetBackNameText() { return {}; }
    // (year, month, day, hour, minute, second) of the host clock.
    virtual void GetDateTime(CK40_Date& date) { (void)date; }
    virtual std::int32_t GetBodyCode() { return 99; }
    // The camera's body code field, and the body code of the camera preferences.
    virtual void SetBodyCode(std::int32_t code) { (void)code; }
    virtual void SetPreferredBodyCode(std::int32_t code) { (void)code; }
    // The camera's exposure fields: aperture and shutter time as 16.16 rationals, and the
    // exposure value field. Storing a field sends nothing to the back.
    virtual std::uint32_t GetAperture() { return 0; }
    virtual void StoreAperture(std::uint32_t rational) { (void)rational; }
    virtual std::uint32_t GetShutterTime() { return 0; }
    virtual void SetShutterTime(std::uint32_t rational) { (void)rational; }
    virtual std::uint32_t GetExposureValue() { return 0; }
    virtual void SetExposureValue(std::uint32_t value) { (void)value; }
    // The camera's camera delay field (nothing is sent to the back).
    virtual void StoreCameraDelay(std::uint32_t ms) { (void)ms; }
    // The camera preference that the host's exposure settings win over the body's.
    virtual bool HostSettingsWin() { return false; }
    // The camera's folder (calibration files, "BadSectors.txt"); empty when it has none.
    virtual CFileSpec GetCameraFolder() { return {}; }
    // The camera's busy mark, raised around long transfers of the card; and whether the
    // camera refuses to be marked busy now (bit 15 of its state word).
    virtual void SetCameraBusy(bool busy) { (void)busy; }
    virtual bool IsCameraBusyLocked() { return false; }
    // A turn of a wait of this layer (its ticks while the back is busy or a pause runs): the
    // owner may serve its windows now, so that a wait of the back leaves the user interface
    // answering. Nothing in the base.
    virtual void ServeWindows() {}
};
