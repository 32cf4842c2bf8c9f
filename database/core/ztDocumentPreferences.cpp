/*
 * Holds named settings in one map per value type and converts them to and from the child elements
 * of a document container. Cameras need the most work: in memory they are a frustum at the near
 * plane plus a matrix, in the document a field of view, a principal point, a translation and three
 * angles in degrees. Near plane, far plane and aspect ratio are not written, so reading takes them
 * from the default camera, which has to be set before ReadFromDocument. GetCamera fits a stored
 * frustum to another camera by the same formulas.
 */
#include "database/core/ztDocumentPreferences.h"

#include "numerics/ztRotation.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/elements/ztmlValues.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kFilmHeight = 24.0; // millimetres, of the camera model the frames describe
constexpr double kDegrees = 180.0 / std::numbers::pi;

template <typename V>
bool Lookup(const std::map<CztString, V>& map, const CztString& name, V& value) {
    const auto it = map.find(name);
    if (it == map.end()) {
        return false;
    }
    value = it->second;
    return true;
}

// The frustum (left, right, bottom, top) that a field of view and principal point give at the near
// plane of a view of the aspect ratio.
void FitFrustum(double fovx, double ppx, double ppy, double aspect, double nearPlane, double out[4]) {
    // The film height cancels out of the results, because the focal length scales with it. With a
    // field of view of 90 degrees, a centred principal point (0.5, 0.5), aspect 1.5 and near plane
    // 1, the width is 36 and the focal length 18, giving left -1, right 1, bottom -0.667 and top
    // 0.667.
    const double width = aspect * kFilmHeight;
    const double focal = width / (2.0 * std::tan(fovx / 2.0));
    out[0] = -(ppx * width * nearPlane / focal);
    out[1] = nearPlane * (width - ppx * width) / focal;
    out[2] = -(nearPlane * (kFilmHeight - ppy * kFilmHeight) / focal);
    out[3] = nearPlane * ppy * kFilmHeight / focal;
}

// FitFrustum divides by a tangent and a focal length that make sense only for angles strictly
// between 0 and pi, so callers check here first. A NaN angle fails both comparisons. The principal
// point may lie outside 0 to 1 as long as it is finite.
bool Usable(double fovx, double ppx, double ppy) {
    return std::isfinite(ppx) && std::isfinite(ppy) && fovx > 0.0 && fovx < std::numbers::pi;
}

} // namespace

void CztCameraValue::SetTranslation(double x, double y, double z) {
    matrix[12] = x;
    matrix[13] = y;
    matrix[14] = z;
}

// Replaces only the upper-left 3×3 block, so it can be called before or after SetTranslation. The
// angles are negated here and again in WriteCamera; changing one side alone would turn a camera
// that is written and read back.
void CztCameraValue::SetRotation(double x, double y, double z) {
    double r[9];
    ZtEulerToMatrix33(r, -x, -y, -z);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            matrix[4 * row + col] = r[3 * row + col];
        }
    }
}

// The setters replace an earlier value of the same name and return true. As the types have
// separate maps, one name can hold an integer and a text at the same time.
bool CztDocumentPreferences::SetInt(const CztString& name, std::int32_t value) {
    m_integers[name] = value;
    return true;
}
bool CztDocumentPreferences::SetBool(const CztString& name, bool value) {
    m_flags[name] = value;
    return true;
}
bool CztDocumentPreferences::SetDouble(const CztString& name, double value) {
    m_reals[name] = value;
    return true;
}
bool CztDocumentPreferences::SetString(const CztString& name, const CztString& value) {
    m_texts[name] = value;
    return true;
}
// Stores a snapshot: later movements of the scene camera do not reach the stored value.
bool CztDocumentPreferences::SetCamera(const CztString& name, const CztSceneCamera_Itf& camera) {
    return SetCameraValue(name, camera.GetCameraValue());
}
bool CztDocumentPreferences::SetCameraValue(const CztString& name, const CztCameraValue& camera) {
    m_cameras[name] = camera;
    return true;
}

bool CztDocumentPreferences::GetInt(const CztString& name, std::int32_t& value) const {
    return Lookup(m_integers, name, value);
}
bool CztDocumentPreferences::GetBool(const CztString& name, bool& value) const {
    return Lookup(m_flags, name, value);
}
bool CztDocumentPreferences::GetDouble(const CztString& name, double& value) const {
    return Lookup(m_reals, name, value);
}
bool CztDocumentPreferences::GetString(const CztString& name, CztString& value) const {
    return Lookup(m_texts, name, value);
}

