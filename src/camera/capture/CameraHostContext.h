// What the creator of a camera object hands it as its host context: the form of the picture
// that the camera's raw readout writes live video frames into, the fetch list that runs the
// capture fetcher's task, and the folder fetched captures go to. The camera does not own it;
// without one (null) the readout writes the display's 32-bit form and nothing is fetched.
#pragma once

#include "core/FileSpec.h"
#include "pipeline/LiveVideoOutputPicture.h"

class ICaptureFetcherOwner;

class ICameraHostContext {
public:
    virtual ~ICameraHostContext() = default;
    virtual LiveVideoOutputPicture GetOutputPicture() const { return LiveVideoOutputPicture(); }
    // The fetch list the capture fetchers of the camera work for; none: no fetcher is made.
    virtual ICaptureFetcherOwner* GetFetchList() { return nullptr; }
    // The folder the fetched captures are written to.
    virtual CFileSpec GetCaptureFolder() const { return CFileSpec(); }
};
