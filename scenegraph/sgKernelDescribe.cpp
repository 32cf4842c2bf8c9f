// The property-editor rows of the scene-graph kernel: what each data id from 15000500 up answers,
// kept as one table of rows so that the ids and their answers can be read side by side.

#include "database/core/ztDatabase.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztMessageServer.h"
#include "image/ztImage.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "scenegraph/material/sgMappingGroup.h"
#include "scenegraph/material/sgMaterialMgr.h"
#include "scenegraph/material/sgTexturableColorMaterial.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgCameraEditor.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgKernelSelection.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgTexture.h"
#include "scenegraph/sgWorldSpace.h"
#include "scenegraph/ztOpenGLExtention.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Ids up to this one are handed to GetPropertyValue by GetValue; the table in this document is
// searched for the ids above it.
constexpr std::int32_t kLastNodePropertyId = 15000499;
// Last id for which GetValue fills in the single selected entity. Rows above it find e null, so a
// new row that reads e has to lie at or below this id, or this limit has to move with it.
constexpr std::int32_t kLastPreambleId = 15000584;
constexpr double kRadiansToDegrees = 57.29577951308232;
// Selection mode that greys out the two visibility commands 15000579 and 15000580 at the end of
// GetValue.
constexpr int kNoWorkflowMode = 128;

// The unit names, distance units 0 to 6 then angle units 7 to 9, and the factors from metres and
// from radians.
constexpr const char* kUnitNames[] = {"mm", "cm", "m", "km", "inches", "feet", "miles", "rad", "deg", "gr"};
// Indexed directly by distance unit, so the order has to match the first seven entries of
// kUnitNames. Values are multiplied by the factor: 2.5 metres in unit 1 (cm) gives 2.5 * 100 =
// 250.
constexpr double kMetersTo[] = {1000.0, 100.0, 1.0, 0.001, 39.3701, 3.28084, 0.0006213727366498068};
// Indexed by angle unit minus 7, because the angle units follow the seven distance units in the
// shared numbering.
constexpr double kRadiansTo[] = {1.0, 57.29577951308232, 63.66197723675813};
// Square metres to the squared distance units, as the rows have always shown them (float-rounded).
constexpr double kAreaFactors[] = {1000000.0,
                                   10000.0,
                                   1.0,
                                   1.0000001111620804e-06,
                                   1550.004638671875,
                                   10.763910293579102,
                                   3.861041193431447e-07};

using Choice = std::pair<int, const char*>;

// Each key is given explicitly, so the order of the list is free to differ from the order of the
// keys. Row 15000535, for example, adds key 2 before keys 0 and 1.
void AddChoices(CztDataControl& q, std::initializer_list<Choice> choices) {
    for (const auto& [key, text] : choices) {
        q.AddNamedString(key, CztString(text));
    }
}

// The range is sent only when the request asks for it, so a row can call this on every request
// next to setting its value. SetRangeIfAsked does the same for doubles.
void SetIntRangeIfAsked(CztDataControl& q, int low, int high) {
    if (q.WantsRange()) {
        q.SetIntRange(low, high);
    }
}

void SetRangeIfAsked(CztDataControl& q, double low, double high) {
    if (q.WantsRange()) {
        q.SetRange(low, high);
    }
}

// Passes exactly one int, so the format must hold a single %d and nothing else that consumes an
// argument.
CztString Formatted(const char16_t* format, int value) {
    CztString text;
    text.Format(format, value);
    return text;
}

// "%d face" or "%d child", plural above one, "NO face" for none.
CztString CountText(const char16_t* format, int count) {
    if (count == 0) {
        return CztString("NO face");
    }
    // The format holds the singular word and the plural is made by appending an "s": 1 gives "1
    // face", 3 gives "3 face" and then "3 faces".
    CztString text = Formatted(format, count);
    if (count > 1) {
        text += CztString("s");
    }
    return text;
}

} // namespace

// One request being answered, with what the rows share: the kernel, the selection and the
// subjects the preamble found.
struct CsgKernelRows {
    // Held by reference, as is the request below. An instance lives for one GetValue call, and
    // rows may write back to the kernel through it, as 15000515 and 15000545 do.
    CsgKernel& kernel;
    CztDataControl& q;
    // May be null; the rows that look things up by id test it or pass it on.
    CztDatabase* db;
    std::vector<CztEntity*> entities;
    // The one selected entity, when exactly one is selected.
    CztEntity* e = nullptr;

    // Null when there is no scene, or when the scene has no current view. The display rows then
    // leave the request as it came.
    CsgDrawContext* DrawContext() const {
        return kernel.m_pScene ? kernel.m_pScene->GetCurrentViewContext() : nullptr;
    }
    // Falls back to 2, metres, when there are no preferences, which makes DistanceFactor 1.0 and
    // leaves lengths unconverted.
    int DistanceUnit() const {
        const CztPreferences_Itf* p = kernel.GetPreferences();
        return p ? p->GetDistMeasurementUnits() : 2;
    }
    // Falls back to 8, degrees, when there are no preferences.
    int AngleUnit() const {
        const CztPreferences_Itf* p = kernel.GetPreferences();
        return p ? p->GetAngleMeasurementUnits() : 8;
    }
    // Multiplier from metres to the preferred unit. A unit outside 0 to 6 gives 1.0, so the value
    // is shown in metres rather than read past the end of the table.
    double DistanceFactor() const {
        const int unit = DistanceUnit();
        return unit >= 0 && unit <= 6 ? kMetersTo[unit] : 1.0;
    }
    // Multiplier from radians. Unit 8 reads kRadiansTo[1], so an angle of 1.5708 radians shows as
    // about 90. A unit outside 7 to 9 leaves the value in radians.
    double AngleFactor() const {
        const int unit = AngleUnit();
        return unit >= 7 && unit <= 9 ? kRadiansTo[unit - 7] : 1.0;
    }
    // One range covers distance and angle units alike, since they share a numbering; an unknown
    // unit gives an empty name.
    static CztString UnitName(int unit) { return CztString(unit >= 0 && unit <= 9 ? kUnitNames[unit] : ""); }
    // A null database counts as not being a virtual tour.
    bool IsVirtualTour() const { return db && db->IsPanvelDocument(); }

