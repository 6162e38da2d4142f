// The simulated devices of a whole program run: a film scanner ("Sindral 530", /dev/sg2 at
// 0:0:2:0) whose film is a picture, and a type-3 camera back (/dev/sg0 at 2:0:3:0) whose
// sensor delivers a Bayer mosaic of the same picture, each behind a node of the fake node
// layer and listed in a fake sysfs tree, so that the program's own device search finds them
// through the SCSI generic transport. Install puts the node layer and the sysfs root in place
// for the object's lifetime.
#pragma once

#include <memory>
#include <string>

#include "testing/FakeSysfs.h"
#include "testing/FilmPicture.h"
#include "testing/SimulatedNodes.h"

class CSimulatedCameraBack;
class CSimulatedCameraBus;
class CSimulatedFilmScanner;

class CSimulatedHardware {
public:
    struct SChoice {
        bool scanner = true;
        bool back = true;
        // The scanner is a feeder model with a frame feeder fitted.
        bool feeder = false;
        // The back's card holds shots (kCardShots of the picture, with their previews).
        bool card = false;
        // The back is a type-5 back whose card holds kCardShots TIFF shot files of the picture,
        // each with its thumbnail, and a text file.
        bool cardFiles = false;
        // The back sits on a Q-series body (body code 128), whose backs take firmware packages:
        // its relay page carries the body's bus, a camera in normal mode that answers every
        // message of a package run.
        bool qSeriesBody = false;
        // The scanner's dark level on the 14-bit scale; 0: a sound scanner's.
        std::uint16_t scannerDark = 0;
        // The focus calibration target lies in the feeder scanner's light path: its scans show
        // the target through the optics of the model's own calibration points.
        bool focusTarget = false;
    };
    // "1", "all" or empty: both; "scanner" or "camera": only that one; "feeder": only the
    // scanner, a feeder model with its frame feeder ("focustarget": with the focus calibration
    // target in its light path); "card": only the back, with shots on its
    // card; "card5": only a type-5 back with shot files on its card; "qcamera": only the back,
    // on a Q-series body; "darklow" or "darkhigh": only the scanner, its dark levels below or
    // above what its dark calibration accepts; anything else: none (false).
    static bool ParseChoice(const std::string& text, SChoice& choice);

    CSimulatedHardware(const CFilmPicture& picture, SChoice choice);
    ~CSimulatedHardware();
    CSimulatedHardware(const CSimulatedHardware&) = delete;
    CSimulatedHardware& operator=(const CSimulatedHardware&) = delete;

    void Install();

    // Where a picture lies on the scanner's frame: it fits the frame, centred, with its aspect
    // kept (one scale for both directions). Made once for a picture: a scan asks for each sample.
    struct SFilmPlacement {
        double scale = 1.0;
        double left = 0.0;
        double top = 0.0;
    };
    static SFilmPlacement PlaceFilm(const CFilmPicture& picture);
    // The film transmission (0..16383) of colour c at a sensor pixel and film line (base
    // resolution pitches): the picture where PlaceFilm puts it; around it the clear film base.
    static std::uint16_t FilmTransmission(const CFilmPicture& picture, const SFilmPlacement& place,
                                          std::uint32_t pixel, std::uint32_t line, int colour);
    // The back's shot: 4134 x 4128 big-endian 16-bit samples, black (1000) outside the active
    // area (left 37, top 28, 4080 x 4080), inside it the picture lit by a 5000 K lamp through an
    // RGGB filter whose red sites are the sensor's even rows and columns, exposed so that the
    // lamp's red through the picture's white gives 44000 counts above black, and read out with
    // the charge transfer loss of a real sensor (90 x 2^-24 of a pixel's charge a row, taken
    // along by the row read next).
    static std::vector<std::uint8_t> ShotMosaic(const CFilmPicture& picture);
    // The colour table of the back's sensor family (its sensor type 4) as the program reads it
    // from its program folder: the sensor sees linear sRGB light, so its camera matrices take
    // balanced camera RGB to XYZ D50 (the sRGB matrix with its columns scaled so that a
    // balanced neutral is the D50 white) at either reference temperature, and its flash vector
    // undoes the scaling, so that unbalanced camera RGB is linear sRGB again; the chroma grid
    // is left to the reader's identity. False when the file cannot be written.
    static bool WriteSensorColorTable(const std::string& path);

    // The card's shots: file ids kFirstCardShot on, named "SHOT0001" on.
    static constexpr int kCardShots = 3;
    static constexpr std::uint32_t kFirstCardShot = 21;

    std::shared_ptr<CSimulatedFilmScanner> Scanner() const { return m_scanner; }
    std::shared_ptr<CSimulatedCameraBack> Back() const { return m_back; }

private:
    // The card: its disk, its FAT page and FAT, and per shot its small record with a preview
    // of the picture and its image data (the shot mosaic).
    void PutShotsOnCard();
    // The type-5 back and its card of files (SChoice::cardFiles).
    void MakeCardFileBack();

    CFilmPicture m_picture;
    CFakeSysfs m_sysfs;
    CSimulatedNodes m_nodes;
    std::shared_ptr<CSimulatedFilmScanner> m_scanner;
    std::shared_ptr<CSimulatedCameraBack> m_back;
    std::shared_ptr<CSimulatedCameraBus> m_bus;
    bool m_installed = false;
};
