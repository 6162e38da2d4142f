// What the image settings and the preferences ask of the film frame tables: whether a frame
// exists, the frame a setting falls back to, the widest frame's aspect and the tables' own file.
// The film folder's current frame manager is this link; it installs itself when it is made the
// current one. Without one, every frame counts as available and no frame file is written.
#pragma once

#include <cstdint>

class CStream;

class IFrameTableLink {
public:
    virtual ~IFrameTableLink() = default;
    virtual bool IsFrameAvailable(std::int32_t id) const = 0;
    virtual std::int32_t GetDefaultFrameID() const = 0;
    virtual float GetLargestAspectRatio() = 0;
    virtual void WriteToStream(CStream* stream) = 0;
};

// The installed frame tables (not owned), or null.
IFrameTableLink* GetFrameTableLink();
void SetFrameTableLink(IFrameTableLink* link);