    std::vector<CztMaterial*> SelectedMaterials() const { return CsgSelectedMaterials(db); }
    // The first selected material, when it is a texturable colour material.
    CsgTexturableColorMaterial* Material() const {
        // Only the front of the selection is looked at: if it is of another kind the result is
        // null, even when a texturable material follows it. The selection is collected anew on
        // each call.
        const std::vector<CztMaterial*> materials = SelectedMaterials();
        return materials.empty() ? nullptr : dynamic_cast<CsgTexturableColorMaterial*>(materials.front());
    }
    // Every selected texturable material shares the first one's value exactly.
    template <typename Get>
    bool SelectedMaterialsAgree(Get get) const {
        // Materials of other kinds are skipped rather than counted as a difference, and a
        // selection with no texturable material agrees trivially. The comparison is exact, with no
        // tolerance for nearly equal values.
        bool first = true;
        double value = 0.0;
        for (CztMaterial* m : SelectedMaterials()) {
            if (auto* t = dynamic_cast<CsgTexturableColorMaterial*>(m)) {
                if (first) {
                    value = get(*t);
                    first = false;
                } else if (get(*t) != value) {
                    return false;
                }
            }
        }
        return true;
    }
    CztImage* TextureImage(CsgTexturableColorMaterial& m) const {
        // The cast gives null both for an untextured material and for a texture that does not come
        // from a file, so callers have one null case to handle.
        auto* file = dynamic_cast<CsgFileTexture*>(m.GetTexturableColor().GetTexture());
        return file ? file->GetImage() : nullptr;
    }

    // The ruler rows with one selected ruler; the several-entity form of the name row.
    void RulerRow();
    void ImagePlaneDistanceRow();
    void NameRow();
    void ContentsRow();
    void ShowHideRow();
    void TextureImageRow(int id);
    void SizeEstimateRow();
    void DisplayRow(CsgDrawContext& d);
    void MappingGroupRow();

    struct Row {
        std::int32_t first;
        std::int32_t last;
        // A plain function pointer, so the lambdas in the table cannot capture anything. Whatever
        // a row needs has to come in through the CsgKernelRows argument.
        void (*answer)(CsgKernelRows&);
    };
    // The rows from 15000500 up, in id order; a member so that its rows reach the kernel's settings.
    static const Row kRows[];
    static const Row* FindRow(std::int32_t id);
};

namespace {

// Accepts null and returns null for it, which lets rows pass e without checking it first.
CsgCamera* AsCamera(CztEntity* e) { return dynamic_cast<CsgCamera*>(e); }

} // namespace

// Has three outcomes besides leaving the request alone: hidden in a virtual tour, the distance of
// the one selected camera, or a common distance when several entities are selected and all are
// cameras that agree.
void CsgKernelRows::ImagePlaneDistanceRow() {
    if (IsVirtualTour()) {
        q.SetVisible(false);
        return;
    }
    if (e) {
        if (CsgCamera* camera = AsCamera(e)) {
            q.SetEnabled(true);
            q.SetDouble(camera->GetImagePlaneDistance());
            q.SetVisible(true);
        }
        // A single selected entity that is not a camera leaves the request as it came. The return
        // also keeps it out of the comparison below, which is meant for several entities.
        return;
    }
    CsgCamera* first = entities.empty() ? nullptr : AsCamera(entities.front());
    if (!first) {
        return;
    }
    // One differing distance or one entity that is not a camera hides the row, so the value shown
    // holds for the whole selection. The distances are compared exactly.
    for (CztEntity* entity : entities) {
        CsgCamera* camera = AsCamera(entity);
        if (!camera || camera->GetImagePlaneDistance() != first->GetImagePlaneDistance()) {
            q.SetVisible(false);
            return;
        }
    }
    q.SetEnabled(true);
    q.SetDouble(first->GetImagePlaneDistance());
    q.SetVisible(true);
}

void CsgKernelRows::NameRow() {
    // With several entities selected e is null, and the first of them supplies the name; an empty
    // selection leaves the request untouched.
    CztEntity* subject = e ? e : (entities.empty() ? nullptr : entities.front());
    if (!subject) {
        return;
    }
    // Locators answer through GetName() instead of the m_sName member read for all other entities,
    // so this test has to come first.
    if (auto* locator = dynamic_cast<CsgLocator*>(subject)) {
        q.SetText(locator->GetName());
    } else {
        q.SetText(subject->m_sName);
    }
}

void CsgKernelRows::ContentsRow() {
    // Hides the row when nothing or more than one entity is selected, since e is null in both
    // cases. The world space is turned away here, before the group test below can count its
    // children.
    if (!e || dynamic_cast<CsgWorldSpace*>(e)) {
        q.SetVisible(false);
        return;
    }
    // Meshes are tested before groups, so an entity that is both would report faces. An entity
    // that is neither leaves the request unchanged.
    if (auto* mesh = dynamic_cast<CsgMesh*>(e)) {
        q.SetVisible(true);
        q.SetText(CountText(u"%d face", mesh->GetFaceCount()));
    } else if (auto* group = dynamic_cast<CsgGroup*>(e)) {
        q.SetVisible(true);
        q.SetText(CountText(u"%d child", group->ChildCount()));
    }
}

