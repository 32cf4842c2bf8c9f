/*
 * Small value types for 2, 3 and 4 components, with helpers for tolerance tests, finding a
 * dominant axis and printing. The binary plus and minus operators forward to the static Add and
 * Subtract, and the compound forms build on those operators, so a change to the component
 * arithmetic reaches them all. Nothing here allocates, keeps shared state or checks an index.
 */
#pragma once

#include <cmath>
#include <ostream>

// Fixed-size vectors of the geometry code: plain records copied by value. Only the double instances
// carry meaning for the rest of the system; the integer 2-vector serves as a pixel point.

template <typename T>
struct CztVect2 {
    // The initialisers make a default-constructed vector zero rather than indeterminate.
    T x{};
    T y{};

    // Any index other than 0 yields y; the caller keeps i within 0 and 1.
    T& operator[](int i) { return i == 0 ? x : y; }
    const T& operator[](int i) const { return i == 0 ? x : y; }

    static CztVect2 Add(const CztVect2& a, const CztVect2& b) { return {a.x + b.x, a.y + b.y}; }
    static CztVect2 Subtract(const CztVect2& a, const CztVect2& b) { return {a.x - b.x, a.y - b.y}; }
    static T Dot(const CztVect2& a, const CztVect2& b) { return a.x * b.x + a.y * b.y; }
    // The root is converted back to T, so an integer instance truncates: (1, 1) has length 1.
    static T Length(const CztVect2& v) { return std::sqrt(Dot(v, v)); }

    friend CztVect2 operator+(const CztVect2& a, const CztVect2& b) { return Add(a, b); }
    friend CztVect2 operator-(const CztVect2& a, const CztVect2& b) { return Subtract(a, b); }
    friend CztVect2 operator-(const CztVect2& a) { return {-a.x, -a.y}; }
    friend CztVect2 operator*(T s, const CztVect2& a) { return {s * a.x, s * a.y}; }
    friend CztVect2 operator*(const CztVect2& a, T s) { return {s * a.x, s * a.y}; }
    // The sum is complete before it is assigned, so v += v doubles v correctly.
    CztVect2& operator+=(const CztVect2& a) { return *this = *this + a; }
    CztVect2& operator-=(const CztVect2& a) { return *this = *this - a; }
    // Exact comparison without tolerance: for doubles 0.0 equals -0.0, and a NaN component makes a
    // vector unequal even to itself.
    friend bool operator==(const CztVect2&, const CztVect2&) = default;
};

template <typename T>
struct CztVect3 {
    T x{};
    T y{};
    T z{};

    // Indices other than 0 and 1 fall through to z, without a range check.
    T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    static CztVect3 Add(const CztVect3& a, const CztVect3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    static CztVect3 Subtract(const CztVect3& a, const CztVect3& b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z};
    }
    // Right-handed: (1,0,0) x (0,1,0) gives (0,0,1). Swapping the arguments negates the result.
    static CztVect3 Cross(const CztVect3& a, const CztVect3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static T Dot(const CztVect3& a, const CztVect3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static T Length(const CztVect3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
    // Scales v to unit length. No zero test: callers pass non-zero vectors.
    static void Normalize(CztVect3& v) {
        // One division and three multiplications; (0, 3, 4) has length 5, is scaled by 0.2 and
        // becomes (0, 0.6, 0.8). A zero double vector would come out as NaN, hence the
        // precondition.
        const T inv = T(1) / Length(v);
        v.x *= inv;
        v.y *= inv;
        v.z *= inv;
    }

    friend CztVect3 operator+(const CztVect3& a, const CztVect3& b) { return Add(a, b); }
    friend CztVect3 operator-(const CztVect3& a, const CztVect3& b) { return Subtract(a, b); }
    friend CztVect3 operator-(const CztVect3& a) { return {-a.x, -a.y, -a.z}; }
    friend CztVect3 operator*(T s, const CztVect3& a) { return {s * a.x, s * a.y, s * a.z}; }
    friend CztVect3 operator*(const CztVect3& a, T s) { return {s * a.x, s * a.y, s * a.z}; }
    CztVect3& operator+=(const CztVect3& a) { return *this = *this + a; }
    CztVect3& operator-=(const CztVect3& a) { return *this = *this - a; }
    friend bool operator==(const CztVect3&, const CztVect3&) = default;
};

// Treats w like the other three components: it is added, negated and scaled with them, and no
// division by w takes place.
template <typename T>
struct CztVect4 {
    T x{};
    T y{};
    T z{};
    T w{};

    // Every index other than 0, 1 and 2 yields w.
    T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    static CztVect4 Add(const CztVect4& a, const CztVect4& b) {
        return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    }
    static CztVect4 Subtract(const CztVect4& a, const CztVect4& b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    }
    // The w product is included, so two points stored with w = 1 get an extra 1 in the result.
    static T Dot(const CztVect4& a, const CztVect4& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }

    friend CztVect4 operator+(const CztVect4& a, const CztVect4& b) { return Add(a, b); }
    friend CztVect4 operator-(const CztVect4& a, const CztVect4& b) { return Subtract(a, b); }
    friend CztVect4 operator-(const CztVect4& a) { return {-a.x, -a.y, -a.z, -a.w}; }
    friend CztVect4 operator*(T s, const CztVect4& a) { return {s * a.x, s * a.y, s * a.z, s * a.w}; }
    friend CztVect4 operator*(const CztVect4& a, T s) { return {s * a.x, s * a.y, s * a.z, s * a.w}; }
    CztVect4& operator+=(const CztVect4& a) { return *this = *this + a; }
    CztVect4& operator-=(const CztVect4& a) { return *this = *this - a; }
    friend bool operator==(const CztVect4&, const CztVect4&) = default;
};

// True when |x| <= tolerance; geometry code treats magnitudes at or below 1e-10 as zero.
inline bool IsAbsAtMost(double x, double tolerance) { return std::fabs(x) <= tolerance; }

// The index (0, 1 or 2) of the component of largest magnitude; ties go to z before y, y before x.
inline int ZtLargestAbsComponent(const CztVect3<double>& v) {
    // The strict comparisons settle the ties: (3, -3, 1) fails this test and goes on to compare z
    // with y, giving 1, while (2, 1, 2) passes it but returns 2. The zero vector gives 2 as well,
    // so the result is a valid index even then.
    if (std::fabs(v.y) < std::fabs(v.x)) {
        return std::fabs(v.z) < std::fabs(v.x) ? 0 : 2;
    }
    return std::fabs(v.z) < std::fabs(v.y) ? 1 : 2;
}

// Components separated by one blank, in the stream's current number format, without a line end.
inline std::ostream& ZtPrintVect2(std::ostream& stream, const CztVect2<double>& v) {
    // Returns the stream so that the caller can chain the separator or line end it wants.
    return stream << v.x << ' ' << v.y;
}
inline std::ostream& ZtPrintVect3(std::ostream& stream, const CztVect3<double>& v) {
    return stream << v.x << ' ' << v.y << ' ' << v.z;
}
