#pragma once

// Thread services for the worker pool: how many processors this process may run on, a lower
// scheduling priority for background work, and pinning a thread to one processor.

// Processors in this process's affinity mask (at least 1).
int ZtProcessorCount();

// Lowers the calling thread's priority below that of the GUI thread (a higher nice value of the
// thread alone). Returns false when the system refused.
bool ZtLowerCurrentThreadPriority();

// Pins the calling thread to the k-th processor this process may use (k counted modulo their
// number). Returns false when the system refused; the thread then keeps its affinity.
bool ZtPinCurrentThreadToProcessor(int k);