// Answers all of 15000557 to 15000570 and picks the value from the id. Distance rulers supply the
// end points, total length, unit and lengths per axis; angle rulers supply the angle and its unit.
// A selection without a ruler leaves the request alone.
void CsgKernelRows::RulerRow() {
    const int id = q.GetId();
    if (entities.size() > 1) {
        bool anyRuler = false;
        for (CztEntity* entity : entities) {
            if (dynamic_cast<CsgDistanceRuler*>(entity) || dynamic_cast<CsgAngleRuler*>(entity)) {
                anyRuler = true;
                // Each ruler overwrites the text of the one before, so the name shown is that of
                // the last ruler in the selection.
                if (id == 15000557) {
                    q.SetText(entity->m_sName);
                }
            }
        }
        if (anyRuler) {
            // With several entities the name row is the one that stays; the thirteen value rows
            // are hidden because they describe a single ruler.
            q.SetVisible(id == 15000557);
        }
        return;
    }
    // With nothing selected e is null, both casts give null and the test below ends the row.
    auto* distance = dynamic_cast<CsgDistanceRuler*>(e);
    auto* angle = dynamic_cast<CsgAngleRuler*>(e);
    if (!distance && !angle) {
        return;
    }
    q.SetVisible(true);
    if (id == 15000557) {
        q.SetText(e->m_sName);
        q.SetChecked(false);
        return;
    }
    if (distance) {
        if (id >= 15000558 && id <= 15000563) {
            // Six ids cover two points of three coordinates. For 15000562 the point is B and the
            // index is (15000562 - 15000558) % 3 = 1, its second coordinate. The points are stored
            // in the ruler's local space and converted to world space before one coordinate is
            // taken; no unit factor is applied here.
            const CztVect3<double> local = id <= 15000560 ? distance->GetPointA() : distance->GetPointB();
            q.SetDouble(distance->LocalToWorldPoint(local)[(id - 15000558) % 3]);
        } else if (id == 15000566) {
            q.SetDouble(distance->ComputeDistance() * DistanceFactor());
            q.SetChecked(true);
        } else if (id == 15000567) {
            q.SetText(UnitName(DistanceUnit()));
            q.SetChecked(true);
        } else if (id >= 15000568 && id <= 15000570) {
            // The order of the array follows the ids: 15000568 is X, 15000569 is Y and 15000570 is
            // Z. Unlike the coordinates above, these are converted to the preferred unit.
            const double lengths[] = {distance->GetLengthX(), distance->GetLengthY(), distance->GetLengthZ()};
            q.SetDouble(lengths[id - 15000568] * DistanceFactor());
            q.SetChecked(true);
        }
    } else if (id == 15000564) {
        q.SetText(UnitName(AngleUnit()));
        q.SetChecked(true);
        q.SetEnabled(true);
    } else if (id == 15000565) {
        // The angle is computed in radians, and AngleFactor turns it into the unit that row
        // 15000564 names.
        q.SetDouble(angle->ComputeAngle() * AngleFactor());
        q.SetChecked(true);
    }
}

// Serves the width (15000510), the height (15000511) and, for any other id, the pixel format; the
// table sends it 15000521 for the last.
void CsgKernelRows::TextureImageRow(int id) {
    CsgTexturableColorMaterial* m = Material();
    if (!m) {
        return;
    }
    // Counts every selected material, not just the texturable ones, because the figures describe
    // one image.
    if (SelectedMaterials().size() > 1) {
        q.SetVisible(false);
        return;
    }
    q.SetVisible(true);
    CztImage* image = TextureImage(*m);
    CztString text;
    if (image) {
        if (id == 15000510) {
            text.Format(u"Width: %d", image->GetWidth());
        } else if (id == 15000511) {
            text.Format(u"Height: %d", image->GetHeight());
        } else {
            text.Format(u"%s%d-%d", "Pixel Format : ", image->GetChannelCount(), image->GetBitsPerChannel());
        }
    }
    // Also reached without an image; the row then stays visible with an empty text instead of
    // keeping an earlier one.
    q.SetText(text);
}

// Derives a height x from the size mode and a width as aspect times x, then shrinks both to fit
// the largest allowed texture. With mode 1, 1000000 pixels, 50 percent and an aspect of 1.5, x is
// 1000 * 50 / 100 = 500, giving 750x500; a limit of 375 then reduces it to 375x250.
void CsgKernelRows::SizeEstimateRow() {
    const CsgTextureExtractionOptions& o = kernel.m_textureExtraction;
    // The aspect comes from the saved extraction settings, while the mode and its parameters come
    // from the current ones.
    const double aspect = kernel.m_savedTextureExtraction.m_dAspect;
    const double pixels = static_cast<double>(kernel.m_nPixelCount);
    double x = 0.0;
    bool sized = true;
    switch (o.m_nSizeMode) {
    case 0:
        // The square root turns a pixel count into the side of a square of that many pixels; this
        // mode takes half of that side.
        x = 0.5 * std::sqrt(pixels);
        break;
    case 1:
        x = std::sqrt(pixels) * o.m_nPercentage / 100.0;
        break;
    case 3:
        x = o.m_nSquareSize;
        break;
    case 4:
        x = o.m_nDensity * o.m_dLength;
        break;
    default:
        // An unlisted mode has no size to work from and ends up as 1x1.
        sized = false;
        break;
    }
    double limit = 1.0e9;
    if (const CztPreferences_Itf* p = kernel.GetPreferences()) {
        limit = p->GetMaxExtractTextureSize();
    }
    // Without a probed GL context the preference alone bounds the size.
    if (const CztOpenGLExtention& gl = CztOpenGLExtention::Instance(); gl.IsInitialised()) {
        limit = std::min(limit, static_cast<double>(gl.GetMaxTextureSize()));
    }
    // std::clamp below requires its upper bound to be no smaller than its lower bound of 1.0, so a
    // zero or negative preference must not get through.
    limit = std::max(limit, 1.0);
    // Worked in doubles: the aspect times the size may not fit an int before it is bounded.
    double width = sized ? std::trunc(aspect * x) : 1.0;
    double height = sized ? std::trunc(x) : 1.0;
    width = width >= 1.0 ? width : 1.0; // NaN too
    height = height >= 1.0 ? height : 1.0;
    if (width > limit) {
        // The height has to be scaled before width is overwritten, since the ratio needs the old
        // width. The height is tested afterwards, on the already reduced value, so that both sides
        // end within the limit with the proportions roughly kept.
        height = std::trunc(limit / width * height);
        width = limit;
    }
    if (height > limit) {
        width = std::trunc(limit / height * width);
        height = limit;
    }
    // Scaling can truncate a side to zero: 3000x1 with a limit of 1000 gives a height of
    // trunc(0.33) = 0. The clamp lifts it back to 1.
    const int w = static_cast<int>(std::clamp(width, 1.0, limit));
    const int h = static_cast<int>(std::clamp(height, 1.0, limit));
    q.SetVisible(true);
    CztString text;
    text.Format(u"%dx%d\tpixels", w, h);
    q.SetText(text);
}

