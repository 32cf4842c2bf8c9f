#pragma once

#include "foundation/ztString.h"
#include "scenegraph/mesh/sgMesh.h"

class CsgDrawContext;

// The value of a length in metres in the draw context's distance unit.
double CsgConvertToDistanceUnit(double metres, const CsgDrawContext& context);
// The factor from radians to the draw context's angle unit.
double CsgAngleUnitFactor(const CsgDrawContext& context);
// The value with the context's number of decimals (0 to 15), always with a decimal point.
CztString CsgFormatMeasure(double value, const CsgDrawContext& context);

// A mesh the user modelled: a mesh that is not a measure (measures are drawn as meshes too).
bool CsgIsModelledMesh(const CztEntity* entity);

// A measuring object: its points are vertices of its own mesh, so mesh drawing and picking apply.
// A distance ruler uses a and b; an angle ruler has its apex at a (and b), its arms ending at c and d.
class CsgRuler : public CsgMesh {
public:
    ~CsgRuler() override = default;

    CsgTransformed* Clone() override { return nullptr; }
    void DrawSelf(CsgDrawContext& /*context*/, CsgMaterial* /*material*/) override {}
    void DrawSelected(CsgDrawContext& /*context*/) override {}
    // extra: the CztCollection<int> that receives the last name of every hit.
    bool PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind, void* extra) override;
    bool PickAtPoint(const CztVect2<std::int32_t>& /*point*/, CsgDrawContext& /*context*/,
                     CztVect3<double>& /*hitPoint*/, unsigned* /*pickKind*/, int* /*hitIndex*/) override {
        return false;
    }
    void BuildTopoMesh(CztTopoMeshCreator& /*creator*/) override {}
    // 0 the base, 1 distance, 2 angle.
    virtual int GetRulerKind() const { return 0; }
    // Keeps the translation at the ruler's characteristic point and the points relative to it.
    virtual void Update() {}

    CztVect3<double> GetPointA() const { return Local(m_pA); }
    CztVect3<double> GetPointB() const { return Local(m_pB); }
    CztVect3<double> GetPointC() const { return Local(m_pC); }
    CztVect3<double> GetPointD() const { return Local(m_pD); }
    void StartAt(const CztVect3<double>& p);
    void SetPointsAB(const CztVect3<double>& a, const CztVect3<double>& b);
    void SetPointC(const CztVect3<double>& p);
    void SetPointD(const CztVect3<double>& p);
    void SetPointAX(double v) { SetCoordinate(m_pA, 0, v); }
    void SetPointAY(double v) { SetCoordinate(m_pA, 1, v); }
    void SetPointAZ(double v) { SetCoordinate(m_pA, 2, v); }
    void SetPointBX(double v) { SetCoordinate(m_pB, 0, v); }
    void SetPointBY(double v) { SetCoordinate(m_pB, 1, v); }
    void SetPointBZ(double v) { SetCoordinate(m_pB, 2, v); }

    double ComputeDistance() const;
    double ComputeAngle() const;

protected:
    CsgRuler() = default;
    // The measure in the user's unit as the label shows it.
    virtual CztString GetLabelText(const CsgDrawContext& context) const = 0;
    // Selection-buffer pick of the named points and edges; the hit count.
    int RunRulerPick(CsgDrawContext& context, const CztRect* rect, const CztVect2<std::int32_t>* point,
                     unsigned kind);
    // The hit point of a point pick of that kind and name; false when it is not written.
    bool HitPointOf(CsgDrawContext& context, const CztVect2<std::int32_t>& point, unsigned kind, int name,
                    CztVect3<double>& hitPoint);
    // The ruler's frame moves to origin (local) while the points keep their world positions.
    void MoveFrameTo(const CztVect3<double>& origin);

    CztVertex* m_pA = nullptr;
    CztVertex* m_pB = nullptr;
    CztVertex* m_pC = nullptr;
    CztVertex* m_pD = nullptr;

private:
    static CztVect3<double> Local(const CztVertex* v) {
        return v != nullptr ? v->m_position : CztVect3<double>{};
    }
    void SetCoordinate(CztVertex* v, int axis, double value);
};

class CsgDistanceRuler : public CsgRuler {
public:
    CsgDistanceRuler();
    CsgDistanceRuler(const CztVect3<double>& a, const CztVect3<double>& b);
    explicit CsgDistanceRuler(const CsgDistanceRuler& other);

    CsgTransformed* Clone() override;
    void DrawSelf(CsgDrawContext& context, CsgMaterial* material) override;
    bool PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind, void* extra) override {
        return CsgRuler::PickInRect(rect, context, pickKind, extra);
    }
    bool PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, CztVect3<double>& hitPoint,
                     unsigned* pickKind, int* hitIndex) override;
    int GetRulerKind() const override { return 1; }
    void Update() override;

    double GetLengthX() const;
    double GetLengthY() const;
    double GetLengthZ() const;
    // The translucent box behind the label, sized for the text at the world point.
    static void DrawLabelBox(CsgDrawContext& context, const CztVect3<double>& world,
                             const CztVect3<double>& local, const CztString& text);

protected:
    CztString GetLabelText(const CsgDrawContext& context) const override;

private:
    void Build(const CztVect3<double>& a, const CztVect3<double>& b);
};

class CsgAngleRuler : public CsgRuler {
public:
    CsgAngleRuler();
    CsgAngleRuler(const CztVect3<double>& apex, const CztVect3<double>& c, const CztVect3<double>& d);
    explicit CsgAngleRuler(const CsgAngleRuler& other);

    void DrawSelf(CsgDrawContext& context, CsgMaterial* material) override;
    bool PickInRect(const CztRect& rect, CsgDrawContext& context, unsigned* pickKind, void* extra) override {
        return CsgRuler::PickInRect(rect, context, pickKind, extra);
    }
    bool PickAtPoint(const CztVect2<std::int32_t>& point, CsgDrawContext& context, CztVect3<double>& hitPoint,
                     unsigned* pickKind, int* hitIndex) override;
    int GetRulerKind() const override { return 2; }
    void Update() override;

protected:
    CztString GetLabelText(const CsgDrawContext& context) const override;

private:
    void Build(const CztVect3<double>& a, const CztVect3<double>& c, const CztVect3<double>& d);
};
