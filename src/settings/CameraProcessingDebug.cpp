#include "settings/CameraProcessingDebug.h"

CCameraProcessingDebugSettings& GetCameraProcessingDebugSettings() {
    static CCameraProcessingDebugSettings settings;
    return settings;
}
