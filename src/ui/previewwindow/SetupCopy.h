// The setup copy helpers live with the records now (pipeline/SetupCopy.h), where the setup
// sheet reaches them too; this name stays for the preview window's code.
#pragma once

#include "pipeline/SetupCopy.h"
