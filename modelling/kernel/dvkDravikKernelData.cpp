/*
 * Answers and takes the values of the tool setting ids and of the movie path. GetValue and
 * SetValue choose the settings set by the tool type in the request's extra value, then look the id
 * up in one sorted table whose rows hold a function for answering and one for taking. An answer
 * function reports whether the widget is still to be enabled or its state is already settled.
 * After a change, the row's function tells the tool and the scene view as needed, and SetValue
 * redraws the id itself last. The two mono-calibration ids work on the camera of the linked shot
 * instead of on plain settings.
 */
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztShotKernel.h"
#include "database/modelling/ztToolProperties.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "scenegraph/mesh/sgMesh.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgWorldSpace.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace {

// Both ends belong to the range. An id inside it may still have no row, while the movie path id
// lies outside and is handled separately.
constexpr int kFirstToolId = 8000004;
constexpr int kLastToolId = 8000059;

// Carries an item's key in the pointer slot, widened through intptr_t. The key must be one of
// those that the matching list id names: 8000021 goes with 8000022, 8000048 with 8000049 and
// 8000058 with 8000059.
void SetItemValue(CztDataControl& control, std::int32_t value) {
    control.SetPointer(reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
}

// Switches the control to named values, then adds the items in the given order. Keys are free
// numbers and need not start at zero or be consecutive.
void SetNamedItems(CztDataControl& control, std::initializer_list<std::pair<int, const char16_t*>> items) {
    control.SetNamedValues();
    for (const auto& [key, text] : items) {
        control.AddNamedString(key, CztString(text));
    }
}

bool IsToolId(int id) { return id >= kFirstToolId && id <= kLastToolId; }

using Props = CdvkToolProperties;
using Flag = bool (Props::*)() const;
using FlagSetter = void (Props::*)(bool);

// Answers the flag of the request's component, the list starting at component first; another
// component gets no value.
void AnswerComponent(CztDataControl& control, const Props& set, std::initializer_list<Flag> flags,
                     int first = 0) {
    // With first at 1, parameter 2 gives index 1 and so the second flag. A parameter out of range
    // leaves the bool alone, though the calling row still has its widget enabled.
    const int index = control.GetParam() - first;
    if (index >= 0 && index < static_cast<int>(flags.size())) {
        control.SetBool((set.*flags.begin()[index])());
    }
}

// Sets the flag of the component; exclusive, setting it clears the others while clearing it
// leaves them.
void TakeComponent(Props& set, int component, bool value, std::initializer_list<FlagSetter> flags,
                   bool exclusive) {
    const int count = static_cast<int>(flags.size());
    if (component < 0 || component >= count) {
        return;
    }
    (set.*flags.begin()[component])(value);
    // For the axes, setting component 1 calls SetAxisY(true), then SetAxisX(false) and
    // SetAxisZ(false). Clearing component 1 calls only SetAxisY(false), so it is possible to have
    // no axis set.
    if (exclusive && value) {
        for (int other = 0; other < count; ++other) {
            if (other != component) {
                (set.*flags.begin()[other])(false);
            }
        }
    }
}

// Radio items: the component's item is chosen, whatever the bool says. False for a component
// outside the items, the list starting at component first.
bool ChooseComponent(Props& set, int component, std::initializer_list<FlagSetter> items, int first = 0) {
    const int index = component - first;
    if (index < 0 || index >= static_cast<int>(items.size())) {
        return false;
    }
    // The position is compared before it is incremented, so each setter runs once and exactly one
    // receives true. With first at 1 and component 2, the index is 1: the first setter gets false
    // and the second true.
    int item = 0;
    for (const FlagSetter choose : items) {
        (set.*choose)(item++ == index);
    }
    return true;
}

} // namespace

// One tool id's row: how it answers a request and how it takes a value. Nested in the kernel so
// that the rules reach its members.
struct CdvkDravikKernel::ToolRow {
    using Kernel = CdvkDravikKernel;
    using Answer = Reply (*)(Kernel&, CztDataControl&, Props&);
    using Take = void (*)(Kernel&, CztDataControl&, Props&);

