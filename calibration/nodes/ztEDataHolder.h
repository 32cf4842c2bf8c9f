#pragma once

#include "calibration/nodes/ztECovariance.h"
#include "calibration/nodes/ztEMatrixRot3.h"
#include "calibration/nodes/ztEPrintable.h"
#include "numerics/geometry/ztVect.h"

#include <ostream>
#include <type_traits>

// How each value type of the node graph is exchanged with arrays of doubles and printed.
template <typename T>
struct CztEValueTraits;

template <>
struct CztEValueTraits<double> {
    static constexpr bool kArrayExchange = true;
    static int Dimension(double) { return 1; }
    static void Write(double v, double* out) { out[0] = v; }
    static double Read(const double* in) { return in[0]; }
    static void Print(std::ostream& out, double v) { out << v; }
};

template <>
struct CztEValueTraits<CztVect2<double>> {
    static constexpr bool kArrayExchange = true;
    static int Dimension(const CztVect2<double>&) { return 2; }
    static void Write(const CztVect2<double>& v, double* out) {
        out[0] = v.x;
        out[1] = v.y;
    }
    static CztVect2<double> Read(const double* in) { return {in[0], in[1]}; }
    static void Print(std::ostream& out, const CztVect2<double>& v) { ZtPrintVect2(out, v); }
};

template <>
struct CztEValueTraits<CztVect3<double>> {
    static constexpr bool kArrayExchange = true;
    static int Dimension(const CztVect3<double>&) { return 3; }
    static void Write(const CztVect3<double>& v, double* out) {
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
    }
    static CztVect3<double> Read(const double* in) { return {in[0], in[1], in[2]}; }
    static void Print(std::ostream& out, const CztVect3<double>& v) { ZtPrintVect3(out, v); }
};

// A rotation travels as its rotation vector, through the unit quaternion.
template <>
struct CztEValueTraits<CztEMatrixRot3> {
    static constexpr bool kArrayExchange = true;
    static int Dimension(const CztEMatrixRot3&) { return 3; }
    static void Write(const CztEMatrixRot3& v, double* out);
    static CztEMatrixRot3 Read(const double* in);
    // The nine elements row by row, separated by one blank.
    static void Print(std::ostream& out, const CztEMatrixRot3& v);
};

// A covariance pointer is not a parameter: it is never exchanged with arrays.
template <>
struct CztEValueTraits<CztECovariance*> {
    static constexpr bool kArrayExchange = false;
    // n times n; 0 without a covariance.
    static int Dimension(const CztECovariance* v) { return v != nullptr ? v->GetSize() * v->GetSize() : 0; }
    static void Print(std::ostream& out, const CztECovariance* v) { out << static_cast<const void*>(v); }
};

// A node value seen as a run of doubles: how the minimiser reads and writes parameters and residuals.
class CztEDataArrayInterface : public CztSelfPrintable {
public:
    virtual int GetDimension() const = 0;
    // Copies the value into array[offset], array[offset + 1], ...
    virtual void WriteToArray(double* array, int offset) const = 0;
    // Sets the value from array[offset], ... through SetValue.
    virtual void ReadFromArray(const double* array, int offset) = 0;
};

// Stores one value of type T, zero (or the identity rotation, or null) at construction.
template <typename T>
class CztEDataHolder : public CztEDataArrayInterface {
public:
    using Traits = CztEValueTraits<T>;

    const char* GetClassName() const override {
        if constexpr (std::is_same_v<T, CztVect3<double>>) {
            return "CztEDataHolder<CztPoint3D>";
        } else {
            return "CztEDataHolder<>";
        }
    }
    void SelfPrint(std::ostream& out, int indent) const override {
        ZtIndent(out, indent) << "Value: ";
        Traits::Print(out, m_value);
        out << std::endl;
    }

    int GetDimension() const override { return Traits::Dimension(m_value); }
    void WriteToArray(double* array, int offset) const override {
        if constexpr (Traits::kArrayExchange) {
            Traits::Write(m_value, array + offset);
        }
    }
    void ReadFromArray(const double* array, int offset) override {
        if constexpr (Traits::kArrayExchange) {
            SetValue(Traits::Read(array + offset));
        }
    }

    virtual T* GetValuePtr() { return &m_value; }
    virtual void SetValue(const T& value) { m_value = value; }
    const T& GetValue() const { return m_value; }

protected:
    T m_value{};
};

// The editing interface of a leaf: whether a minimisation may move it, and whether it is held fixed
// for the time being.
class CztEEditable : public CztSelfPrintable {
public:
    const char* GetClassName() const override { return "CztEEditable"; }
    void SelfPrint(std::ostream& out, int indent) const override;

    virtual bool IsLocked() const = 0;
    virtual bool IsEditable() const = 0;
    virtual void SetLocked(bool locked) = 0;
    virtual void SetEditable(bool editable) = 0;
};

// Post-processes a value that a node has assembled.
template <typename T>
class CztEDataModifier : public CztSelfPrintable {
public:
    const char* GetClassName() const override { return "CztEDataModifier<>"; }
    void SelfPrint(std::ostream&, int) const override {}

    // Writes the modified input into the output; they may be the same object. True when the
    // modifier changed the value.
    virtual bool Modify(const T& input, T& output) const = 0;
};
