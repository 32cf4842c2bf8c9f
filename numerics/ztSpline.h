#pragma once

#include "numerics/geometry/ztVect.h"
#include "numerics/ztQuaternion.h"

#include <cmath>
#include <limits>
#include <map>
#include <type_traits>
#include <vector>

// Differences of values that form a vector space: b - a. Numbers are combined in double precision;
// integer splines round the result to the nearest integer once, at the end.
template <typename T>
struct CztSplineLinearDelta {
    using Delta = T;

    static Delta Difference(const T& a, const T& b) { return b - a; }
    static T Identity() { return T{}; }

    // base + sum of coefficient * delta.
    template <typename... Terms>
    static T Advance(const T& base, const Terms&... terms) {
        if constexpr (std::is_arithmetic_v<T>) {
            double sum = static_cast<double>(base);
            ((sum += terms.first * static_cast<double>(terms.second)), ...);
            return FromDouble(sum);
        } else {
            T sum = base;
            ((sum += terms.first * terms.second), ...);
            return sum;
        }
    }
    // The Hermite segment: base + h * chord + the two tangent terms.
    template <typename Term>
    static T Segment(const T& base, const Term& chord, const Term& out, const Term& in) {
        return Advance(base, chord, out, in);
    }
    template <typename... Terms>
    static Delta Combine(const Terms&... terms) {
        return Advance(Delta{}, terms...);
    }

private:
    static T FromDouble(double v) {
        if constexpr (std::is_integral_v<T>) {
            return static_cast<T>(std::lround(v));
        } else {
            return static_cast<T>(v);
        }
    }
};

// Differences of rotations: the rotation vector of b (x) a*, so that a difference applied to a gives b.
struct CztSplineQuaternionDelta {
    using Delta = CztVect3<double>;

    static Delta Difference(const CztQuaternion& a, const CztQuaternion& b) {
        const CztQuaternion aConjugate{-a.x, -a.y, -a.z, a.w};
        return ZtQuaternionToRotationVector(CztQuaternion::Multiply(b, aConjugate));
    }
    static CztQuaternion Identity() { return {0.0, 0.0, 0.0, 1.0}; }

    // The rotation of the summed rotation vector, applied after base.
    template <typename... Terms>
    static CztQuaternion Advance(const CztQuaternion& base, const Terms&... terms) {
        return CztQuaternion::Multiply(ZtQuaternionFromRotationVector(Combine(terms...)), base);
    }
    template <typename Term>
    static CztQuaternion Segment(const CztQuaternion& base, const Term& chord, const Term& out,
                                 const Term& in) {
        return Advance(Advance(base, chord), out, in);
    }
    template <typename... Terms>
    static Delta Combine(const Terms&... terms) {
        Delta sum;
        ((sum += terms.first * terms.second), ...);
        return sum;
    }
};

// Time-keyed curve: cubic Hermite segments between neighbouring keys whose tangents follow
// Kochanek-Bartels tension, continuity and bias. Times only need to be ordered.
template <typename Value, typename Delta, typename DeltaPolicy>
class CztSpline {
public:
    struct Key {
        double tension = 0.0;
        double continuity = 0.0;
        double bias = 0.0;
        Value value{};
        int inFixed = 0;  // the incoming tangent is the caller's and never recomputed
        int outFixed = 0; // the same for the outgoing tangent
        Delta inTangent{};
        Delta outTangent{};
    };

    // The answer of the key-time queries when there is no such key: the largest finite double.
    static constexpr double kNone = std::numeric_limits<double>::max();

    CztSpline() = default;
    virtual ~CztSpline() = default;

    // The last key strictly before t.
    virtual double PreviousKeyTime(double t) const {
        auto it = m_keys.lower_bound(t);
        return it == m_keys.begin() ? kNone : std::prev(it)->first;
    }
    // The first key strictly after t.
    virtual double NextKeyTime(double t) const {
        auto it = m_keys.upper_bound(t);
        return it == m_keys.end() ? kNone : it->first;
    }
    virtual double FirstKeyTime() const { return m_keys.empty() ? kNone : m_keys.begin()->first; }
    virtual double LastKeyTime() const { return m_keys.empty() ? kNone : m_keys.rbegin()->first; }

    // Stores a copy of the key at t, replacing any key there, and brings the tangents around it up to
    // date when autoTangents is set.
    void SetKey(double t, const Key& key) {
        m_keys[t] = key;
        if (autoTangents) {
            UpdateTangentsAtKey(true, t);
        }
    }

    bool GetKey(double t, Key& key) const {
        auto it = m_keys.find(t);
        if (it == m_keys.end()) {
            return false;
        }
        key = it->second;
        return true;
    }

    Value Evaluate(double t) const {
        auto at = m_keys.find(t);
        if (at != m_keys.end()) {
            return at->second.value;
        }
        auto next = m_keys.upper_bound(t);
        const bool hasNext = next != m_keys.end();
        const bool hasPrevious = next != m_keys.begin();
        if (hasPrevious && hasNext) {
            const auto& [t0, k0] = *std::prev(next);
            const auto& [t1, k1] = *next;
            const double s = (t - t0) / (t1 - t0);
            const double h = s * s * (3.0 - 2.0 * s);
            const Delta chord = DeltaPolicy::Difference(k0.value, k1.value);
            return DeltaPolicy::Segment(k0.value, Term(h, chord),
                                        Term((t - t0) * (s - 1.0) * (s - 1.0), k0.outTangent),
                                        Term((t - t1) * s * s, k1.inTangent));
        }
        if (hasPrevious) {
            const auto& [t0, k0] = *std::prev(next);
            return DeltaPolicy::Advance(k0.value, Term(t - t0, k0.outTangent));
        }
        if (hasNext) {
            return DeltaPolicy::Advance(next->second.value, Term(t - next->first, next->second.inTangent));
        }
        return DeltaPolicy::Identity();
    }