    // The key of the binary search in Find; the rows must stay sorted by it.
    int id;
    // Returns Enabled to have GetToolValue enable the widget, or Done when the function has
    // settled the enabled state itself.
    Answer answer;
    Take take; // null: the value is dropped

    // The row of the id; null when no row holds it.
    static const ToolRow* Find(int id);

    // What follows a value taken, in this order: the id's own widgets, the tool's update, the
    // scene's view of the tools.
    enum Follow : unsigned { kNone = 0, kSelf = 1, kTool = 2, kScene = 4, kRedraw = kSelf | kTool | kScene };
    // Runs the follow-ups whose bits are set. The new value must already be stored, since a
    // refreshed widget or a notified tool may read the settings again.
    static void After(Kernel& kernel, int id, unsigned follow) {
        if ((follow & kSelf) != 0) {
            kernel.Refresh31(id);
        }
        if ((follow & kTool) != 0) {
            kernel.NotifyTool(0);
        }
        if ((follow & kScene) != 0) {
            kernel.Refresh31(kSceneToolId);
        }
    }

    // The getter is a template argument, not a captured value, so every instance is a plain
    // function that fits the Answer pointer of a constexpr row.
    template <bool (Props::*kGet)() const>
    static Reply Bool(Kernel&, CztDataControl& control, Props& set) {
        control.SetBool((set.*kGet)());
        return Reply::Enabled;
    }
    template <double (Props::*kGet)() const>
    static Reply Double(Kernel&, CztDataControl& control, Props& set) {
        control.SetDouble((set.*kGet)());
        return Reply::Enabled;
    }
    template <std::int32_t (Props::*kGet)() const>
    static Reply Int(Kernel&, CztDataControl& control, Props& set) {
        control.SetInt((set.*kGet)());
        return Reply::Enabled;
    }
    // With kNone the id's own widget is still redrawn, because SetValue refreshes it after any row
    // has run. The follow bits are for what else depends on the value, or for a redraw that must
    // come before the tool hears of the change.
    template <void (Props::*kSet)(bool), unsigned kFollow = kNone>
    static void TakeBool(Kernel& kernel, CztDataControl& control, Props& set) {
        (set.*kSet)(control.GetBool());
        After(kernel, control.GetId(), kFollow);
    }
    template <void (Props::*kSet)(double), unsigned kFollow = kNone>
    static void TakeDouble(Kernel& kernel, CztDataControl& control, Props& set) {
        (set.*kSet)(control.GetDouble());
        After(kernel, control.GetId(), kFollow);
    }
    template <void (Props::*kSet)(std::int32_t), unsigned kFollow = kNone>
    static void TakeInt(Kernel& kernel, CztDataControl& control, Props& set) {
        (set.*kSet)(control.GetInt());
        After(kernel, control.GetId(), kFollow);
    }

    // The object placement ids answer only with a mesh selected, and any change refreshes them all.
    static void RefreshPlacement(Kernel& kernel) {
        // The whole group is redrawn because its ids depend on each other: 8000033, for instance,
        // is enabled only while the placement is locked, so a change at 8000034 alters it too.
        for (int placementId = 8000032; placementId <= 8000037; ++placementId) {
            kernel.Refresh31(placementId);
        }
        kernel.NotifyTool(0);
        kernel.Refresh31(kSceneToolId);
    }
    template <int kAxis>
    static Reply VectorPart(Kernel& kernel, CztDataControl& control, Props& set) {
        // MeshTest decides the enabled state, so the function ends with Done; returning Enabled
        // would switch the widget on even without a mesh selected.
        const CztVect3<double> v = set.GetCurrentVector();
        control.SetDouble(kAxis == 0 ? v.x : kAxis == 1 ? v.y : v.z);
        kernel.MeshTest(control);
        return Reply::Done;
    }
    template <int kAxis>
    static void TakeVectorPart(Kernel& kernel, CztDataControl& control, Props& set) {
        // The whole vector is saved before one component changes. If it was (1, 2, 3) and Y is set
        // to 5, the previous vector becomes (1, 2, 3) before the Y setter receives 5. Swapping the
        // steps would lose the old value.
        set.SetPreviousVector(set.GetCurrentVector());
        void (Props::*const setters[3])(double) = {&Props::SetCurrentX, &Props::SetCurrentY,
                                                   &Props::SetCurrentZ};
        (set.*setters[kAxis])(control.GetDouble());
        kernel.NotifyTool(0);
        kernel.Refresh31(kSceneToolId);
    }

