/*
 * Keeps the key frames of a movie path in step with a set of curves, and answers the widgets that
 * show and edit the movie's size, frame rate, codec and output path. The database holds the key
 * frames. RebuildCurves derives one curve from time to a running key number, and further curves
 * from that number to position, orientation, field of view and view value. A query by time first
 * goes through TimeToKeyParameter and then evaluates one of those curves, so a change to the key
 * frames shows up only after a rebuild. Widget edits arrive in SetValue, which adjusts the
 * dependent settings and refreshes their widgets, and GetValue hands the current values back.
 */
#include "export/animation/ztAnimationKernel.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztKeyFrame.h"
#include "foundation/ztPath.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "numerics/ztRotation.h"
#include "scenegraph/sgTransformValue.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <map>

namespace {

constexpr int kRefreshAll = 31;

constexpr int kCodecListId = 24000003;
constexpr int kCodecId = 24000004;
constexpr int kAlwaysEnabledId = 24000007;
constexpr int kWidthId = 24000008;
constexpr int kHeightId = 24000009;
constexpr int kFrameRateId = 24000010;
constexpr int kConstantFlagId = 24000011;
constexpr int kAspectId = 24000014;
constexpr int kKeepAspectId = 24000015;
constexpr int kOutputPathId = 24000016;
constexpr int kOutputPathMovId = 24000017;
constexpr int kCodecFollowUpId = 24000018;
constexpr int kSpareId = 24000019;
constexpr int kPresetListId = 24000020;
constexpr int kPresetId = 24000021;
constexpr int kCodecAvi = 24000022;
constexpr int kPresetCustom = 24000023;
constexpr int kPresetHd720 = 24000030;
constexpr int kFirstId = 24000002; // exclusive bounds of the block
constexpr int kLastId = 24000033;

struct Preset {
    int id;
    int width, height;
    double frameRate;
};

// SetPreset searches this table. kPresetCustom has no row, so choosing it keeps the current size
// and frame rate. The list filled by GetValue offers only some of these rows, but SetPreset
// accepts the id of any of them.
constexpr Preset kPresets[] = {
    {24000024, 720, 540, 30.0},      {24000025, 720, 576, 25.0}, {24000026, 1920, 1080, 25.0},
    {24000027, 320, 240, 25.0},      {24000028, 640, 480, 25.0}, {24000029, 1920, 1080, 30.0},
    {kPresetHd720, 1280, 720, 30.0}, {24000031, 720, 540, 30.0}, {24000032, 640, 480, 30.0},
};

// Truncation toward zero of a pixel size; a quotient by a zero aspect or size gives 0 rather than a
// value no int holds.
int TruncatedPixels(double v) {
    // The test has to come before the cast, because converting a NaN, an infinity or an
    // out-of-range double to int is undefined in C++.
    if (!std::isfinite(v) || v >= static_cast<double>(INT_MAX) || v <= static_cast<double>(INT_MIN)) {
        return 0;
    }
    return static_cast<int>(v);
}

// The pointer carries the id number itself and not an address, so it must not be dereferenced.
void* IdAsPointer(int id) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(id)); }

// Only the value is set; the key's other fields stay as its default constructor leaves them.
template <typename Curve, typename Value>
typename Curve::Key KeyWithValue(const Value& value) {
    typename Curve::Key key;
    key.value = value;
    return key;
}

} // namespace

CztAnimationKernel::CztAnimationKernel()
    : m_nPresetId(kPresetHd720), m_nCodecId(kCodecAvi), m_sDefaultName(u"Untitled.avi") {
    // Assigned in the body, when m_sDefaultName is already built, so the result does not depend on
    // the order in which the members are declared.
    m_sOutputPath = m_sDefaultName;
}

CztAnimationKernel::~CztAnimationKernel() = default;

void CztAnimationKernel::RegisterCommands() {
    RegisterIds(24000000, 24000001, kFirstId, kLastId, 24000034, 24000035);
}

void CztAnimationKernel::RefreshAll(int id) { RefreshWidgets(id, kRefreshAll); }

