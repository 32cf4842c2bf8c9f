#pragma once

#include "numerics/mth/mthMatrix.h"

#include <cstddef>
#include <cstdlib>

// Pieces shared by the mth sources; not for callers of the library.

// The nil-matrix line of the whole library, named after the reporting routine (the nil-vector one,
// mthReportVectNil, is in mthMatrix.h).
void mthReportMatNil(const char* routine);

// A heap block from malloc, freed on scope exit unless released. The library reports allocation
// failures itself, so it never lets an allocation throw.
template <typename T>
class mthScratch {
public:
    explicit mthScratch(std::size_t count) : m_p(static_cast<T*>(std::malloc(count * sizeof(T)))) {}
    mthScratch(const mthScratch&) = delete;
    mthScratch& operator=(const mthScratch&) = delete;
    ~mthScratch() { std::free(m_p); }

    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T* release() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p;
};