    // Both mono-calibration ids share this pair of functions; the kernel's members tell them apart
    // by the control's id.
    static Reply MonoCalibration(Kernel& kernel, CztDataControl& control, Props& set) {
        return kernel.GetMonoCalibrationValue(control, set);
    }
    static void TakeMonoCalibration(Kernel& kernel, CztDataControl& control, Props& set) {
        kernel.SetMonoCalibrationValue(control, set);
    }
    template <CztString (Props::*kText)(const CztPreferences_Itf&) const>
    static Reply Measure(Kernel& kernel, CztDataControl& control, Props& set) {
        // The text depends on the user's preferences, so without them none is set. The widget is
        // checked and enabled either way.
        if (kernel.GetPreferences() != nullptr) {
            control.SetText((set.*kText)(*kernel.GetPreferences()));
        }
        control.SetChecked(true);
        return Reply::Enabled;
    }
};

const CdvkDravikKernel::ToolRow* CdvkDravikKernel::ToolRow::Find(int id) {
    using C = CztDataControl;
    // The table is static, so the row pointer that Find returns stays valid. Its lambdas capture
    // nothing, which lets them convert to the plain function pointers of a row.
    static constexpr ToolRow kRows[] = {
        {8000004, Bool<&Props::GetSnapTarget8>,
         [](Kernel& k, C& c, Props& s) {
             k.Refresh31(kSceneToolId);
             s.SetSnapTarget8(c.GetBool());
         }},
        {8000006, Bool<&Props::GetSnapEnabled>, TakeBool<&Props::SetSnapEnabled>},
        {8000007, Bool<&Props::GetHoverFeedback>, TakeBool<&Props::SetHoverFeedback>},
        {8000008, Bool<&Props::GetSnapTarget1>, TakeBool<&Props::SetSnapTarget1>},
        {8000009, Bool<&Props::GetSnapTarget2>, TakeBool<&Props::SetSnapTarget2>},
        {8000010, Bool<&Props::GetSnapTarget4>, TakeBool<&Props::SetSnapTarget4>},
        {8000011, Bool<&Props::GetSnapImmediate>, TakeBool<&Props::SetSnapImmediate>},
        {8000012, Bool<&Props::GetSpareFlag>, TakeBool<&Props::SetSpareFlag>},
        {8000013, Bool<&Props::GetSnapToDistance>, TakeBool<&Props::SetSnapToDistance>},
        {8000014, Double<&Props::GetSnapDistanceStep>, TakeDouble<&Props::SetSnapDistanceStep>},
        // The axes and the pair belong to the free working plane (kind 0) only.
        {8000015,
         [](Kernel&, C& c, Props& s) {
             // Done keeps GetToolValue from enabling the widget again after it has been disabled
             // here.
             if (s.GetPlaneKind() != 0) {
                 c.SetBool(false);
                 c.SetEnabled(false);
                 return Reply::Done;
             }
             AnswerComponent(c, s, {&Props::GetAxisX, &Props::GetAxisY, &Props::GetAxisZ});
             return Reply::Enabled;
         },
         [](Kernel& k, C& c, Props& s) {
             TakeComponent(s, c.GetParam(), c.GetBool(),
                           {&Props::SetAxisX, &Props::SetAxisY, &Props::SetAxisZ}, true);
             k.Refresh31(kSceneToolId);
         }},
        {8000016,
         [](Kernel&, C& c, Props& s) {
             if (s.GetPlaneKind() != 0) {
                 c.SetEnabled(false);
                 return Reply::Done;
             }
             // The pair's components count from 1, not from 0 like the axes: parameter 1 is the
             // first flag and 2 the second. The taking function below must use the same base.
             AnswerComponent(c, s, {&Props::GetFirstOfPair, &Props::GetSecondOfPair}, 1);
             return Reply::Enabled;
         },
         [](Kernel& k, C& c, Props& s) {
             // The scene view is redrawn only when the parameter named one of the two items; any
             // other parameter changes nothing.
             if (ChooseComponent(s, c.GetParam(), {&Props::SetFirstOfPair, &Props::SetSecondOfPair}, 1)) {
                 k.Refresh31(kSceneToolId);
             }
         }},
        {8000017, Bool<&Props::GetFirstFlag>, TakeBool<&Props::SetFirstFlag, kTool>},
        {8000018, Bool<&Props::GetSecondFlag>, TakeBool<&Props::SetSecondFlag, kTool>},
        {8000019, Bool<&Props::GetThirdFlag>, TakeBool<&Props::SetThirdFlag, kTool>},
        // Only the user-defined plane (kind 4) has the plane flag.
        {8000020,
         [](Kernel&, C& c, Props& s) {
             if (s.GetPlaneKind() != 4) {
                 c.SetBool(false);
                 c.SetEnabled(false);
                 return Reply::Done;
             }
             c.SetBool(s.GetPlaneFlag());
             return Reply::Enabled;
         },
         [](Kernel& k, C& c, Props& s) {
             // The bool is stored as the number 1 or 0.
             s.SetPlaneFlag(c.GetBool() ? 1 : 0);
             After(k, c.GetId(), kTool | kScene);
         }},
        {8000021,
         [](Kernel&, C& c, Props& s) {
             SetItemValue(c, s.GetPlaneKind());
             return Reply::Enabled;
         },
         [](Kernel& k, C& c, Props& s) {
             // The kind is stored first, so that the widgets refreshed next answer for the new
             // one. Going from kind 0 to 4 disables the axes and the pair and enables the plane
             // flag; going back does the reverse.
             s.SetPlaneKind(c.GetInt());
             // The rows that follow the kind.
             k.Refresh31(8000020);
             k.Refresh31(8000015);
             k.Refresh31(8000016);
             k.NotifyTool(0);
         }},
        {8000022,
         [](Kernel& k, C& c, Props&) {
             // The keys are the plane kinds that 8000021 reports and stores. Only the text of key
             // 0 varies, with the image plane's presence. The settings set is not used here, yet
             // GetValue still needs the request to name a tool that has one.
             SetNamedItems(c, {{0, k.m_bImagePlanePresent ? u"Image" : u"None"},
                               {1, u"xOy"},
                               {2, u"xOz"},
                               {3, u"yOz"},
                               {4, u"User Defined"}});
             return Reply::Enabled;
         },
         nullptr},
        {8000024, Int<&Props::GetPrimitiveKind>, TakeInt<&Props::SetPrimitiveKind, kTool | kScene>},
        {8000025,
         [](Kernel&, C& c, Props& s) {
             AnswerComponent(c, s, {&Props::GetChoice0, &Props::GetChoice1, &Props::GetChoice2});
             return Reply::Enabled;
         },
         [](Kernel&, C& c, Props& s) {
             // A radio choice: the control's bool is not read, and a parameter outside 0 to 2
             // leaves the choice as it was. Neither the tool nor the scene view is told.
             ChooseComponent(s, c.GetParam(), {&Props::SetChoice0, &Props::SetChoice1, &Props::SetChoice2});
         }},
        {8000026, Double<&Props::GetExtrudeOffset>, TakeDouble<&Props::SetExtrudeOffset, kRedraw>},
        {8000027, Double<&Props::GetExtrudeDepth>,
         [](Kernel& k, C& c, Props& s) {
             // The entry is stored before the test, so a negative depth stays in place when there
             // is no world space to take a default from. With a unit scale of 2500.7 the cast
             // drops the fraction, and the default depth is 2500 / 1000 = 2.5.
             s.SetExtrudeDepth(c.GetDouble());
             if (c.GetDouble() < 0.0) {
                 // A negative depth asks for the default: a thousandth of the world's whole unit scale.
                 const CsgWorldSpace* world = k.m_pSceneKernel ? k.m_pSceneKernel->GetWorldSpace() : nullptr;
                 if (world != nullptr) {
                     s.SetExtrudeDepth(static_cast<double>(static_cast<std::int64_t>(world->GetUnitScale())) /
                                       1000.0);
                 }
             }
             After(k, c.GetId(), kRedraw);
         }},
        {8000028, Double<&Props::GetBevelSize>, TakeDouble<&Props::SetBevelSize, kRedraw>},
        {8000029,
         [](Kernel&, C& c, Props& s) {
             // The settings hold the subdivisions as a double while the widget works with whole
             // numbers, so the answer drops any fraction and the taking function converts back.
             c.SetInt(static_cast<int>(s.GetBevelSubdivisions()));
             return Reply::Enabled;
         },
         [](Kernel& k, C& c, Props& s) {
             s.SetBevelSubdivisions(static_cast<double>(c.GetInt()));
             After(k, c.GetId(), kRedraw);
         }},
        {8000030, Bool<&Props::GetSplitFlag>, TakeBool<&Props::SetSplitFlag>},
        {8000031, Bool<&Props::GetSplitOption>, TakeBool<&Props::SetAuxiliaryFlag>},
        {8000032,
         [](Kernel& k, C& c, Props& s) {
             const int component = c.GetParam();
             // Each component stands for one placement mode and is true only when that mode is
             // current: in mode 1, components 0, 1 and 2 answer false, true, false. Another
             // component gets no value but still has its enabled state decided by MeshTest.
             if (component >= 0 && component <= 2) {
                 c.SetBool(s.GetPlacementMode() == component);
             }
             k.MeshTest(c);
             return Reply::Done;
         },
         [](Kernel& k, C& c, Props& s) {
             const int component = c.GetParam();
             // The component alone picks the mode; the bool is ignored, so an item cannot be
             // switched off by itself. An unknown component keeps the mode, but the group is
             // redrawn all the same.
             if (component >= 0 && component <= 2) {
                 s.SetPlacementMode(component);
             }
             RefreshPlacement(k);
         }},
        {8000033,
         [](Kernel& k, C& c, Props& s) {
             // Two conditions enable this id: the placement is locked and the first selected
             // entity is a mesh. When unlocked it is disabled without asking MeshTest, which could
             // enable it again.
             if (!s.GetLocked()) {
                 c.SetEnabled(false);
                 return Reply::Done;
             }
             c.SetBool(true);
             k.MeshTest(c);
             return Reply::Done;
         },
         [](Kernel& k, C&, Props& s) {
             // Any value sent to this id counts as the request; the control's content is not read.
             s.RequestReset();
             RefreshPlacement(k);
         }},
        {8000034,
         [](Kernel& k, C& c, Props& s) {
             c.SetBool(s.GetLocked());
             k.MeshTest(c);
             return Reply::Done;
         },
         [](Kernel& k, C& c, Props& s) {
             s.SetLocked(c.GetBool());
             RefreshPlacement(k);
         }},
        {8000035, VectorPart<0>, TakeVectorPart<0>},
        {8000036, VectorPart<1>, TakeVectorPart<1>},
        {8000037, VectorPart<2>, TakeVectorPart<2>},
        {8000038, Int<&Props::GetNeighbourDepth>, TakeInt<&Props::SetNeighbourDepth, kTool>},
        {8000039,
         [](Kernel&, C& c, Props& s) {
             AnswerComponent(c, s, {&Props::GetPinOption0, &Props::GetPinOption1});
             return Reply::Enabled;
         },
         [](Kernel& k, C& c, Props& s) {
             // The two options are independent, hence the false: setting one does not clear the
             // other.
             TakeComponent(s, c.GetParam(), c.GetBool(), {&Props::SetPinOption0, &Props::SetPinOption1},
                           false);
             k.Refresh31(kSceneToolId);
         }},
        {8000040,
         [](Kernel&, C& c, Props&) {
             // This id always answers true, and having no taking function it drops whatever is
             // sent to it.
             c.SetBool(true);
             return Reply::Enabled;
         },
         nullptr},
        {8000041, Bool<&Props::GetMarkerFlag>, TakeBool<&Props::SetMarkerFlag, kScene>},
        {8000042, Measure<&Props::FormatMeasure>, nullptr},
        {8000043, Measure<&Props::MeasureUnit>, nullptr},
        {8000045, Int<&Props::GetLineCountA>, TakeInt<&Props::SetLineCountA, kTool>},
        {8000046, Int<&Props::GetLineCountB>, TakeInt<&Props::SetLineCountB, kTool>},
        {8000048,
         [](Kernel&, C& c, Props& s) {
             SetItemValue(c, s.GetIntegrationAxis());
             return Reply::Enabled;
         },
         TakeInt<&Props::SetIntegrationAxis, kTool>},
        {8000049,
         [](Kernel&, C& c, Props&) {
             SetNamedItems(c, {{1, u"Ox"}, {2, u"Oy"}, {3, u"Oz"}});
             return Reply::Enabled;
         },
         nullptr},
        {8000050, Double<&Props::GetIntegrationScale>, TakeDouble<&Props::SetIntegrationScale, kTool>},
        {8000051, Double<&Props::GetIntegrationOffset>, TakeDouble<&Props::SetIntegrationOffset, kTool>},
        {8000052, Bool<&Props::GetIntegrationFlag>, TakeBool<&Props::SetIntegrationFlag, kTool>},
        {8000053,
         [](Kernel&, C& c, Props& s) {
             c.SetColor(s.GetColor().data());
             return Reply::Enabled;
         },
         [](Kernel& k, C& c, Props& s) {
             // At least three bytes are read from the control, in the order of CdvkToolColor's
             // members, and copied at once, so the pointer is not kept.
             const std::uint8_t* rgb = c.GetColor();
             s.SetColor(CdvkToolColor{rgb[0], rgb[1], rgb[2]});
             k.NotifyTool(0);
         }},
        {8000054, MonoCalibration, TakeMonoCalibration},
        {8000055, MonoCalibration, TakeMonoCalibration},
        // The mono-calibration panel shows only for a planar photo.
        {8000056,
         [](Kernel& k, C& c, Props&) {
             // Answering for the panel also redraws the two values shown in it, since they follow
             // the same shot. In the other case the panel is only hidden, and Done leaves its
             // enabled state as it was.
             if (k.m_pMonoCalibrationShot != nullptr &&
                 k.m_pMonoCalibrationShot->GetKind() == CztShot::kKindPlanar) {
                 c.SetVisible(true);
                 c.SetEnabled(true);
                 k.Refresh31(8000054);
                 k.Refresh31(8000055);
             } else {
                 c.SetVisible(false);
             }
             return Reply::Done;
         },
         nullptr},
        {8000057,
         [](Kernel&, C& c, Props& s) {
             // The set comes from the tool type in the request and can be that of another tool.
             // The cast then fails, and the widget is enabled without a value.
             if (auto* capture = dynamic_cast<CdvkToolMaterialCaptureProperties*>(&s)) {
                 c.SetBool(capture->m_bCaptureFlag);
             }
             return Reply::Enabled;
         },
         nullptr},
        {8000058,
         [](Kernel&, C& c, Props& s) {
             if (auto* capture = dynamic_cast<CdvkToolMaterialCaptureProperties*>(&s)) {
                 SetItemValue(c, capture->m_nCaptureSize);
             }
             return Reply::Enabled;
         },
         [](Kernel& k, C& c, Props& s) {
             // With the set of another tool nothing is stored and the tool is not notified.
             if (auto* capture = dynamic_cast<CdvkToolMaterialCaptureProperties*>(&s)) {
                 capture->m_nCaptureSize = c.GetInt();
                 k.NotifyTool(0);
             }
         }},
        {8000059,
         [](Kernel&, C& c, Props&) {
             // Each key is the size itself, so the key that 8000058 takes can be stored without
             // conversion.
             SetNamedItems(c, {{32, u"32"}, {64, u"64"}, {128, u"128"}, {256, u"256"}, {512, u"512"}});
             return Reply::Enabled;
         },
         nullptr},
    };
    // The ids without a row (8000005, 8000023, 8000044, 8000047) have no value.
    static_assert(std::adjacent_find(std::begin(kRows), std::end(kRows),
                                     [](const ToolRow& a, const ToolRow& b) { return a.id >= b.id; }) ==
                      std::end(kRows),
                  "tool rows go by rising id, one row per id");
    // The search stops at the first row whose id is not below the wanted one. For 8000005 that is
    // the row of 8000006, so the ids must also be compared, and the result is null. An id above
    // the last row ends at std::end, which must be tested before the row is read.
    const auto row = std::lower_bound(std::begin(kRows), std::end(kRows), id,
                                      [](const ToolRow& r, int wanted) { return r.id < wanted; });
    return row != std::end(kRows) && row->id == id ? row : nullptr;
}