void CztAnimationKernel::GetValue(CztDataControl& request) {
    switch (request.GetId()) {
    case kCodecListId:
        request.AddNamedString(kCodecAvi, CztString(u"Avi"));
        break;
    case kCodecId:
        request.SetPointer(IdAsPointer(m_nCodecId));
        break;
    case kAlwaysEnabledId:
        request.SetEnabled(true);
        request.SetUnhandled(false);
        break;
    case kWidthId:
        request.SetInt(m_nWidth);
        break;
    case kHeightId:
        request.SetInt(m_nHeight);
        break;
    case kFrameRateId:
        request.SetDouble(m_dFrameRate);
        break;
    case kConstantFlagId:
        request.SetBool(true);
        break;
    case kAspectId:
        request.SetDouble(m_dAspect);
        // The field is enabled only while the aspect is kept, since SetAspect ignores an entered
        // value otherwise.
        request.SetEnabled(m_bKeepAspect);
        break;
    case kKeepAspectId:
        request.SetBool(m_bKeepAspect);
        break;
    case kOutputPathId:
        request.SetText(m_sOutputPath);
        break;
    case kOutputPathMovId:
        request.SetText(m_sOutputPath);
        request.SetEnabled(true);
        break;
    case kSpareId:
        request.SetInt(m_nSpare);
        break;
    case kPresetListId:
        request.AddNamedString(kPresetCustom, CztString(u"Custom..."));
        request.AddNamedString(24000029, CztString(u"HD 1080p"));
        request.AddNamedString(kPresetHd720, CztString(u"HD 720p"));
        request.AddNamedString(24000031, CztString(u"Large"));
        request.AddNamedString(24000032, CztString(u"Mobile Video"));
        break;
    case kPresetId:
        request.SetPointer(IdAsPointer(m_nPresetId));
        break;
    default: // the follow-up id, the item values and ids of other blocks stay unhandled
        break;
    }
}

void CztAnimationKernel::SetValue(CztDataControl& request) {
    const int id = request.GetId();
    // Both bounds are exclusive, so 24000003 to 24000032 pass.
    if (id <= kFirstId || id >= kLastId) {
        return;
    }
    switch (id) {
    case kCodecId:
        SetCodec(request.GetInt());
        break;
    case kAlwaysEnabledId:
        RefreshAll(kCodecFollowUpId);
        break;
    case kWidthId:
        SetWidth(request.GetInt());
        break;
    case kHeightId:
        SetHeight(request.GetInt());
        break;
    case kFrameRateId:
        m_dFrameRate = request.GetDouble();
        break;
    case kAspectId:
        SetAspect(request.GetDouble());
        break;
    case kKeepAspectId:
        m_bKeepAspect = request.GetBool();
        // Switching the flag leaves size and aspect alone; the aspect widget is refreshed because
        // its enabled state follows the flag.
        RefreshAll(kAspectId);
        break;
    case kOutputPathId:
        SetOutputPath(request.GetText(), u".avi");
        break;
    case kOutputPathMovId:
        SetOutputPath(request.GetText(), u".mov");
        break;
    case kSpareId:
        m_nSpare = request.GetInt();
        break;
    case kPresetId:
        SetPreset(request.GetInt());
        break;
    default:
        break;
    }
}

// With the aspect kept, the height follows: an aspect of 1.5 and a width of 1000 give 666.67, cut
// to 666. Otherwise the height stays and the aspect follows: 1440 by 720 gives 2.0.
void CztAnimationKernel::SetWidth(int width) {
    m_nWidth = width;
    if (m_bKeepAspect) {
        m_nHeight = TruncatedPixels(width / m_dAspect);
    } else {
        // The cast prevents an integer division, which would turn 1280 / 720 into 1.
        m_dAspect = static_cast<double>(width) / m_nHeight;
    }
    // A size entered by hand need not match a preset any more. The id is set directly, since
    // SetPreset would also recompute the aspect.
    m_nPresetId = kPresetCustom;
    RefreshAll(kPresetId);
    RefreshAll(kAspectId);
    RefreshAll(kHeightId);
}

// The counterpart of SetWidth: a kept aspect of 1.5 and a height of 333 give 499.5, cut to a width
// of 499.
void CztAnimationKernel::SetHeight(int height) {
    m_nHeight = height;
    if (m_bKeepAspect) {
        m_nWidth = TruncatedPixels(height * m_dAspect);
    } else {
        m_dAspect = static_cast<double>(m_nWidth) / height;
    }
    m_nPresetId = kPresetCustom;
    RefreshAll(kPresetId);
    RefreshAll(kAspectId);
    RefreshAll(kWidthId);
}