// The pointer leads into the map. It stays valid while other names are added, shows the new value
// when the same name is set again, and dangles after Clear.
const CztCameraValue* CztDocumentPreferences::FindCamera(const CztString& name) const {
    const auto it = m_cameras.find(name);
    return it == m_cameras.end() ? nullptr : &it->second;
}

bool CztDocumentPreferences::GetCamera(const CztString& name, CztSceneCamera_Itf& target) const {
    const CztCameraValue* stored = FindCamera(name);
    if (stored == nullptr) {
        return false;
    }
    // The width is taken as aspect times height, so the stored right edge is not read. For left
    // -1, bottom -1, top 1, near plane 1 and aspect 1 the height is 2, half the angle is 45
    // degrees and the principal point is (0.5, 0.5).
    const double height = stored->top - stored->bottom;
    const double half = std::atan(stored->aspect * height / (2.0 * stored->nearPlane));
    const double ppx = -stored->left / (stored->aspect * height);
    const double ppy = stored->top / height;
    const CztCameraValue own = target.GetCameraValue();
    // A stored frustum of zero height gives a principal point that is not finite and fails this
    // test. The target then keeps its frustum but still receives the transform, and the result is
    // true.
    if (Usable(2.0 * half, ppx, ppy)) {
        double frustum[4];
        FitFrustum(2.0 * half, ppx, ppy, own.aspect, own.nearPlane, frustum);
        target.SetFrustum(frustum[0], frustum[1], frustum[2], frustum[3], own.nearPlane, own.farPlane);
    }
    target.SetTransformMatrix(stored->matrix);
    return true;
}

bool CztDocumentPreferences::IsEmpty() const {
    return m_integers.empty() && m_flags.empty() && m_reals.empty() && m_texts.empty() && m_cameras.empty();
}

void CztDocumentPreferences::Clear() {
    m_integers.clear();
    m_flags.clear();
    m_reals.clear();
    m_texts.clear();
    m_cameras.clear();
}

bool CztDocumentPreferences::WriteInt(CztmlValueContainer* element, const CztString& name,
                                      std::int32_t value) {
    CztmlIntegerValue* child = element->AddIntegerValue();
    if (child == nullptr) {
        return false;
    }
    child->SetName(name.Text());
    child->SetValue(value);
    return true;
}

bool CztDocumentPreferences::WriteReal(const CztString& name, double value, CztmlValueContainer* element) {
    CztmlRealValue* child = element->AddRealValue();
    if (child == nullptr) {
        return false;
    }
    child->SetName(name.Text());
    child->SetValue(value);
    return true;
}

bool CztDocumentPreferences::WriteString(CztmlValueContainer* element, const CztString& name,
                                         const CztString& value) {
    CztmlStringValue* child = element->AddStringValue();
    if (child == nullptr) {
        return false;
    }
    child->SetName(name.Text());
    child->SetValue(value.Text());
    return true;
}

bool CztDocumentPreferences::WriteCamera(CztmlValueContainer* element, const CztCameraValue& camera,
                                         const CztString& name) {
    CztmlCameraFrame* frame = element->AddCameraFrame();
    if (frame == nullptr) {
        return false;
    }
    frame->SetName(name.Text());
    const double height = camera.top - camera.bottom;
    // The same half-angle as in GetCamera, doubled and turned into degrees; a default
    // CztCameraValue gives 90.
    frame->SetFovX(2.0 * std::atan(camera.aspect * height / (2.0 * camera.nearPlane)) * kDegrees);
    frame->SetPrincipalPointX(-camera.left / (height * camera.aspect));
    frame->SetPrincipalPointY(camera.top / height);

    // The transposed matrix: its fourth column is the translation, its upper-left block the rotation.
    const auto& m = camera.matrix;
    double block[9];
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Swapping row and column in the index reads the transpose, the form from which the
            // angles are extracted; the negation below belongs to the same convention.
            block[3 * row + col] = m[4 * col + row];
        }
    }
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    ZtMatrix33ToEuler(block, x, y, z);
    CztmlTranslation* translation = frame->AddTranslation();
    CztmlRotation* rotation = frame->AddRotation();
    // On failure the frame already added stays in the element with its name, field of view and
    // principal point.
    if (translation == nullptr || rotation == nullptr) {
        return false;
    }
    translation->SetX(m[12]);
    translation->SetY(m[13]);
    translation->SetZ(m[14]);
    rotation->SetX(-x * kDegrees);
    rotation->SetY(-y * kDegrees);
    rotation->SetZ(-z * kDegrees);
    return true;
}