// The movie path is answered first because it belongs to no tool and needs no settings set. An id
// outside the tool range is left untouched, while a tool id whose tool type has no set gets a
// disabled widget.
void CdvkDravikKernel::GetValue(CztDataControl& control) {
    const int id = control.GetId();
    if (id == kMoviePathId) {
        control.SetText(m_sMoviePath);
        return;
    }
    if (!IsToolId(id)) {
        return;
    }
    CdvkToolProperties* set = GetToolProperties(control.GetExtra());
    if (set == nullptr) {
        control.SetEnabled(false);
        return;
    }
    GetToolValue(control, *set);
}

// Enables the control only if the first entity of selection 4 is a mesh; further selected entities
// are not looked at. The cast also yields null for an entity of another type or a null one, so
// both end up disabled. Rows that call this must return Done to keep the result.
void CdvkDravikKernel::MeshTest(CztDataControl& control) {
    CztDatabase* database = GetDatabase();
    CztDequeIterator<int> selected = database->GetSelection(4);
    if (selected.IsDone()) {
        control.SetEnabled(false);
        return;
    }
    control.SetEnabled(dynamic_cast<CsgMesh*>(database->GetEntity(selected.Current())) != nullptr);
}

// The one place where the reply takes effect. The null test comes first, so an id without a row
// never reaches the call through the answer pointer.
void CdvkDravikKernel::GetToolValue(CztDataControl& control, CdvkToolProperties& set) {
    const ToolRow* row = ToolRow::Find(control.GetId());
    // An id without a row has no value: its widget is only enabled.
    if (row == nullptr || row->answer(*this, control, set) == Reply::Enabled) {
        control.SetEnabled(true);
    }
}