// The width is the fixed side here: at a width of 1280, a kept aspect of 2.0 gives a height of
// 640. When the aspect is not kept, the argument is dropped and the aspect is taken again from the
// current size.
void CztAnimationKernel::SetAspect(double aspect) {
    if (m_bKeepAspect) {
        m_dAspect = aspect;
        m_nHeight = TruncatedPixels(m_nWidth / aspect);
        RefreshAll(kHeightId);
    } else {
        m_dAspect = static_cast<double>(m_nWidth) / m_nHeight;
    }
    m_nPresetId = kPresetCustom;
    RefreshAll(kPresetId);
}

void CztAnimationKernel::SetPreset(int preset) {
    m_nPresetId = preset;
    for (const Preset& p : kPresets) {
        if (p.id == preset) {
            m_nWidth = p.width;
            m_nHeight = p.height;
            m_dFrameRate = p.frameRate;
        }
    }
    // Recomputed even while the aspect is kept, so that later edits scale from the preset's shape.
    // For 24000029 this is 1920 / 1080, about 1.78.
    m_dAspect = static_cast<double>(m_nWidth) / m_nHeight;
    RefreshAll(kWidthId);
    RefreshAll(kHeightId);
    RefreshAll(kAspectId);
    RefreshAll(kFrameRateId);
}

void CztAnimationKernel::SetCodec(int codec) {
    m_nCodecId = codec;
    // The path is put together again from folder and title, so that the extension can be chosen
    // anew for the codec; only kCodecAvi adds one here.
    m_sOutputPath = ZtPathFolder(m_sOutputPath) + ZtPathFileTitle(m_sOutputPath);
    if (codec == kCodecAvi && m_sOutputPath.Find(CztString(u".avi")) < 0) {
        m_sOutputPath += CztString(u".avi");
    }
    RefreshAll(kOutputPathId);
    RefreshAll(kCodecFollowUpId);
    RefreshAll(kAlwaysEnabledId);
}

// The extension is added only when the path does not contain ".avi": "clip" entered through
// kOutputPathId becomes "clip.avi", while "clip.avi" stays as it is.
void CztAnimationKernel::SetOutputPath(const CztString& path, const char16_t* extension) {
    m_sOutputPath = path;
    // A plain substring test, as the saver names its files: "my.avi.old" keeps its name.
    if (m_sOutputPath.Find(CztString(u".avi")) < 0) {
        m_sOutputPath += CztString(extension);
    }
    m_nCodecId = kCodecAvi;
    RefreshAll(kOutputPathId);
    RefreshAll(kConstantFlagId);
    RefreshAll(kCodecId);
}

bool CztAnimationKernel::AddKeyFrame(CztKeyFrame* key) {
    // A result below 1 counts as failure; the curves are then left alone.
    if (GetDatabase()->AddKeyFrame(key, true) < 1) {
        return false;
    }
    RebuildCurves();
    return true;
}

// Makes room before adding the key. The first key later than the new time minus the gap moves back
// by the gap, and MoveKeyFrame takes the keys behind it along. With a gap of 1000 and keys at 0,
// 1000, 2000 and 3000, inserting at 2000 moves the last two to 3000 and 4000.
bool CztAnimationKernel::InsertKeyFrame(CztKeyFrame* key) {
    const double gap =
        GetPreferences() != nullptr ? GetPreferences()->GetMovieToolKeyFrameGap() * 1000.0 : 0.0;
    // A negative gap would pull later keys before earlier ones.
    if (gap > 0.0) {
        double b = m_timeCurve.FirstKeyTime();
        while (b != TimeCurve::kNone && b <= key->m_dTime - gap) {
            b = m_timeCurve.NextKeyTime(b);
        }
        if (b != TimeCurve::kNone) {
            MoveKeyFrame(b, b + gap);
        }
    }
    if (GetDatabase()->AddKeyFrame(key, true) < 1) {
        return false;
    }
    RebuildCurves();
    return true;
}

