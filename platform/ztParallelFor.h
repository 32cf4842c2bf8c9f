#pragma once

#include <functional>

// The number of workers a parallel loop may use: as set, or else OMP_NUM_THREADS when it holds a
// positive number (the variable OpenBLAS reads too), or else the processors this process may run on.
// One setting governs every parallel loop of the program.
int ZtParallelWorkers();

// Sets the number of workers of the loops that start from now on; 0 or less returns to the
// default.
void ZtSetParallelWorkers(int workers);

// Runs body(first, last, worker) over [0, count) in chunks of grain indices, handed out in turns to
// the calling thread (worker 0) and the pool's threads (workers 1 to ZtParallelWorkers() - 1), or
// as one call on the calling thread when parallel is false, when there is one worker, inside
// another parallel loop, or while another thread's loop holds the pool. The pool's idle threads
// sleep instead of spinning, and the call returns as soon as every chunk is done, without waiting
// for threads that had not started: on a busy machine neither holds up the serial work between
// loops. The body must not throw.
void ZtParallelFor(int count, int grain, bool parallel, const std::function<void(int, int, int)>& body);
