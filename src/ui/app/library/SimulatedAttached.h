// The simulated devices the simulated library attached at start-up (null before, or when
// none were attached), for the driver hook's answers about them.
#pragma once

class CSimulatedHardware;

CSimulatedHardware* GetAttachedSimulatedHardware();
