#pragma once

#include <map>

// Camera-parameter bits of a shot: 1, 2, 4 optical centre x, y, z; 8, 16, 32 the rotation angles;
// 64 focal length; 128 aspect ratio; 256, 512 principal point x, y; 1024 distortion.
inline constexpr int kZtCamParamPosition = 0x7;
inline constexpr int kZtCamParamRotation = 0x38;
inline constexpr int kZtCamParamIntrinsics = 0x7C0;

// How far one parameter may move around its reference value.
struct CztParamRange {
    // 0 free, 1 fixed, 2 known to a decimal step, 3 interval, 4 plus or minus a percentage.
    int m_nType = 0;
    // Type 2: the step is 10^exponent (0 or negative).
    int m_nExponent = 0;
    // Type 3 bounds.
    double m_dMaximum = 0.0;
    double m_dMinimum = 0.0;
    // Type 4: the allowed deviation in percent of the reference value.
    int m_nPercent = 0;

    // The allowed interval around the reference value x. Free, unknown types and a type-2 step that
    // is not a fraction (exponent above 0) give the whole double range.
    void Bounds(double x, double& lower, double& upper) const;
};

// Reference values in slot order: optical centre x, y, z; angles 1 to 3 (radians); principal point
// x, y; focal length; distortion; aspect ratio.
struct CztCameraParamValues {
    double m_dValues[11]{};
};

// The parameter flags of one shot: which parameters it governs, their reference values and ranges.
struct CztCameraParamFlags {
    // Flag -> 0 (or absent): the reference value lies in the default values; k >= 1: in extra
    // values k - 1.
    std::map<int, int> m_mapValueIndex;
    // Flag -> range; absent entries read as free.
    std::map<int, CztParamRange> m_mapRanges;
    // The parameters this record governs.
    int m_nFlags = 0;
    // Copied with the record; none of the queries below reads it.
    std::map<int, int> m_mapExtra;
    std::map<int, CztCameraParamValues> m_mapExtraValues;
    CztCameraParamValues m_defaultValues;

    // An index naming an extra record that is missing gets a zero record.
    CztCameraParamValues& GetValueRecord(int flag);
    // The flag's reference value; a value that is not a single known flag bit gives slot 0.
    double* GetValue(int flag);
    // The allowed interval around the flag's reference value; rotation ranges are stated in degrees
    // and answered in radians. Creates a free range entry when there is none.
    void GetRange(int flag, double& lower, double& upper);
    bool IsFixed(int flag) const;
    bool IsFree(int flag) const;
    bool IsRangeControlled(int flag) const;
    bool HasRangeControlled() const;
};

// ((value - m) / h)^2 and its derivative 2 (value - m) / h^2, with m the middle and h the half width
// of the flag's range (h = 1 for an empty range).
double ZtRangePenalty(double value, int flag, CztCameraParamFlags& record);
double ZtRangePenaltyDerivative(double value, int flag, CztCameraParamFlags& record);