// Folds the shown state of the selected nodes into one value and picks the command's label from
// it. One shown and one hidden node, for example, give Mixed and label 15100101; when all are
// shown, or nothing is selected, the label is 15100100.
void CsgKernelRows::ShowHideRow() {
    enum class State { None, AllHidden, AllShown, Mixed };
    State state = State::None;
    bool showable = false;
    for (CztEntity* entity : entities) {
        q.SetUnhandled(false);
        auto* node = dynamic_cast<CsgTransformed*>(entity);
        if (node && node->CanShowHide()) {
            const State own = node->IsShown() ? State::AllShown : State::AllHidden;
            if (state == State::None) {
                state = own;
            } else if (state != own) {
                // Mixed is final: own is only ever AllShown or AllHidden, so a later node can
                // differ from Mixed but never equal it.
                state = State::Mixed;
            }
            showable = true;
        } else {
            q.SetText(CztLabel::GetLabel(15100100));
            showable = false;
        }
    }
    q.SetText(CztLabel::GetLabel(state != State::AllShown && showable ? 15100101 : 15100100));
}

// Row ranges are inclusive and do not overlap, and an id in a gap between them is left unanswered
// by GetValue. An answer that does not find its subject usually returns without touching the
// request.
const CsgKernelRows::Row CsgKernelRows::kRows[] = {
    // Node rows.
    {15000501, 15000501,
     [](CsgKernelRows& r) {
         if (CsgCamera* camera = AsCamera(r.e)) {
             r.q.SetEnabled(true);
             r.q.SetDouble(CsgFreeCamEditor(camera).GetFocalLength(24.0));
         }
     }},
    {15000502, 15000502, [](CsgKernelRows& r) { r.ImagePlaneDistanceRow(); }},
    // Material rows; 15000503 is not answered.
    {15000504, 15000504,
     [](CsgKernelRows& r) {
         if (auto* m = r.Material()) {
             r.q.SetText(m->m_sName);
         }
     }},
    {15000505, 15000505,
     [](CsgKernelRows& r) {
         if (auto* m = r.Material()) {
             const CsgColor3& c = m->GetTexturableColor().GetColor();
             // The control is given its bytes in the order blue, green, red, the reverse of the
             // usual reading; swapping them would exchange red and blue in the editor.
             const std::uint8_t bytes[3] = {c.blue, c.green, c.red};
             r.q.SetColor(bytes);
             // The plain colour is shown when there is no texture. Rows 15000508, 15000509 and
             // 15000512 test the opposite, so they and this row replace each other.
             r.q.SetVisible(!m->GetTexturableColor().IsTextured());
         }
     }},
    {15000506, 15000506,
     [](CsgKernelRows& r) {
         if (auto* m = r.Material()) {
             r.q.SetDouble(m->GetTransparency());
             SetRangeIfAsked(r.q, 0.0, 1.0);
             // The value set above is the first material's, so the row is shown only when it holds
             // for all selected texturable materials.
             r.q.SetVisible(r.SelectedMaterialsAgree([](auto& t) { return t.GetTransparency(); }));
         }
     }},
    {15000507, 15000507,
     [](CsgKernelRows& r) {
         if (auto* m = r.Material()) {
             r.q.SetDouble(m->GetExposureLevel());
             SetRangeIfAsked(r.q, -100.0, 100.0);
             r.q.SetVisible(r.SelectedMaterialsAgree([](auto& t) { return t.GetTransparency(); }));
         }
     }},
    {15000508, 15000508,
     [](CsgKernelRows& r) {
         if (auto* m = r.Material()) {
             r.q.SetUnhandled(false);
             r.q.SetEnabled(true);
             r.q.SetVisible(m->GetTexturableColor().IsTextured());
         }
     }},
    {15000509, 15000509,
     [](CsgKernelRows& r) {
         if (auto* m = r.Material()) {
             auto* file = dynamic_cast<CsgFileTexture*>(m->GetTexturableColor().GetTexture());
             r.q.SetUnhandled(false);
             r.q.SetVisible(m->GetTexturableColor().IsTextured());
             // Enabled only for a texture read from a file whose name equals the path the kernel
             // gives for this material; any other kind of texture makes file null and disables the
             // row.
             r.q.SetEnabled(file && file->GetFileName() == r.kernel.GetTextureFilePath(*m));
         }
     }},
    {15000510, 15000511, [](CsgKernelRows& r) { r.TextureImageRow(r.q.GetId()); }},
    {15000512, 15000512,
     [](CsgKernelRows& r) {
         if (auto* m = r.Material()) {
             r.q.SetInt(m->m_nId);
             r.q.SetVisible(m->GetTexturableColor().IsTextured());
         }
     }},
    {15000513, 15000513,
     [](CsgKernelRows& r) {
         if (r.Material()) {
             r.q.SetEnabled(true);
             r.q.SetInt(r.kernel.m_nMaterialChoices[0]);
         }
     }},
    {15000514, 15000514,
     [](CsgKernelRows& r) {
         auto* m = r.Material();
         if (!m) {
             return;
         }
         r.q.SetEnabled(true);
         r.q.SetNamedValues();
         const CsgMaterialMgr manager(r.db);
         std::vector<std::int32_t> meshes;
         // The collection returned is owned here and freed when the row ends. It may be null,
         // which the loop condition tests on every pass.
         std::unique_ptr<CztCollection<CsgMappingGroup*>> groups(manager.CollectMappingGroupsOfMaterial(m->m_nId));
         for (int i = 0; groups && i < groups->GetCount(); ++i) {
             const std::int32_t mesh = groups->At(i)->GetEntityId();
             // Several mapping groups can lie on one mesh, so each mesh id is kept once, in order
             // of first appearance: groups on meshes 12, 12 and 15 give the list 12, 15.
             if (std::find(meshes.begin(), meshes.end(), mesh) == meshes.end()) {
                 meshes.push_back(mesh);
             }
         }
         int key = 0;
         for (std::int32_t id : meshes) {
             if (CztEntity* mesh = r.db->GetEntity(id)) {
                 // The key is a position in the list, not an entity id. An id that no longer finds
                 // an entity is skipped without using up a key, so the keys stay consecutive from
                 // 0.
                 r.q.AddNamedString(key++, mesh->m_sName);
             }
         }
     }},
    {15000515, 15000515,
     [](CsgKernelRows& r) {
         if (r.Material()) {
             r.q.SetEnabled(true);
             // Reading this row can change the kernel: a current element in the scene replaces the
             // stored choice. An index of -1, or no scene, leaves the stored choice as it was.
             if (r.kernel.m_pScene && r.kernel.m_pScene->GetCurrentElementIndex() != -1) {
                 r.kernel.m_nMaterialChoices[1] = r.kernel.m_pScene->GetCurrentElementIndex();
             }
             r.q.SetInt(r.kernel.m_nMaterialChoices[1]);
         }
     }},
    {15000516, 15000516,
     [](CsgKernelRows& r) {
         auto* m = r.Material();
         if (!m) {
             return;
         }
         r.q.SetEnabled(true);
         r.q.SetNamedValues();
         CztCollection<std::int32_t> ids;
         CsgMaterialMgr(r.db).CollectMappingGroupIdsOfMaterial(*m, ids);
         for (int i = 0; i < ids.GetCount(); ++i) {
             // Here the key is the mapping group id itself, unlike the mesh list of 15000514 where
             // it is a position. Id 7 appears as "FaceGroup_7" under key 7.
             r.q.AddNamedString(ids.At(i), Formatted(u"FaceGroup_%d", ids.At(i)));
         }
     }},
    {15000517, 15000517,
     [](CsgKernelRows& r) {
         // Answered whether or not a material is selected, as are the rows from here to 15000520.
         r.q.SetEnabled(true);
         r.q.SetInt(r.kernel.m_nMaterialChoices[2]);
     }},
    {15000518, 15000518,
     [](CsgKernelRows& r) {
         r.q.SetEnabled(true);
         r.q.SetNamedValues();
         if (!r.db) {
             return;
         }
         int key = 0;
         for (CztMapIterator<CztMaterial*> it = r.db->GetMaterials(); !it.IsDone(); it.Next()) {
             if (dynamic_cast<CsgTexturableColorMaterial*>(it.Current())) {
                 // Keys number the texturable materials alone. With a texturable, another kind and
                 // a texturable material in the database, the first and third get keys 0 and 1, so
                 // a key is not a material id.
                 r.q.AddNamedString(key++, it.Current()->m_sName);
             }
         }
     }},
    {15000519, 15000519, [](CsgKernelRows& r) { r.q.SetBool(r.kernel.m_bMaterialFlagA); }},
    {15000520, 15000520, [](CsgKernelRows& r) { r.q.SetBool(r.kernel.m_bMaterialFlagB); }},
    {15000521, 15000521, [](CsgKernelRows& r) { r.TextureImageRow(15000521); }},
    // Texture extraction, projection and snapshot settings; 15000522 is not answered.
    {15000523, 15000523, [](CsgKernelRows& r) { r.q.SetInt(r.kernel.m_nTextureValueA); }},
    {15000524, 15000524,
     [](CsgKernelRows& r) {
         r.q.SetInt(r.kernel.m_nTextureValueA);
         SetIntRangeIfAsked(r.q, 1, 99);
     }},
    {15000525, 15000525, [](CsgKernelRows& r) { r.q.SetInt(r.kernel.m_textureExtraction.m_nI5); }},
    {15000526, 15000526, [](CsgKernelRows& r) { r.q.SetBool(r.kernel.m_textureExtraction.m_nB5 != 0); }},
    {15000527, 15000527, [](CsgKernelRows& r) { r.q.SetBool(r.kernel.m_textureExtraction.m_b3); }},
    {15000528, 15000528,
     [](CsgKernelRows& r) {
         r.q.SetBool(r.kernel.m_textureExtraction.m_nB4 != 0);
         // The value is set in either case, but without this flag the row is marked as handled and
         // then hidden.
         if (!r.kernel.m_bRow528) {
             r.q.SetUnhandled(false);
             r.q.SetVisible(false);
         }
     }},
    {15000529, 15000529, [](CsgKernelRows& r) { r.q.SetInt(r.kernel.m_textureExtraction.m_nI0); }},
    {15000530, 15000530,
     [](CsgKernelRows& r) {
         const CsgTextureExtractionOptions& o = r.kernel.m_textureExtraction;
         r.q.SetInt(o.m_nSquareSize);
         SetIntRangeIfAsked(r.q, 1, 10000);
         // The square size, the percentage (15000636) and the density (15000637) are each visible
         // in their own size mode, 3, 1 and 4, so at most one of them shows at a time.
         r.q.SetVisible(o.m_nSizeMode == 3);
     }},
    {15000531, 15000531,
     [](CsgKernelRows& r) {
         // Caption for whichever of the three size fields is visible. The modes tested here have
         // to match the visibility tests in 15000530, 15000636 and 15000637; in any other mode the
         // caption is hidden along with the fields.
         switch (r.kernel.m_textureExtraction.m_nSizeMode) {
         case 3:
             r.q.SetText(CztString("Square Size in pixels:"));
             break;
         case 4:
             r.q.SetText(CztString("pixels in dist unit:"));
             break;
         case 1:
             r.q.SetText(CztString("% of size estimation:"));
             break;
         default:
             r.q.SetVisible(false);
             return;
         }
         r.q.SetVisible(true);
     }},
    {15000532, 15000532, [](CsgKernelRows& r) { r.q.SetInt(r.kernel.m_textureExtraction.m_nSizeMode); }},
    {15000533, 15000533, [](CsgKernelRows& r) { AddChoices(r.q, {{1, "Best"}, {3, "Custom"}, {4, "Density"}}); }},
    {15000534, 15000534, [](CsgKernelRows& r) { AddChoices(r.q, {{0, "List"}, {1, "Thumbnails"}}); }},
    {15000535, 15000535,
     [](CsgKernelRows& r) {
         AddChoices(r.q, {{2, "Area Weighted"}, {0, "Vertex Weighted"}, {1, "Use all shots "}});
     }},
    {15000536, 15000536,
     [](CsgKernelRows& r) { AddChoices(r.q, {{0, "Smart"}, {1, "Linear"}, {2, "PSD (manual)"}}); }},
    {15000537, 15000537, [](CsgKernelRows& r) { r.q.SetInt(r.kernel.m_nTextureOptionE); }},
    {15000538, 15000538, [](CsgKernelRows& r) { r.SizeEstimateRow(); }},
    {15000539, 15000539,
     [](CsgKernelRows& r) {
         // The keys are positions, not sizes: 6 stands for 1024. Key 8, "Custom", is the one that
         // rows 15000541 and 15000542 compare against to enable the width and height.
         AddChoices(r.q, {{1, "32"},
                          {2, "64"},
                          {3, "128"},
                          {4, "256"},
                          {5, "512"},
                          {6, "1024"},
                          {7, "2048"},
                          {8, "Custom"}});
     }},
    {15000540, 15000540, [](CsgKernelRows& r) { r.q.SetInt(r.kernel.m_nTextureSizeChoice); }},
    {15000541, 15000541,
     [](CsgKernelRows& r) {
         r.q.SetInt(r.kernel.m_nTextureWidth);
         r.q.SetEnabled(r.kernel.m_nTextureSizeChoice == 8);
     }},
    {15000542, 15000542,
     [](CsgKernelRows& r) {
         r.q.SetInt(r.kernel.m_nTextureHeight);
         r.q.SetEnabled(r.kernel.m_nTextureSizeChoice == 8);
     }},
    {15000543, 15000543, [](CsgKernelRows& r) { r.q.SetBool(r.kernel.m_textureExtraction.m_b1); }},
    {15000544, 15000544, [](CsgKernelRows& r) { r.q.SetBool(r.kernel.m_textureExtraction.m_b2); }},
    {15000545, 15000545,
     [](CsgKernelRows& r) {
         // With one entity selected, reading this row overwrites the stored name: "Wall" gives
         // "Wall_TX". With none or several selected, the name last stored is shown.
         if (r.e) {
             r.kernel.m_sTextureName = r.e->m_sName + CztString("_TX");
         }
         r.q.SetText(r.kernel.m_sTextureName);
     }},
    {15000546, 15000546,
     [](CsgKernelRows& r) {
         AddChoices(r.q, {{1, "Planar"}, {2, "Cubical"}, {3, "Cylindrical"}, {4, "Spherical"}});
     }},
    {15000547, 15000547, [](CsgKernelRows& r) { r.q.SetInt(r.kernel.m_nTextureOptionG); }},
    {15000548, 15000548,
     [](CsgKernelRows& r) {
         AddChoices(r.q, {{1, "Default"},
                          {2, " Z axis"},
                          {3, " Y axis"},
                          {4, " X axis"},
                          {5, "-Z axis"},
                          {6, "-Y axis"},
                          {7, "-X axis"}});
     }},
    {15000549, 15000549, [](CsgKernelRows& r) { r.q.SetInt(r.kernel.m_nTextureOptionF); }},
    // Camera rows of one selected camera.
    {15000550, 15000555,
     [](CsgKernelRows& r) {
         CsgCamera* camera = AsCamera(r.e);
         if (!camera) {
             return;
         }
         const int id = r.q.GetId();
         const CsgTransformValue& t = camera->GetTransform();
         // The first three ids are the translation and the next three the rotation, converted from
         // radians to degrees. Id 15000554, for example, reads rotation[15000554 - 15000553],
         // which is index 1.
         r.q.SetDouble(id <= 15000552 ? t.GetTranslation()[id - 15000550]
                                      : t.GetRotation()[id - 15000553] * kRadiansToDegrees);
         r.q.SetChecked(false);
     }},
    {15000556, 15000556,
     [](CsgKernelRows& r) {
         // Falls back to the first of several selected entities, and answers only if that one is a
         // camera.
         if (CsgCamera* camera = AsCamera(r.e ? r.e : (r.entities.empty() ? nullptr : r.entities.front()))) {
             r.q.SetText(camera->m_sName);
             r.q.SetChecked(false);
         }
     }},
    {15000557, 15000570, [](CsgKernelRows& r) { r.RulerRow(); }},
    {15000571, 15000571, [](CsgKernelRows& r) { r.NameRow(); }},
    {15000572, 15000572, [](CsgKernelRows& r) { r.ContentsRow(); }},
    // World-space rows.
    {15000573, 15000573,
     [](CsgKernelRows& r) {
         CsgWorldSpace* w = r.kernel.m_pWorldSpace;
         r.q.SetEnabled(w != nullptr);
         // The scale is converted from metres to a unit by the kernel. Without a world space the
         // row shows 1.0 and is disabled.
         r.q.SetDouble(w ? r.kernel.MetersToUnit(w->GetUnitScale()) : 1.0);
     }},
    {15000574, 15000574, [](CsgKernelRows& r) { r.q.SetText(CztString("Distance :")); }},
    {15000575, 15000578,
     [](CsgKernelRows& r) {
         CsgWorldSpace* w = r.kernel.m_pWorldSpace;
         bool on = false;
         if (w) {
             // A difference between the unit scale and the reference distance counts as a pending
             // change; three of the four commands below depend on it.
             const bool pending = w->GetUnitScale() != w->GetReferenceDistance();
             switch (r.q.GetId()) {
             case 15000575:
                 on = r.db && w->HasAxisFrame(*r.db, nullptr);
                 break;
             case 15000576:
                 // Enabled when the world space has been moved from the default transform, or when
                 // a scale change is pending.
                 on = w->GetTransform() != CsgTransformValue() || pending;
                 break;
             case 15000577:
                 // A pending change is not enough here: a reference pair is needed too, except in
                 // a virtual tour, which does without one.
                 on = (w->HasReferencePair() || r.IsVirtualTour()) && pending;
                 break;
             default:
                 on = pending;
                 break;
             }
         }
         r.q.SetEnabled(on);
         // The value is set only for an enabled command; a disabled one leaves the request's value
         // as it came.
         if (on) {
             r.q.SetBool(true);
         }
     }},
    // Visibility commands.
    {15000579, 15000579, [](CsgKernelRows& r) { r.ShowHideRow(); }},
    {15000580, 15000580, [](CsgKernelRows& r) { r.q.SetText(CztLabel::GetLabel(15100102)); }},
    {15000581, 15000581, [](CsgKernelRows& r) { r.q.SetEnabled(true); }},
    {15000582, 15000582,
     [](CsgKernelRows& r) {
         r.q.SetEnabled(true);
         r.q.SetText(r.kernel.GetSnapshotFileName());
     }},
    {15000583, 15000583,
     [](CsgKernelRows& r) {
         r.q.SetEnabled(true);
         r.q.SetInt(r.kernel.m_nSnapshotWidth);
     }},
    {15000584, 15000584,
     [](CsgKernelRows& r) {
         r.q.SetEnabled(true);
         r.q.SetInt(r.kernel.m_nSnapshotHeight);
     }},
    // Display settings of the current view.
    {15000586, 15000633,
     [](CsgKernelRows& r) {
         if (CsgDrawContext* d = r.DrawContext()) {
             r.DisplayRow(*d);
         }
     }},
    {15000636, 15000636,
     [](CsgKernelRows& r) {
         const CsgTextureExtractionOptions& o = r.kernel.m_textureExtraction;
         r.q.SetInt(o.m_nPercentage);
         SetIntRangeIfAsked(r.q, 1, 100);
         r.q.SetVisible(o.m_nSizeMode == 1);
     }},
    {15000637, 15000637,
     [](CsgKernelRows& r) {
         const CsgTextureExtractionOptions& o = r.kernel.m_textureExtraction;
         r.q.SetInt(o.m_nDensity);
         SetIntRangeIfAsked(r.q, 1, 1000);
         r.q.SetVisible(o.m_nSizeMode == 4);
     }},
    {15000638, 15000643, [](CsgKernelRows& r) { r.MappingGroupRow(); }},
    {15000644, 15000644,
     [](CsgKernelRows& r) {
         r.q.SetUnhandled(false);
         r.q.SetVisible(true);
         r.q.SetEnabled(true);
     }},
};

