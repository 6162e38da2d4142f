// Whether the themed look of the system is in use, so that owner-drawn buttons and tool
// windows draw themed or classic. The answer is worked out once and kept for the process.
#pragma once

struct CSystemVersionInfo;

// True when the system is of the NT family with a major version of at least 5 and a minor
// version of at least 1, each tested on its own (so 6.0 is not themed, 6.1 is), and the
// user's appearance scheme is not "Windows Standard" (IsCustomAppearanceScheme). Worked out on the first call, the same answer afterwards.
// Called on the user-interface thread only.
bool IsXPStyleActive();

// The rule itself: `versionRead` false (the version could not be read) or a version
// outside the themed family gives false without asking `customScheme`.
bool ComputeXPStyleActive(bool versionRead, const CSystemVersionInfo& version, bool (*customScheme)());

// For tests: the version source and scheme probe the first call uses (null: the system's),
// and forgetting the remembered answer.
void SetVisualStyleSources(bool (*readVersion)(CSystemVersionInfo&), bool (*customScheme)());
void ResetVisualStyleProbe();