// Copies what the camera sees but neither m_dTime nor m_nId, so the target keeps its identity and
// its place on the path. Both pointers must be non-null.
bool CztAnimationKernel::UpdateKeyFrame(CztKeyFrame* target, const CztKeyFrame* source) {
    target->m_orientation = source->m_orientation;
    target->m_dFieldOfView = source->m_dFieldOfView;
    target->m_position = source->m_position;
    target->m_dViewValue = source->m_dViewValue;
    target->m_nShotIndex = source->m_nShotIndex;
    RebuildCurves();
    return true;
}

// Takes the result of RemoveKeyFrame directly, hence the null test. The key stays in
// m_removedKeyFrames until a later delete clears that list.
void CztAnimationKernel::Retire(CztKeyFrame* key) {
    if (key != nullptr) {
        m_removedKeyFrames.emplace_back(key);
    }
}

void CztAnimationKernel::ReleaseRemovedKeyFrames() { m_removedKeyFrames.clear(); }

bool CztAnimationKernel::DeleteAllKeyFrames() {
    ReleaseRemovedKeyFrames();
    CztDatabase* database = GetDatabase();
    // The ids are collected first, because removing keys during the walk would change the set
    // being iterated.
    std::vector<std::int32_t> ids;
    for (auto it = database->GetKeyFrames(); !it.IsDone(); it.Next()) {
        ids.push_back(it.CurrentId());
    }
    for (const std::int32_t id : ids) {
        Retire(database->RemoveKeyFrame(id, true));
    }
    RebuildCurves();
    return true;
}

// Needs the exact stored time. With m_bRippleDelete the later keys close the gap: with keys at 0,
// 1000 and 3000, deleting 1000 moves the last one to 2000.
bool CztAnimationKernel::DeleteKeyFrameAt(double t) {
    CztKeyFrame* key = FindKeyFrameAtTime(t);
    if (key == nullptr) {
        RebuildCurves();
        return false;
    }
    // Done only once a key is found, so a failed call leaves the previously removed keys in place.
    ReleaseRemovedKeyFrames();
    if (m_bRippleDelete) {
        // Read from the time curve, so it has to happen before the shift makes that curve
        // outdated.
        const int i = KeyIndexAtTime(t);
        double gap = t;
        if (i > 0) {
            // The previous key's own time: on a path that starts later than 0, KeyTime (i - 1) would
            // be 0 for the second key and pull the later keys before the first.
            gap = t - m_timeCurve.PreviousKeyTime(t);
        } else if (GetDatabase()->GetKeyFrames().Count() > 1) {
            // For the first key the gap is the time of the second, which therefore lands at 0:
            // with keys at 0, 1000 and 3000, deleting 0 leaves 0 and 2000.
            gap = KeyTime(i + 1);
        }
        ShiftKeyFramesFrom(t, gap);
    }
    // The shift has also moved the key being deleted, so it is removed by id and not by time.
    Retire(GetDatabase()->RemoveKeyFrame(key->m_nId, true));
    RebuildCurves();
    return true;
}

// Moves the key at a to b and every key after it in the map by the same amount: with keys at 0,
// 1000 and 2000, moving 1000 to 1500 gives 0, 1500 and 2500. The comparison uses truncated times,
// so a must be a whole number to match. The result is true even when nothing matched.
bool CztAnimationKernel::MoveKeyFrame(double a, double b) {
    std::map<double, CztKeyFrame*> byMillisecond;
    for (auto it = GetDatabase()->GetKeyFrames(); !it.IsDone(); it.Next()) {
        byMillisecond[std::trunc(it.Current()->m_dTime)] = it.Current();
    }
    bool found = false;
    for (const auto& [ms, key] : byMillisecond) {
        // The map runs in ascending time, so this branch reaches only keys behind the moved one.
        if (found) {
            key->m_dTime += b - a;
        } else if (std::fabs(ms - a) <= 1e-10) {
            key->m_dTime = b;
            found = true;
        }
    }
    RebuildCurves();
    return true;
}

// Spaces the keys evenly from 0 in their present time order: three keys with d = 2000 land at 0,
// 2000 and 4000. The order is fixed in the map before any time is overwritten.
bool CztAnimationKernel::SetKeyDuration(double d) {
    std::map<double, CztKeyFrame*> byMillisecond;
    for (auto it = GetDatabase()->GetKeyFrames(); !it.IsDone(); it.Next()) {
        byMillisecond[std::trunc(it.Current()->m_dTime)] = it.Current();
    }
    int i = 0;
    for (const auto& entry : byMillisecond) {
        entry.second->m_dTime = i++ * d;
    }
    RebuildCurves();
    return true;
}