// Describes the scene's current mapping group, g, while s holds all current groups and is used to
// tell whether one answer fits them all. Without a current group the request is left alone, apart
// from the two rows hidden just below.
void CsgKernelRows::MappingGroupRow() {
    CsgScene_Itf* scene = kernel.m_pScene;
    CsgMappingGroup* g = scene ? scene->GetCurrentMappingGroup() : nullptr;
    CztCollection<CsgMappingGroup*> s;
    if (scene) {
        scene->CollectCurrentMappingGroups(s);
    }
    const std::int32_t id = q.GetId();
    // The material and mesh names belong to a single group, so both are hidden for several groups.
    // This comes before the test of g, so it applies even without a current group.
    if ((id == 15000641 || id == 15000642) && s.GetCount() > 1) {
        q.SetVisible(false);
        return;
    }
    if (!g) {
        return;
    }
    CztMaterial* material = db ? g->FindMaterial(*db) : nullptr;
    switch (id) {
    case 15000638:
        q.SetText(g->m_sName);
        break;
    case 15000639:
    case 15000640: {
        // Density is U x V; size is U alone, shown only when every group of the selection has the same U.
        const auto value = [id](const CztMappingGroup& group) {
            // The factors are widened to double before they are multiplied, and the same function
            // is used for g and for each selected group, so equal groups compare equal exactly.
            return id == 15000639 ? double(group.GetScale()) * double(group.GetRatio())
                                  : double(group.GetScale());
        };
        const double v = value(*g);
        for (int i = 0; i < s.GetCount(); ++i) {
            // A single group is not compared, so g's value is shown as it is.
            if (s.GetCount() > 1 && value(*s.At(i)) != v) {
                q.SetVisible(false);
                return;
            }
        }
        q.SetVisible(true);
        const int unit = DistanceUnit();
        CztString text;
        // Dividing by the area factor turns a figure per square metre into one per squared unit:
        // 250000 with centimetres is 250000 / 10000 = 25. An unknown unit divides by 1.0.
        text.Format(u"%f", v / (unit >= 0 && unit <= 6 ? kAreaFactors[unit] : 1.0));
        q.SetText(text);
        break;
    }
    case 15000641: {
        q.SetVisible(true);
        q.SetText(material ? material->m_sName : CztString("None"));
        break;
    }
    case 15000642: {
        q.SetVisible(true);
        CztEntity* mesh = db ? g->FindEntity(*db) : nullptr;
        q.SetText(mesh ? mesh->m_sName : CztString());
        break;
    }
    case 15000643:
        q.SetUnhandled(false);
        q.SetVisible(true);
        q.SetEnabled(material != nullptr);
        break;
    default:
        break;
    }
}

