/*
 * Translates a 3D view's display settings to and from named values in the document preferences,
 * and step and drawing mode numbers to and from their stored names. ZtStoreViewDisplay and
 * ZtRestoreViewDisplay walk the same switch table and build names with the same Key, so what one
 * writes the other finds. Restoring first applies the plain switches and then corrects the locator
 * ones, so that order must stay. A name that is absent leaves the context's setting alone.
 */
#include "commands/dvViewState.h"

#include "commands/dvCommandHandler.h"
#include "database/core/ztDocumentPreferences.h"
#include "database/elements/ztElement.h"
#include "scenegraph/sgDrawContext.h"

#include <cmath>
#include <limits>

namespace {

// Pairs a step's number with the text projects store; both lookups below search by one of the two.
struct StepName {
    std::int32_t code;
    const char16_t* name;
};
constexpr StepName kSteps[] = {{1, u"PhotographingStep"}, {2, u"CalibratingStep"}, {4, u"MeasuringStep"},
                               {5, u"ModelingStep"},      {6, u"TexturingStep"},   {7, u"ExportingStep"}};

// The index is the shading mode itself, so the order may not change: "Solid" has to stay at 1.
constexpr const char16_t* kDrawingModes[] = {u"WireFrame", u"Solid", u"Smooth"};

// One display switch: the stored name and the draw-context member behind it, the same both ways.
struct Switch {
    // The name is part of saved projects: once it is changed, values stored under the old one are
    // no longer read.
    const char16_t* key;
    bool (CsgDrawContext::*get)() const;
    void (CsgDrawContext::*set)(bool);
};
// A row added here is both stored and restored without further code.
constexpr Switch kSwitches[] = {
    {u"DrawTextures", &CsgDrawContext::IsShowTextures, &CsgDrawContext::SetShowTextures},
    {u"DrawLocators", &CsgDrawContext::IsShowLocators, &CsgDrawContext::SetShowLocators},
    {u"DrawAutoLocators", &CsgDrawContext::IsShowAllLocators, &CsgDrawContext::SetShowAllLocators},
    {u"DrawManualLocators", &CsgDrawContext::IsShowMarkers, &CsgDrawContext::SetShowMarkers},
    {u"DrawLocatorLabels", &CsgDrawContext::IsShowLocatorNames, &CsgDrawContext::SetShowLocatorNames},
    {u"Draw3dObjects", &CsgDrawContext::IsShowMeshes, &CsgDrawContext::SetShowMeshes},
    {u"DrawAnimationPath", &CsgDrawContext::IsShowAnimationPath, &CsgDrawContext::SetShowAnimationPath},
    {u"DrawCameras", &CsgDrawContext::IsShowCameras, &CsgDrawContext::SetShowCameras},
    {u"DrawGuidingLines", &CsgDrawContext::IsShowGuidingLines, &CsgDrawContext::SetShowGuidingLines},
    {u"DrawBackgroundImage", &CsgDrawContext::IsShowCameraImages, &CsgDrawContext::SetShowCameraImages},
    {u"DrawNormals", &CsgDrawContext::IsShowFacesOverlay, &CsgDrawContext::SetShowFacesOverlay},
    {u"DrawSmartEdges", &CsgDrawContext::IsDrawSmartEdges, &CsgDrawContext::SetDrawSmartEdges},
    {u"BackFaceCulling", &CsgDrawContext::IsCullFaces, &CsgDrawContext::SetCullFaces},
    {u"UseAlpha", &CsgDrawContext::IsTransparencyEnabled, &CsgDrawContext::SetTransparencyEnabled},
};

CztString Key(const char16_t* key, int n) { return CdvCommandHandler::ViewportKeyName(CztString(key), n); }

// A stored real as an int; out of range or not a number gives nothing.
bool ToInt(double value, std::int32_t& out) {
    // Converting a double outside the int range is undefined, hence the test before the cast. The
    // limits lie one beyond the range because the cast drops the fraction: 2147483647.9 passes and
    // becomes 2147483647, while 2147483648.0 is refused. NaN would slip through both comparisons,
    // so isfinite catches it.
    if (!std::isfinite(value) || value <= std::numeric_limits<std::int32_t>::min() - 1.0 ||
        value >= std::numeric_limits<std::int32_t>::max() + 1.0) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

} // namespace

CztString ZtStepName(std::int32_t code) {
    for (const StepName& step : kSteps) {
        if (step.code == code) {
            return CztString(step.name);
        }
    }
    return CztString();
}

// False has two sources: the measuring step, code 4, and a name that is not in the table, the
// empty one included.
bool ZtStepEntersModelling(const CztString& name) {
    for (const StepName& step : kSteps) {
        if (name == CztString(step.name)) {
            return step.code != 4;
        }
    }
    return false;
}

CztString ZtDrawingModeName(int mode) {
    // The range test also guards the array index.
    return mode >= 0 && mode <= 2 ? CztString(kDrawingModes[mode]) : CztString();
}

int ZtDrawingMode(const CztString& name) {
    // Starts at 1 because mode 0 is the fallback: "WireFrame" matches nothing here and reaches the
    // final return like an unknown text.
    for (int mode = 1; mode <= 2; ++mode) {
        if (name == CztString(kDrawingModes[mode])) {
            return mode;
        }
    }
    return 0;
}

std::int32_t ZtStoredShotId(std::int32_t stored) {
    // An id that already carries a kind comes back unchanged, even when that kind is not the
    // shot's.
    return ZtElementKind(stored) == 0 ? ZtMakeElementId(kKindShot, stored) : stored;
}

void ZtStoreViewDisplay(CztDocumentPreferences& preferences, int n, const CsgDrawContext& context) {
    const CztString mode = ZtDrawingModeName(context.GetShadingMode());
    // A mode without a name writes nothing, so a drawing mode stored earlier stays in the
    // preferences.
    if (!mode.IsEmpty()) {
        preferences.SetString(Key(u"DrawingMode", n), mode);
    }
    for (const Switch& s : kSwitches) {
        preferences.SetBool(Key(s.key, n), (context.*s.get)());
    }
    preferences.SetInt(Key(u"AlphaLevel", n), context.GetImageOpacity());
    preferences.SetDouble(Key(u"ExpoLevel", n), context.GetImageBrightness());
    // Kept as a real; restoring turns it back into an int through ToInt, which cuts any fraction.
    preferences.SetDouble(Key(u"MeshesBlend", n), context.GetMeshOpacity());
}

void ZtRestoreViewDisplay(const CztDocumentPreferences& preferences, int n, CsgDrawContext& context,
                          bool displayPoints) {
    CztString mode;
    if (preferences.GetString(Key(u"DrawingMode", n), mode)) {
        context.SetShadingMode(ZtDrawingMode(mode), true);
    }
    for (const Switch& s : kSwitches) {
        bool on = false;
        // The return value tells whether the name is present, and on receives the stored value.
        if (preferences.GetBool(Key(s.key, n), on)) {
            (context.*s.set)(on);
        }
    }
    bool present = false;
    // Replaces what the loop has just set from the stored value. Only the presence of the name
    // counts; the value read into the variable is not used.
    if (preferences.GetBool(Key(u"DrawAutoLocators", n), present)) {
        context.SetShowAllLocators(displayPoints);
    }
    // Manual locators or labels shown need the locators themselves on.
    bool manual = false;
    bool labels = false;
    // Must follow the loop, which may have switched the locators off: with DrawLocators stored
    // false and DrawManualLocators true, they end up on.
    if ((preferences.GetBool(Key(u"DrawManualLocators", n), manual) && manual) ||
        (preferences.GetBool(Key(u"DrawLocatorLabels", n), labels) && labels)) {
        context.SetShowLocators(true);
    }
    std::int32_t alpha = 0;
    if (preferences.GetInt(Key(u"AlphaLevel", n), alpha)) {
        context.SetImageOpacity(alpha);
    }
    double exposure = 0.0;
    // An infinite or NaN exposure is skipped and the current brightness stays.
    if (preferences.GetDouble(Key(u"ExpoLevel", n), exposure) && std::isfinite(exposure)) {
        context.SetImageBrightness(static_cast<float>(exposure));
    }
    double blend = 0.0;
    std::int32_t blendValue = 0;
    // A blend that does not fit an int, such as 1e10, leaves the mesh opacity as it was.
    if (preferences.GetDouble(Key(u"MeshesBlend", n), blend) && ToInt(blend, blendValue)) {
        context.SetMeshOpacity(blendValue);
    }
}