// Answers 8000054 and 8000055 from the shot's camera at the current frame, not from the settings
// set, which only serves to confirm that the request belongs to the mono-calibration tool.
CdvkDravikKernel::Reply CdvkDravikKernel::GetMonoCalibrationValue(CztDataControl& control,
                                                                  CdvkToolProperties& set) {
    CztShot* shot = m_pMonoCalibrationShot;
    if (dynamic_cast<CdvkToolMonoCalibrationProperties*>(&set) == nullptr || shot == nullptr) {
        return Reply::Enabled;
    }
    CztDatabase* database = GetDatabase();
    const int frame = database->GetCurrentFrame();
    CztCamParam record;
    // Without camera parameters for this frame there is nothing to show, so the control's value,
    // visibility and enabled state all stay as they were.
    if (!shot->m_camera.GetFrameParams(record, frame)) {
        return Reply::Done;
    }
    // Only a planar photo has these values. For other kinds the widget is hidden and the request
    // is handed back as unhandled.
    if (shot->GetKind() != CztShot::kKindPlanar) {
        control.SetVisible(false);
        control.SetUnhandled(true);
        return Reply::Done;
    }
    control.SetVisible(true);
    // 8000055 shows the first distortion coefficient and is always enabled here. What follows is
    // for the focal: 1500 with an image height of 1000 gives 1500 * 24 / 1000 = 36.
    if (control.GetId() == 8000055) {
        control.SetDouble(record.disto[0]);
        control.SetEnabled(true);
        return Reply::Done;
    }
    // The focal of a 35 mm camera (24 mm high) with the same field of view.
    control.SetDouble(record.focal * 24.0 / shot->GetImageHeight());
    // The focal is shown in any case, but its widget is enabled only if the shot has a camera node
    // in the scene and that node is calibrated.
    const CsgCamera* node = CsgScene_Itf::FindCameraOfShot(shot->m_nId, *database);
    control.SetEnabled(node != nullptr && node->IsCalibrated());
    return Reply::Done;
}