bool CztDocumentPreferences::WriteToDocument(CztmlValueContainer* prefs) const {
    bool ok = true;
    for (const auto& [name, value] : m_integers) {
        // The write stands before the && so that it runs even after an earlier failure; the other
        // order would skip the remaining entries.
        ok = WriteInt(prefs, name, value) && ok;
    }
    // Flags are written as the preferences store writes its own.
    for (const auto& [name, value] : m_flags) {
        CztmlBooleanValue* child = prefs->AddBooleanValue();
        if (child == nullptr) {
            ok = false;
            continue;
        }
        child->SetName(name.Text());
        child->SetValue(value);
    }
    for (const auto& [name, value] : m_reals) {
        ok = WriteReal(name, value, prefs) && ok;
    }
    for (const auto& [name, value] : m_texts) {
        ok = WriteString(prefs, name, value) && ok;
    }
    for (const auto& [name, value] : m_cameras) {
        ok = WriteCamera(prefs, value, name) && ok;
    }
    return ok;
}

// Adds to what the maps already hold: a name in the document replaces the stored value, other
// entries stay. Call Clear first to end up with the document's settings alone.
bool CztDocumentPreferences::ReadFromDocument(const CztmlValueContainer* prefs) {
    // From the last child to the first, so that of a name given twice the first one stays.
    for (int i = prefs->GetIntegerValueCount() - 1; i >= 0; --i) {
        const CztmlIntegerValue* v = prefs->GetIntegerValue(i);
        m_integers[CztString(v->GetName())] = v->GetValue();
    }
    for (int i = prefs->GetBooleanValueCount() - 1; i >= 0; --i) {
        const CztmlBooleanValue* v = prefs->GetBooleanValue(i);
        m_flags[CztString(v->GetName())] = v->GetValue();
    }
    for (int i = prefs->GetRealValueCount() - 1; i >= 0; --i) {
        const CztmlRealValue* v = prefs->GetRealValue(i);
        m_reals[CztString(v->GetName())] = v->GetValue();
    }
    for (int i = prefs->GetStringValueCount() - 1; i >= 0; --i) {
        const CztmlStringValue* v = prefs->GetStringValue(i);
        m_texts[CztString(v->GetName())] = CztString(v->GetValue());
    }
    for (int i = prefs->GetCameraFrameCount() - 1; i >= 0; --i) {
        const CztmlCameraFrame* frame = prefs->GetCameraFrame(i);
        // Starting from a copy supplies near plane, far plane and aspect ratio, and also whatever
        // the frame lacks or gives unusably.
        CztCameraValue camera = m_defaultCamera;
        const double fovx = frame->GetFovX() / kDegrees;
        const double ppx = frame->GetPrincipalPointX();
        const double ppy = frame->GetPrincipalPointY();
        // A field of view outside (0°, 180°) gives no frustum; the camera keeps the default one.
        if (Usable(fovx, ppx, ppy)) {
            double frustum[4];
            // Uses the default camera's aspect ratio and near plane, so the vertical extent
            // follows the default camera and not the view that was saved.
            FitFrustum(fovx, ppx, ppy, camera.aspect, camera.nearPlane, frustum);
            camera.left = frustum[0];
            camera.right = frustum[1];
            camera.bottom = frustum[2];
            camera.top = frustum[3];
        }
        // Without this child the default camera's translation remains; the rotation below is
        // handled alike and independently.
        if (const CztmlTranslation* t = frame->GetTranslation()) {
            camera.SetTranslation(t->GetX(), t->GetY(), t->GetZ());
        }
        if (const CztmlRotation* r = frame->GetRotation()) {
            camera.SetRotation(r->GetX() / kDegrees, r->GetY() / kDegrees, r->GetZ() / kDegrees);
        }
        m_cameras[CztString(frame->GetName())] = camera;
    }
    return true;
}
