// The service folder's windows and dialogs as the preview window opens them (the links of
// ui/frame/PreviewServiceLinks.h).
#pragma once

// Installs them process-wide (once).
void InstallPreviewServiceLinks();
