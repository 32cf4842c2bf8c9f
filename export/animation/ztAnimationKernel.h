#pragma once

#include "database/kernels/ztSubKernel.h"
#include "foundation/ztString.h"
#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"
#include "numerics/ztQuaternion.h"
#include "numerics/ztSpline.h"

#include <memory>
#include <vector>

class CztKeyFrame;

// The camera animation of a photo scene and the settings of the movie made from it (data ids
// 24000003 to 24000032). The key frames live in the database and are the stored truth; the curves
// are derived from them and give the camera at any time in milliseconds. Every key-frame operation
// but ShiftKeyFramesFrom rebuilds the curves before it returns.
//
// Key-frame edits change the database directly and never enter the undo history: adding and
// removing a key marks the document modified (the database does that), edits in place do not.
class CztAnimationKernel : public CztSubKernel {
public:
    using TimeCurve = CztSplineLinear<double>;
    using PositionCurve = CztSplineLinear<CztVect3<double>>;
    using ScalarCurve = CztSplineLinear<double>;
    using OrientationCurve = CztSpline<CztQuaternion, CztVect3<double>, CztSplineQuaternionDelta>;

    CztAnimationKernel();
    ~CztAnimationKernel() override;

    void RegisterCommands() override;
    void SetValue(CztDataControl& request) override;
    void GetValue(CztDataControl& request) override;

    // The database owns an added key frame; on false (no id left) the caller keeps it.
    bool AddKeyFrame(CztKeyFrame* key);
    // Makes room for a key at its time: the first key later than that time less the gap preference,
    // and every key after it, move back by the gap. A gap of zero or less moves nothing.
    bool InsertKeyFrame(CztKeyFrame* key);
    // Copies everything but the time.
    bool UpdateKeyFrame(CztKeyFrame* target, const CztKeyFrame* source);
    // Removed key frames stay alive, owned here, until the next removal or the kernel's end, so that
    // the thumbnail strip and the path tool may read the pointers they hold until they refresh.
    bool DeleteAllKeyFrames();
    // Removes the key at exactly t and closes its gap: an inner or last key takes its incoming
    // segment with it, the first key moves the path so that the next key starts at its time.
    bool DeleteKeyFrameAt(double t);
    // The key at whole millisecond a gets time b, and every later key moves by b - a.
    bool MoveKeyFrame(double a, double b);
    // Spaces the keys d milliseconds apart from 0, in time order.
    bool SetKeyDuration(double d);
    // Takes d off every key at t or later; the caller rebuilds.
    bool ShiftKeyFramesFrom(double t, double d);
    // A change of world space: positions become s R (p - T), orientations R M.
    void TransformKeyFrames(const CztVect3<double>& translation, const CztMatrix33& rotation, double scale);
    // True when there was at least one key. Two keys at one time count once: the later in
    // database order.
    bool RebuildCurves();

    // Lookups in database order (ascending element id).
    CztKeyFrame* FindKeyFrameAtTime(double t);
    CztKeyFrame* FindKeyFrameNear(double t);
    int KeyIndexNear(double t);
    CztKeyFrame* KeyFrameAt(int n);
    // Lookups on the curves of the last rebuild.
    int KeyIndexAtTime(double t) const;
    // 0 for n <= 0; the largest double past the last key.
    double KeyTime(int n) const;
    int KeyFrameCount() const { return static_cast<int>(m_keyList.size()); }
    // The key rank u at time t, linear between keys and held past the ends.
    double TimeToKeyParameter(double t) const;

    CztVect3<double> PositionAtTime(double t) const;
    CztQuaternion OrientationAtTime(double t) const;
    double ScalarAtTime(double t) const;
    double BrightnessAtTime(double t) const;

    CztString GetOutputPath() const { return m_sOutputPath; }
    int GetCodecId() const { return m_nCodecId; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    double GetFrameRate() const { return m_dFrameRate; }

private:
    void SetWidth(int width);
    void SetHeight(int height);
    void SetAspect(double aspect);
    void SetPreset(int preset);
    void SetCodec(int codec);
    void SetOutputPath(const CztString& path, const char16_t* extension);
    // Has the widget server re-read every aspect of the widgets bound to the id.
    void RefreshAll(int id);
    void Retire(CztKeyFrame* key);
    void ReleaseRemovedKeyFrames();

    int m_nPresetId;
    int m_nCodecId;
    int m_nWidth = 1280;
    int m_nHeight = 720;
    double m_dFrameRate = 30.0;
    int m_nSpare = 75; // stored and returned, read by nobody
    CztString m_sOutputPath;
    CztString m_sDefaultName;
    double m_dAspect = 16.0 / 9.0;
    bool m_bKeepAspect = true;
    bool m_bRippleDelete = true;

    TimeCurve m_timeCurve; // key time in ms -> key rank u
    PositionCurve m_positionCurve;
    ScalarCurve m_focalCurve;
    OrientationCurve m_orientationCurve;
    ScalarCurve m_brightnessCurve;
    std::vector<double> m_keyList;

    std::vector<std::unique_ptr<CztKeyFrame>> m_removedKeyFrames;
};
