// The guided lens calibration capture of the 3884 x 2592 back: what is built so far.
#pragma once

// The nominal f-number x 10 of an aperture code in half-stop steps.
int ApertureCodeToTenths(int code);
