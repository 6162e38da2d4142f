// The two bilinear demosaics of the quick roads: DemosaicBilinearFrame fills a capture
// frame's RGB buffer without white balance; DemosaicBilinearBalanced is mode 0 of
// RunDemosaicJob, with the job's gains and output orientation. Both return false when the
// progress sink reported a cancel (the rows after the poll are left unwritten).
#pragma once

class CTaskQueues;
struct DemosaicJob;

// Over a job built from a capture frame and not cropped: every pixel of the frame, margins
// included, at (r x width + c) x 3; a black one-pixel frame around the output.
bool DemosaicBilinearFrame(const DemosaicJob& job, CTaskQueues* progress);
bool DemosaicBilinearBalanced(const DemosaicJob& job, CTaskQueues* progress);