// A positive d moves keys earlier, and a key exactly at t moves too. The curves are not rebuilt
// here, so the caller must do that afterwards.
bool CztAnimationKernel::ShiftKeyFramesFrom(double t, double d) {
    for (auto it = GetDatabase()->GetKeyFrames(); !it.IsDone(); it.Next()) {
        if (it.Current()->m_dTime >= t) {
            it.Current()->m_dTime -= d;
        }
    }
    return true;
}

// Applies translation, rotation and scale to the positions in that order: with translation (1, 0,
// 0), no rotation and scale 2, the position (3, 0, 0) becomes (4, 0, 0). Orientations take only
// the rotation; times and fields of view stay.
void CztAnimationKernel::TransformKeyFrames(const CztVect3<double>& translation, const CztMatrix33& rotation,
                                            double scale) {
    CztVect3<double> delta;
    // The same rotation applies to all keys, so its angles are worked out once before the loop.
    ZtMatrixToEuler(rotation.m, delta.x, delta.y, delta.z);
    for (auto it = GetDatabase()->GetKeyFrames(); !it.IsDone(); it.Next()) {
        CztKeyFrame& key = *it.Current();
        const CztVect3<double> p = key.m_position - translation;
        const double* r = rotation.m;
        key.m_position =
            CztVect3<double>{r[0] * p.x + r[1] * p.y + r[2] * p.z, r[3] * p.x + r[4] * p.y + r[5] * p.z,
                             r[6] * p.x + r[7] * p.y + r[8] * p.z} *
            scale;
        // Composed in three-angle form, as a node of the scene turns with the world space.
        const CztMatrix33 m = CztQuaternion::ToMatrix(key.m_orientation);
        CztVect3<double> angles;
        ZtMatrixToEuler(m.m, angles.x, angles.y, angles.z);
        CsgTransformValue value;
        value.SetRotation(angles);
        value.Rotate(delta);
        const CztVect3<double>& turned = value.GetRotation();
        CztMatrix33 composed;
        ZtEulerToMatrix(composed.m, turned.x, turned.y, turned.z);
        key.m_orientation = ZtMatrixToQuaternion(composed);
    }
    RebuildCurves();
}

// Numbers the keys 0, 1, 2 in time order. Keys at 0, 1000 and 4000 give a time curve of 0, 1 and
// 2, and the other curves use these numbers as their argument, so uneven timing affects only the
// time curve. Returns false when there are no key frames.
bool CztAnimationKernel::RebuildCurves() {
    // Fresh curves replace the old ones, since keys that were moved or deleted would otherwise
    // remain in them.
    m_timeCurve = TimeCurve();
    m_positionCurve = PositionCurve();
    m_focalCurve = ScalarCurve();
    m_orientationCurve = OrientationCurve();
    m_brightnessCurve = ScalarCurve();
    m_keyList.clear();

    // Of two keys at one time the later in database order takes the place.
    std::map<double, const CztKeyFrame*> byTime;
    for (auto it = GetDatabase()->GetKeyFrames(); !it.IsDone(); it.Next()) {
        byTime[it.Current()->m_dTime] = it.Current();
    }
    double u = 0.0;
    for (const auto& [time, key] : byTime) {
        m_timeCurve.SetKey(time, KeyWithValue<TimeCurve>(u));
        m_focalCurve.SetKey(u, KeyWithValue<ScalarCurve>(key->m_dFieldOfView));
        m_orientationCurve.SetKey(u, KeyWithValue<OrientationCurve>(key->m_orientation));
        m_positionCurve.SetKey(u, KeyWithValue<PositionCurve>(key->m_position));
        m_brightnessCurve.SetKey(u, KeyWithValue<ScalarCurve>(key->m_dViewValue));
        m_keyList.push_back(u);
        u += 1.0;
    }
    return !byTime.empty();
}