    // Recomputes the tangents of the keys within two positions of t; keyAtTime says whether a key at t
    // itself belongs to the neighbourhood. Fixed tangents and the flags are never changed.
    void UpdateTangentsAtKey(bool keyAtTime, double t) {
        std::vector<typename Map::iterator> window;
        auto first = m_keys.lower_bound(t); // first key at or after t
        auto before = first;
        for (int n = 0; n < 2 && before != m_keys.begin(); ++n) {
            --before;
        }
        for (auto it = before; it != first; ++it) {
            window.push_back(it);
        }
        auto after = first;
        if (after != m_keys.end() && after->first == t) {
            if (keyAtTime) {
                window.push_back(after);
            }
            ++after;
        }
        for (int n = 0; n < 2 && after != m_keys.end(); ++n, ++after) {
            window.push_back(after);
        }

        const std::size_t count = window.size();
        if (count == 0) {
            return;
        }
        if (count == 1) {
            Key& k = window[0]->second;
            ZeroIn(k);
            ZeroOut(k);
            return;
        }
        if (count == 2) {
            Key& a = window[0]->second;
            Key& b = window[1]->second;
            const double ta = window[0]->first, tb = window[1]->first;
            if (a.outFixed) {
                if (!b.inFixed) {
                    EndRuleLast(a, ta, b, tb);
                }
            } else if (!b.inFixed) {
                a.outTangent = b.inTangent = Chord(a, ta, b, tb);
            } else {
                EndRuleFirst(a, ta, b, tb);
            }
            ZeroIn(a);
            ZeroOut(b);
            return;
        }
        for (std::size_t i = 1; i + 1 < count; ++i) {
            const double tp = window[i - 1]->first, ti = window[i]->first, tn = window[i + 1]->first;
            const Key& p = window[i - 1]->second;
            Key& k = window[i]->second;
            const Key& n = window[i + 1]->second;
            const double dIn = ti - tp, dOut = tn - ti;
            const Delta sIn =
                DeltaPolicy::Combine(Term(1.0 / dIn, DeltaPolicy::Difference(p.value, k.value)));
            const Delta sOut =
                DeltaPolicy::Combine(Term(1.0 / dOut, DeltaPolicy::Difference(k.value, n.value)));
            const double f = (1.0 - k.tension) / (dIn + dOut);
            const double plusBias = 1.0 + k.bias, minusBias = 1.0 - k.bias;
            const double plusCont = 1.0 + k.continuity, minusCont = 1.0 - k.continuity;
            if (!k.inFixed) {
                k.inTangent = DeltaPolicy::Combine(Term(f * plusBias * plusCont * dOut, sIn),
                                                   Term(f * minusBias * minusCont * dIn, sOut));
            }
            if (!k.outFixed) {
                k.outTangent = DeltaPolicy::Combine(Term(f * plusBias * minusCont * dOut, sIn),
                                                    Term(f * minusBias * plusCont * dIn, sOut));
            }
        }
        Key& k0 = window[0]->second;
        if (window[0]->first == FirstKeyTime()) {
            if (!k0.outFixed) {
                EndRuleFirst(k0, window[0]->first, window[1]->second, window[1]->first);
            }
            ZeroIn(k0);
        }
        Key& kn = window[count - 1]->second;
        if (window[count - 1]->first == LastKeyTime()) {
            if (!kn.inFixed) {
                EndRuleLast(window[count - 2]->second, window[count - 2]->first, kn,
                            window[count - 1]->first);
            }
            ZeroOut(kn);
        }
    }

    // When set, every SetKey recomputes the tangents around the new key.
    bool autoTangents = true;

protected:
    using Map = std::map<double, Key>;
    Map m_keys;

private:
    static std::pair<double, Delta> Term(double coefficient, const Delta& delta) {
        return {coefficient, delta};
    }

    static Delta Chord(const Key& a, double ta, const Key& b, double tb) {
        return DeltaPolicy::Combine(Term(1.0 / (tb - ta), DeltaPolicy::Difference(a.value, b.value)));
    }
    // The natural end: no second derivative at the end key.
    static void EndRuleLast(const Key& a, double ta, Key& b, double tb) {
        b.inTangent = DeltaPolicy::Combine(Term(1.5, Chord(a, ta, b, tb)), Term(-0.5, a.outTangent));
    }
    static void EndRuleFirst(Key& a, double ta, const Key& b, double tb) {
        a.outTangent = DeltaPolicy::Combine(Term(1.5, Chord(a, ta, b, tb)), Term(-0.5, b.inTangent));
    }
    static void ZeroIn(Key& k) {
        if (!k.inFixed) {
            k.inTangent = Delta{};
        }
    }
    static void ZeroOut(Key& k) {
        if (!k.outFixed) {
            k.outTangent = Delta{};
        }
    }
};

// A spline of numbers or vectors whose differences are b - a.
template <typename T>
class CztSplineLinear : public CztSpline<T, T, CztSplineLinearDelta<T>> {};
