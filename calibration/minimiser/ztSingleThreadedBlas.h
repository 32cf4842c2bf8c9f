#pragma once

extern "C" int openblas_get_num_threads(void);
extern "C" void openblas_set_num_threads(int threads);

// Holds OpenBLAS to one thread while it lives. Threaded BLAS sums in an order that depends on the
// thread count, and inside the factorisation that changes the path of a whole minimisation: a
// calibration must come out the same on every machine. Loops of our own that run BLAS on several
// threads hold it too, so that the threads do not multiply.
class CztSingleThreadedBlas {
public:
    CztSingleThreadedBlas() : m_nThreads(openblas_get_num_threads()) { openblas_set_num_threads(1); }
    ~CztSingleThreadedBlas() { openblas_set_num_threads(m_nThreads); }
    CztSingleThreadedBlas(const CztSingleThreadedBlas&) = delete;
    CztSingleThreadedBlas& operator=(const CztSingleThreadedBlas&) = delete;

private:
    int m_nThreads;
};
