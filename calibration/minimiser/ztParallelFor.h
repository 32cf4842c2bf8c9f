#pragma once

#include <functional>

// The number of workers a parallel loop may use: OpenMP's thread setting, so that one setting
// governs every parallel part of the calibration.
int ZtParallelWorkers();

// Runs body(first, last, worker) over [0, count) in chunks of grain indices, handed out in turns to
// the calling thread (worker 0) and the pool's threads (workers 1 to ZtParallelWorkers() - 1), or
// as one call on the calling thread when parallel is false, when there is one worker, or inside
// another parallel loop. The pool's idle threads sleep instead of spinning, and the call returns as
// soon as every chunk is done, without waiting for threads that had not started: on a busy machine
// neither holds up the serial work between loops. The body must not throw.
void ZtParallelFor(int count, int grain, bool parallel, const std::function<void(int, int, int)>& body);