// Stores the value, then redraws the id. The redraw also follows when the row dropped the value,
// which puts the stored one back in the widget. Only a tool id whose tool type has no set returns
// early, without a redraw.
void CdvkDravikKernel::SetValue(CztDataControl& control) {
    const int id = control.GetId();
    if (IsToolId(id)) {
        CdvkToolProperties* set = GetToolProperties(control.GetExtra());
        if (set == nullptr) {
            return;
        }
        SetToolValue(control, *set);
    } else if (id == kMoviePathId) {
        m_sMoviePath = control.GetText();
        // A relative path is taken from the module's folder, as in the constructor, so GetValue
        // later answers with the joined path and not with the text as typed.
        if (!ZtIsRootedPath(m_sMoviePath)) {
            m_sMoviePath = ZtGetModuleFolder() + m_sMoviePath;
        }
    }
    Refresh31(id);
}

// Ids without a row and rows without a taking function drop the value silently; SetValue carries
// on with its redraw.
void CdvkDravikKernel::SetToolValue(CztDataControl& control, CdvkToolProperties& set) {
    const ToolRow* row = ToolRow::Find(control.GetId());
    if (row != nullptr && row->take != nullptr) {
        row->take(*this, control, set);
    }
}

// Changes the focal or the distortion of the linked shot at the current frame. It edits a local
// record, and the shot itself changes only through the shot kernel's ChangeShotCamera, so without
// that link the camera stays as it is.
void CdvkDravikKernel::SetMonoCalibrationValue(CztDataControl& control, CdvkToolProperties& set) {
    auto* mono = dynamic_cast<CdvkToolMonoCalibrationProperties*>(&set);
    CztShot* shot = m_pMonoCalibrationShot;
    if (mono == nullptr || shot == nullptr) {
        return;
    }
    const int frame = GetDatabase()->GetCurrentFrame();
    CztCamParam record;
    shot->m_camera.GetFrameParams(record, frame);
    const double v = control.GetDouble();
    const bool focal = control.GetId() == 8000054;
    // A 35 mm focal of 9 or less is no lens; the entry is ignored.
    const bool change = !focal || v > 9.0;
    if (change) {
        if (focal) {
            // The reverse of the conversion in GetMonoCalibrationValue, and the two must stay in
            // step: 36 with an image height of 1000 gives 36 * 1000 / 24 = 1500.
            mono->SetFocal35(v);
            record.focal = v * shot->GetImageHeight() / 24.0;
        } else {
            // The entry replaces the whole distortion by a single coefficient; the other two are
            // zeroed so that no older values remain mixed with it.
            record.disto[0] = v;
            record.disto[1] = 0.0;
            record.disto[2] = 0.0;
        }
        if (m_pShotKernel != nullptr) {
            // The camera change and the redraws share one action group, which must be closed on
            // every path that opens it.
            BeginActionGroup(CztString());
            m_pShotKernel->ChangeShotCamera(shot->m_nId, frame, record);
            // These widgets lie outside this kernel's own ids, so SetValue's redraw does not reach
            // them.
            if (focal) {
                Refresh31(4000053);
                Refresh31(4000054);
            } else {
                Refresh31(4000057);
            }
            EndActionGroup();
        }
    }
    // The tool is notified even when a focal entry was ignored.
    NotifyTool(0);
}
