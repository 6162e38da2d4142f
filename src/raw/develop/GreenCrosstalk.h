// Vertical green crosstalk of a one-shot mosaic: the greens of the blue rows pick up a
// fraction of the red samples above and below them. The estimate measures that fraction in
// flat, strongly coloured spots of the shot; the correction subtracts it before demosaicing.
#pragma once

struct DemosaicJob;

// The fraction (0 to 0.05; a measured value above 0.05 gives 0.03) read from the job's
// source inside its region; changes nothing.
double EstimateGreenCrosstalk(const DemosaicJob& job);
// Subtracts fraction x (red above + red below) from every green of the odd rows inside the
// region less one pixel; clipped greens (65535) stay, results are limited to 0..65534.
void CorrectGreenCrosstalk(const DemosaicJob& job, double fraction);
