// Generated scenes with a known full-colour truth for measuring demosaic quality: fine colour
// edges, zone-plate rings, a colour chart, text, gentle gradients and a mixed scene under two
// levels of sensor noise. Samples are linear, 16-bit, three to a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QualityScene {
    std::string name;
    int width = 0, height = 0;
    std::vector<std::uint16_t> truth;  // width x height RGB pixels
    std::vector<std::uint16_t> mosaic; // the truth sampled as RGGB, noise added where the scene has it
    // The read noise's standard deviation in samples: the noise level a development of this
    // shot is handed (what the dark rows of a real shot measure); 0 without noise.
    int readNoise = 0;
};

// The names of the scenes, in the order of the table.
const std::vector<std::string>& QualitySceneNames();
// The scene of that name at width x height (both even).
QualityScene MakeQualityScene(const std::string& name, int width, int height);
