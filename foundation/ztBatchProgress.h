#pragma once

#include "foundation/ztString.h"

#include <string_view>

// The progress file of the local batch program. Three lines: the overall percentage (informative), the
// progress within the current stage (0 to 1) and the stage number; stage kZtBatchFinished with
// progress 1 means the result has been written.
inline constexpr int kZtBatchStageCount = 5;
inline constexpr int kZtBatchFinished = 99;

// Replaces the file as a whole, so that a reader never sees half a file. False when it cannot be
// written; the progress is clamped to [0, 1]. Notes (whole lines) follow the three lines: readers of
// the progress look at the first three only.
bool ZtWriteBatchProgress(const CztString& path, int stage, double progress, std::string_view notes = {});

// The stage and progress of a file's text; false (stage 0, progress 0) when the text does not hold
// at least three lines with a finite progress in [0, 1] and a stage number in line 3.
bool ZtParseBatchProgress(std::string_view text, int& stage, double& progress);
// The same from a file; a missing or unreadable file is false.
bool ZtReadBatchProgress(const CztString& path, int& stage, double& progress);
