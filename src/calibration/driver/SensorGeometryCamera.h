// The sensor geometry of the camera's connected back.
#pragma once

#include "raw/corrections/SensorGeometry.h"

class CCamera;

// Builds the geometry from the connected camera (type 2 when it has no back).
void BuildSensorGeometry(SensorGeometry* geometry, const CCamera& camera);
