#pragma once

#include "calibration/nodes/ztENodeComposite.h"
#include "calibration/nodes/ztENodeLeaf.h"
#include "numerics/geometry/ztVect.h"
#include "numerics/ztQuaternion.h"
#include "numerics/ztSpline.h"

#include <set>

// Function objects over the shots of an engine's shot map that fill the uninitialised camera
// parameters of some shots with values interpolated along others: one spline per parameter block,
// keyed by shot id as time. The splines belong to the caller.

class CztMapFuncObject {
public:
    virtual bool operator()(int id, CztENode* shot) = 0;
    virtual ~CztMapFuncObject() = default;
};

// Calls the function object for every id of the set, ascending, whose node in the map is a shot
// node; true when any call answered true.
bool ApplyToShots(const CztENodeCompositeMap* shots, CztMapFuncObject& function, const std::set<int>& ids);

// Writes values[i] into leaves[i], i < count.
void SetLeafValues(int count, CztENodeLeaf<double>* const* leaves, const double* values);
// Writes values[i] into the i-th son of a coordinate node, i < count; false (from the first son on
// that is not a double leaf, nothing written from there) when a son is not a double leaf.
bool SetNodeLeaves(CztENode* node, int count, const double* values);

// Accepts a son that exists and holds no value yet.
struct CztUninitialisedSonFilter {
    bool operator()(const CztENode* son) const { return son != nullptr && !son->IsInit(); }
};

using CztQuaternionSpline = CztSpline<CztQuaternion, CztVect3<double>, CztSplineQuaternionDelta>;

// Adds a key from son `son` of each initialised block (three or two coordinates, or one leaf).
template <typename T>
class CztFuncObjInitShotParamSpline : public CztMapFuncObject {
public:
    CztFuncObjInitShotParamSpline(int son, CztSplineLinear<T>* spline) : m_nSon(son), m_pSpline(spline) {}
    bool operator()(int id, CztENode* shot) override;

private:
    int m_nSon;
    CztSplineLinear<T>* m_pSpline;
};

// Writes the spline's value into the coordinate leaves of an accepted son.
template <typename T>
class CztFuncObjInterpolateNode_sSpline : public CztMapFuncObject {
public:
    CztFuncObjInterpolateNode_sSpline(int son, const CztSplineLinear<T>* spline)
        : m_nSon(son), m_pSpline(spline) {}
    bool operator()(int id, CztENode* shot) override;

private:
    int m_nSon;
    const CztSplineLinear<T>* m_pSpline;
    CztUninitialisedSonFilter m_filter;
};

class CztFuncObjInterpolateLeafSpline : public CztMapFuncObject {
public:
    CztFuncObjInterpolateLeafSpline(int son, const CztSplineLinear<double>* spline)
        : m_nSon(son), m_pSpline(spline) {}
    bool operator()(int id, CztENode* shot) override;

private:
    int m_nSon;
    const CztSplineLinear<double>* m_pSpline;
    CztUninitialisedSonFilter m_filter;
};

// Adds the rotation of each initialised shot as a unit quaternion, kept in the hemisphere of the
// previous key so that neighbouring keys interpolate along the short way.
class CztFuncObjInitShotRotQuaternionSpline : public CztMapFuncObject {
public:
    explicit CztFuncObjInitShotRotQuaternionSpline(CztQuaternionSpline* spline) : m_pSpline(spline) {}
    bool operator()(int id, CztENode* shot) override;

private:
    CztQuaternionSpline* m_pSpline;
    bool m_bFirstKey = true;
    CztQuaternion m_previous;
};

class CztFuncObjInterpolateShotRotQuaternionSpline : public CztMapFuncObject {
public:
    explicit CztFuncObjInterpolateShotRotQuaternionSpline(const CztQuaternionSpline* spline, int kind,
                                                          bool option)
        : m_pSpline(spline), m_nKind(kind), m_bOption(option) {}
    bool operator()(int id, CztENode* shot) override;

private:
    const CztQuaternionSpline* m_pSpline;
    int m_nKind;
    bool m_bOption;
    CztUninitialisedSonFilter m_filter;
};