// Compares doubles exactly, so t must be the stored time itself; KeyIndexNear accepts any time.
CztKeyFrame* CztAnimationKernel::FindKeyFrameAtTime(double t) {
    for (auto it = GetDatabase()->GetKeyFrames(); !it.IsDone(); it.Next()) {
        if (it.Current()->m_dTime == t) {
            return it.Current();
        }
    }
    return nullptr;
}

// The index counts in database order, as KeyFrameAt expects, whereas KeyIndexAtTime counts in time
// order. On a tie the key met first wins, and with no keys the result is -1.
int CztAnimationKernel::KeyIndexNear(double t) {
    int best = -1;
    double bestDistance = 0.0;
    int i = 0;
    for (auto it = GetDatabase()->GetKeyFrames(); !it.IsDone(); it.Next(), ++i) {
        const double distance = std::fabs(it.Current()->m_dTime - t);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// With no keys the index is -1, which KeyFrameAt turns into null.
CztKeyFrame* CztAnimationKernel::FindKeyFrameNear(double t) { return KeyFrameAt(KeyIndexNear(t)); }

CztKeyFrame* CztAnimationKernel::KeyFrameAt(int n) {
    if (n < 0) {
        return nullptr;
    }
    int i = 0;
    for (auto it = GetDatabase()->GetKeyFrames(); !it.IsDone(); it.Next(), ++i) {
        if (i == n) {
            return it.Current();
        }
    }
    return nullptr;
}

int CztAnimationKernel::KeyIndexAtTime(double t) const {
    TimeCurve::Key key;
    // RebuildCurves stores whole numbers as values, so the cast loses nothing. Without a key at t
    // the result is -1.
    return m_timeCurve.GetKey(t, key) ? static_cast<int>(key.value) : -1;
}

// Index 0 or below gives 0.0, even if the first key lies later, and an index past the last key
// gives TimeCurve::kNone. With keys at 500 and 1000, KeyTime(1) is 1000 and KeyTime(2) is kNone.
double CztAnimationKernel::KeyTime(int n) const {
    if (n <= 0) {
        return 0.0;
    }
    double time = m_timeCurve.FirstKeyTime();
    for (int i = 0; i < n && time != TimeCurve::kNone; ++i) {
        time = m_timeCurve.NextKeyTime(time);
    }
    return time;
}

double CztAnimationKernel::TimeToKeyParameter(double t) const {
    TimeCurve::Key key;
    if (m_timeCurve.GetKey(t, key)) {
        return key.value;
    }
    // Piecewise linear between keys: the spline of the time curve would overshoot them.
    const double p = m_timeCurve.PreviousKeyTime(t);
    const double q = m_timeCurve.NextKeyTime(t);
    TimeCurve::Key before;
    TimeCurve::Key after;
    const bool hasPrevious = p != TimeCurve::kNone && m_timeCurve.GetKey(p, before);
    const bool hasNext = q != TimeCurve::kNone && m_timeCurve.GetKey(q, after);
    if (hasPrevious && hasNext) {
        // With keys at 0, 1000 and 4000, time 2500 gives 1 + 1500 / 3000 * (2 - 1) = 1.5, halfway
        // between the second and third key.
        return before.value + (t - p) / (q - p) * (after.value - before.value);
    }
    // Beyond the last key its number is held, and before the first key the first number is held,
    // so the path rests at its ends instead of being extrapolated.
    if (hasPrevious) {
        return before.value;
    }
    if (hasNext) {
        return after.value;
    }
    return 0.0;
}

// Evaluated at the key number, not at the time: the position curve has no knowledge of
// milliseconds.
CztVect3<double> CztAnimationKernel::PositionAtTime(double t) const {
    return m_positionCurve.Evaluate(TimeToKeyParameter(t));
}

CztQuaternion CztAnimationKernel::OrientationAtTime(double t) const {
    return m_orientationCurve.Evaluate(TimeToKeyParameter(t));
}

// The scalar is the field of view, which RebuildCurves stores in m_focalCurve.
double CztAnimationKernel::ScalarAtTime(double t) const {
    return m_focalCurve.Evaluate(TimeToKeyParameter(t));
}

// Interpolates the m_dViewValue of the key frames.
double CztAnimationKernel::BrightnessAtTime(double t) const {
    return m_brightnessCurve.Evaluate(TimeToKeyParameter(t));
}