const CsgKernelRows::Row* CsgKernelRows::FindRow(std::int32_t id) {
    // The first range holding the id wins. This function has to stay below the table: the class
    // declares kRows without a size, and the loop needs the size that the definition supplies.
    for (const Row& row : kRows) {
        if (id >= row.first && id <= row.last) {
            return &row;
        }
    }
    return nullptr;
}

// Answers the display settings from the current view's context and never reads the selected
// entity, which GetValue does not set for these ids. Ids in its range without a case, such as
// 15000608, leave the request unchanged.
void CsgKernelRows::DisplayRow(CsgDrawContext& d) {
    // Switches on the rows that make sense only with mesh overlays; they still report their value
    // when disabled.
    const bool overlays = d.IsMeshOverlaysAllowed();
    const int shading = d.GetShadingMode();
    CsgCamera* camera = d.GetCamera();
    switch (q.GetId()) {
    case 15000586:
        q.SetEnabled(d.IsTransparencyEnabled() && d.IsShowCameraImages());
        SetIntRangeIfAsked(q, 0, 100);
        q.SetInt(d.GetImageOpacity());
        break;
    case 15000632:
        SetIntRangeIfAsked(q, 0, 100);
        q.SetInt(d.GetOverlayOpacity());
        q.SetEnabled(overlays);
        break;
    case 15000587:
        // The transparency level needs both the transparency setting and shading mode 2, the mode
        // that row 15000588 also requires before transparency can be toggled.
        q.SetEnabled(d.IsTransparencyEnabled() && shading == 2);
        q.SetText(CztString("Level"));
        break;
    case 15000630:
        q.SetDouble(d.GetImageBrightness());
        break;
    case 15000588:
        q.SetEnabled(shading == 2);
        q.SetBool(d.IsTransparencyEnabled());
        break;
    case 15000589:
        q.SetBool(overlays);
        break;
    case 15000590:
        q.SetBool(d.IsCullFaces());
        break;
    case 15000591:
        q.SetBool(d.IsShowFacesOverlay());
        q.SetEnabled(overlays);
        break;
    case 15000592:
        q.SetBool(d.IsShowEdgesOverlay());
        q.SetEnabled(overlays);
        break;
    case 15000593:
        q.SetBool(d.IsShowLocators());
        break;
    case 15000594:
        q.SetBool(d.IsShowLinesAndRulers());
        // The lines, names and all-locators rows depend on locators being shown, so they are
        // disabled together when row 15000593 is off.
        q.SetEnabled(d.IsShowLocators());
        break;
    case 15000595:
        q.SetBool(d.IsShowLocatorNames());
        q.SetEnabled(d.IsShowLocators());
        break;
    case 15000596:
        q.SetBool(d.IsShowAllLocators());
        q.SetEnabled(d.IsShowLocators());
        break;
    case 15000597:
        q.SetBool(d.IsShowCameraImages());
        break;
    case 15000598:
        q.SetBool(d.IsShowCameras());
        break;
    case 15000599:
        q.SetBool(d.IsShowGuidingLines());
        break;
    case 15000600:
        q.SetInt(shading);
        break;
    case 15000601:
    case 15000602:
    case 15000603: {
        // Three ids select shading modes 0, 3 and 2, in that order, so the mode cannot be had by
        // subtracting from the id. A row is on when its mode is current and display mode is on as
        // well.
        const int mode = q.GetId() == 15000601 ? 0 : (q.GetId() == 15000602 ? 3 : 2);
        q.SetBool(shading == mode && d.IsDisplayMode());
        q.SetEnabled(overlays);
        break;
    }
    case 15000604:
        q.SetBool(d.IsDisplayMode());
        q.SetEnabled(shading == 2);
        break;
    case 15000605:
        q.SetBool(d.IsShowSplats());
        break;
    case 15000606:
        q.SetBool(d.IsShowLabels());
        break;
    case 15000607:
        q.SetBool(d.IsShowWorldSpace());
        break;
    case 15000609:
        q.SetBool(d.IsHighlight());
        break;
    case 15000610:
        q.SetInt(d.GetCullSide());
        break;
    case 15000611:
        AddChoices(q, {{0, "Cull Back faces"}, {1, "Cull Front faces"}});
        break;
    case 15000612:
        q.SetInt(d.GetPolygonMode());
        break;
    case 15000613:
        AddChoices(q, {{0, "Back and Front"}, {1, "Front Fill"}, {2, "Back Fill"}});
        break;
    case 15000614:
        q.SetInt(d.GetTwoSidedLighting());
        break;
    case 15000615:
        AddChoices(q, {{0, "Light only front faces"}, {1, "Light both faces"}});
        break;
    case 15000616:
        q.SetInt(d.GetBlendSourceIndex());
        break;
    case 15000617:
        AddChoices(q, {{0, "GL_ZERO"},
                       {1, "GL_ONE"},
                       {2, "GL_DST_COLOR"},
                       {3, "GL_ONE_MINUS_DST_COLOR"},
                       {4, "GL_SRC_ALPHA"},
                       {5, "GL_ONE_MINUS_SRC_ALPHA"},
                       {6, "GL_DST_ALPHA"},
                       {7, "GL_ONE_MINUS_DST_ALPHA"},
                       {8, "GL_SRC_ALPHA_SATURATE"}});
        break;
    case 15000618:
        q.SetInt(d.GetBlendDestinationIndex());
        break;
    case 15000619:
        AddChoices(q, {{0, "GL_ZERO"},
                       {1, "GL_ONE"},
                       {2, "GL_SRC_COLOR"},
                       {3, "GL_ONE_MINUS_SRC_COLOR"},
                       {4, "GL_SRC_ALPHA"},
                       {5, "GL_ONE_MINUS_SRC_ALPHA"},
                       {6, "GL_DST_ALPHA"},
                       {7, "GL_SRC_ALPHA_SATURATE"}});
        break;
    case 15000620:
        // The row shows the opposite of the stored setting, so it is ticked when picking is not
        // limited to the nearest. This setting and the next are static, shared by all views rather
        // than read from d.
        q.SetBool(!CsgDrawContext::IsPickNearest());
        break;
    case 15000621:
        q.SetBool(CsgDrawContext::IsApplyToAllViews());
        break;
    case 15000622:
        if (camera) {
            q.SetDouble(camera->GetFieldOfView());
        }
        break;
    case 15000626:
    case 15000627:
    case 15000628:
        if (camera) {
            // The three ids map to rotation indices 0 to 2, and the stored radians are shown as
            // degrees.
            q.SetDouble(camera->GetTransform().GetRotation()[q.GetId() - 15000626] * kRadiansToDegrees);
        }
        break;
    case 15000629:
        if (camera) {
            q.SetDouble(camera->GetTargetDepth());
        }
        break;
    case 15000631:
        q.SetEnabled(d.IsShowCameraImages());
        if (camera) {
            // The row takes an int, so the fraction is dropped: a distance of 2.9 shows as 2.
            q.SetInt(static_cast<int>(camera->GetImagePlaneDistance()));
        }
        break;
    case 15000633:
        q.SetBool(d.IsFlagSplatColors());
        break;
    default:
        break;
    }
}

// Entry point for a data request. The id is checked against the kernel's range, ids below the
// table go to GetPropertyValue, and the rest are looked up with FindRow. A matching row gets a
// CsgKernelRows built for this one call and writes its answer into the request. An id out of range
// or without a row leaves the request untouched.
void CsgKernel::GetValue(CztDataControl& request) {
    const std::int32_t id = request.GetId();
    if (id < kFirstId || id > kLastDataId) {
        return;
    }
    if (id <= kLastNodePropertyId) {
        GetPropertyValue(request);
        return;
    }
    // Looked up before the selection is collected, so an id without a row costs no walk through
    // the selection.
    const CsgKernelRows::Row* row = CsgKernelRows::FindRow(id);
    if (!row) {
        return;
    }
    // The values are matched to the members by position, so the order here has to follow the
    // declarations in CsgKernelRows.
    CsgKernelRows rows{*this, request, GetDatabase(), CsgSelectedEntities(GetDatabase()), nullptr};
    // With none or several selected e stays null, and the rows tell those cases apart through
    // entities.
    if (id <= kLastPreambleId && rows.entities.size() == 1) {
        rows.e = rows.entities.front();
    }
    row->answer(rows);
    // Done after the row has answered, so that this enabled state is the one that stands. The
    // commands are enabled when there is no scene, or when its selection mode is anything but
    // kNoWorkflowMode.
    if (id == 15000579 || id == 15000580) {
        request.SetEnabled(!m_pScene || m_pScene->GetSelectionMode() != kNoWorkflowMode);
    }
}
