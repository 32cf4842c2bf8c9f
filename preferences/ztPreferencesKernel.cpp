/*
 * Keeps a live preference record that the program reads and an edited copy that widgets read and
 * change through numeric ids. GetValue and SetValue look an id up in the tables for colours, flags
 * and numbers, then among the choices, then among the ids with a rule of their own. ApplyEdit
 * copies edits to the live record, notifies subscribers and writes the preferences file; LoadEdit
 * discards edits by copying the other way. Loading a file replaces the live record, then the
 * edited one, then notifies. Execute and UpdateCommand reset groups of edited fields and enable
 * the matching commands.
 */
#include "preferences/ztPreferencesKernel.h"

#include "database/core/ztDatabase.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "foundation/ztApplication.h"
#include "foundation/ztCacheManager.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztFileSpec.h"
#include "foundation/ztFolderUtils.h"
#include "foundation/ztMessageServer.h"
#include "foundation/ztPath.h"
#include "imagefile/savers/ztUpVector.h"
#include "platform/ztMemoryStatus.h"
#include "preferences/ztPreferencesNotifiers.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

// The edit id by which LoadEdit and ApplyEdit mean the whole record instead of one field group.
constexpr int kWholeRecord = 2000001;

// Message ids are numbered apart from data ids although the ranges overlap: message 2000038 names
// DefaultFocal in a rejection, while data id 2000038 is ClearUndoBufferOnSave.
CztString Message(int id) { return CztMessageServer::Instance().GetMessage(id); }

// Qt returns the given text itself when it finds no translation, so the result is usable without a
// loaded translator.
CztString Translated(const char* text) {
    return CztString(QCoreApplication::translate("ztPreferencesKernel", text).toStdU16String());
}

// The name must be a field of the record and T its exact declared type. The lookup result is used
// without a null test, and std::get throws when the type differs, so a wrong row in one of the
// tables below shows up only when its id is used.
template <typename T>
T& Field(CztPreferences& prefs, const char* name) {
    return prefs.*std::get<T CztPreferences::*>(CztPreferences::FindField(name)->member);
}

// The field groups of the edit ids 2000002 to 2000009.
struct FieldGroup {
    int id;
    std::vector<const char*> fields;
};
// Group 2000007 is a known edit id without fields, so applying or discarding it copies nothing. An
// id that is not in the table has the same effect in CopyGroup.
const FieldGroup kFieldGroups[] = {
    {2000002, {"JPEGQuality", "JPEGOptimize", "JPEGProgressive", "JPEGSmoothing"}},
    {2000003, {"PNGCompression", "PNGInterlace"}},
    {2000004, {"TGACompression"}},
    {2000005, {"TIFFCompression", "TIFFStrip", "UseEnblend", "MultiTiff"}},
    {2000006, {"SW3DQuality", "SW3DGeometryQuality"}},
    {2000007, {}},
    {2000008, {"StitchExtraFlag"}},
    {2000009, {"GpuPanoRendering"}},
};

// Copies the fields of an edit group from one record to the other.
void CopyGroup(CztPreferences& to, const CztPreferences& from, int id) {
    for (const FieldGroup& group : kFieldGroups) {
        if (group.id != id) {
            continue;
        }
        for (const char* name : group.fields) {
            // The visitor gets a pointer to member of the field's own type, so one line copies
            // flags, numbers, colours and texts alike.
            std::visit([&](auto member) { to.*member = from.*member; },
                       CztPreferences::FindField(name)->member);
        }
    }
}

// The change codes of the scene-graph notification and the fields each announces.
struct ChangeCode {
    int code;
    const char* field;
};
// ApplyAll compares each listed field and collects the codes of those that changed. GLPointSize
// and GLLineSize share code 38, so a change of either announces it. A field without a row, such as
// TextureDensity, changes without a scene-graph code. SendLoadNotifications counts up to the
// highest code here, so a new code must raise its bound too.
constexpr ChangeCode kChangeCodes[] = {
    {0, "ActiveHandleColor"},
    {1, "CameraColor"},
    {2, "LocatorColor"},
    {3, "MarkerColor"},
    {4, "GuidingLinesColor"},
    {5, "ToolColor"},
    {6, "XAxisColor"},
    {7, "YAxisColor"},
    {8, "ZAxisColor"},
    {9, "WireframeColor"},
    {10, "MultiAxisColor"},
    {11, "ConstraintColor"},
    {12, "RulerColor"},
    {13, "MagnifierEnable"},
    {14, "MagnifierSize"},
    {15, "MagnifierZoom"},
    {16, "TextureEditor"},
    {17, "WorkingDir"},
    {18, "UpAxis"},
    {19, "EdgeAngle"},
    {20, "SnappingTolerance"},
    {21, "QuickZoomFactor"},
    {22, "CleanTmpDirOnExit"},
    {23, "Display32BitsHDR"},
    {24, "ExposureStep"},
    {25, "LockAtNearestCam"},
    {26, "InvertZoomWheel"},
    {27, "FreeOrbit"},
    {28, "ProgressiveCalibration"},
    {29, "HighResidual"},
    {30, "LowResidual"},
    {31, "ManipSize"},
    {32, "ManipLineSize"},
    {33, "ImagePlaneSize"},
    {34, "SplatDrawMode"},
    {35, "TextureProxySize"},
    {36, "AntiAliasing"},
    {37, "AuxiliaryFlag"},
    {38, "GLPointSize"},
    {38, "GLLineSize"},
    {39, "TextureCacheSize"},
    {40, "TextureCompression"},
    {41, "DraftMeshDisplay"},
    {42, "MeshThickness"},
    {43, "MaxExtractTextureSize"},
    {44, "UnfoldTextureUsed"},
    {45, "PreSortTexShots"},
    {46, "DegreesPerTexture"},
    {47, "DistMeasurementUnits"},
    {48, "AngleMeasurementUnits"},
    {49, "MeasurementNbDecimals"},
};

// A change in one or more of these makes ApplyAll send a single proxy notification.
constexpr const char* kProxyFields[] = {"ProxyAuthentication",  "ProxyAutomaticDetection",
                                        "ProxyAutomaticScript", "ProxyAutomaticScriptAddress",
                                        "ProxyLogin",           "ProxyPasswd",
                                        "ProxyServer",          "ProxyServerAddress",
                                        "ProxyServerPort"};

struct FieldId {
    int id;
    const char* field;
};

// Each field named here must be a CztColor, because GetValue and SetValue fetch it with that type.
constexpr FieldId kColorIds[] = {
    {2000015, "2DBackgroundColor"},
    {2000016, "3DBackgroundColor"},
    {2000017, "3DBackgroundColorTop"},
    {2000018, "3DBackgroundColorBottom"},
    {2000019, "ObjectDefaultColor"},
    {2000020, "ObjectSelectedColor"},
    {2000021, "InteractiveColor"},
    {2000022, "SelectedFrameColor"},
    {2000023, "StitchedFrameColor"},
    {2000024, "ForceStitchedFrameColor"},
    {2000025, "ManualStitchedFrameColor"},
    {2000034, "MultiAxisColor"},
    {2000048, "GridColor"},
    {2000066, "RenderBackgroundColor"},
    {2000082, "ActiveHandleColor"},
    {2000083, "CameraColor"},
    {2000084, "LocatorColor"},
    {2000085, "LineColor"},
    {2000086, "MarkerColor"},
    {2000087, "GuidingLinesColor"},
    {2000088, "ToolColor"},
    {2000089, "XAxisColor"},
    {2000090, "YAxisColor"},
    {2000091, "ZAxisColor"},
    {2000092, "WireframeColor"},
    {2000093, "ConstraintColor"},
    {2000094, "RulerColor"},
    {2000195, "HighlightColor"},
    {2000196, "VerticalPolygonColor"},
};

// Flags that are read and stored with no further effect. A flag that enables another widget or
// depends on one, such as AutoLoadLens or JPEGProgressive, is handled in GetOwnRule and SetOwnRule
// instead. These tables are searched first, so a row added here for such an id would bypass its
// rule.
constexpr FieldId kBoolIds[] = {
    {2000027, "UseExifFocal"},       {2000038, "ClearUndoBufferOnSave"},
    {2000039, "Display32BitsHDR"},   {2000044, "DisplayDistortion"},
    {2000045, "MoveAsFrame"},        {2000046, "DisplayGrid"},
    {2000049, "LookAtAfterStitch"},  {2000060, "LivePreviewDisplay"},
    {2000071, "PermanentImageInfo"}, {2000075, "PreFillDSRenderParams"},
    {2000076, "StitchExtraFlag"},    {2000078, "GpuLinearBlend"},
    {2000081, "GpuUseCompression"},  {2000095, "UseStyleSheet"},
    {2000097, "MagnifierEnable"},    {2000107, "ProgressiveCalibration"},
    {2000109, "LockAtNearestCam"},   {2000110, "InvertZoomWheel"},
    {2000111, "FreeOrbit"},          {2000112, "ModifierForCameraView"},
    {2000123, "AntiAliasing"},       {2000124, "AuxiliaryFlag"},
    {2000125, "DrawAxis"},           {2000128, "TextureCompression"},
    {2000130, "DisplayCameras"},     {2000131, "DisplayPoints"},
    {2000132, "DisplaySplat"},       {2000141, "UnfoldTextureUsed"},
    {2000142, "PreSortTexShots"},    {2000157, "ProxyAutomaticDetection"},
    {2000166, "DraftMeshDisplay"},   {2000172, "JPEGOptimize"},
    {2000176, "PNGInterlace"},       {2000177, "TGACompression"},
};

// When GetValue sends the range low to high along with the value: not at all, when the control
// asks for it, or on every read.
enum class Limits { None, WhenAsked, Always };
// What SetValue does with a number. The Reject kinds leave the old value and notify; RejectBetween
// accepts both bounds, RejectAtLeast accepts min, and RejectGreater demands more than min. Clamp
// and AtLeast correct the number silently, and do so for int fields only. Nothing ignores the
// number.
enum class Check { Store, Clamp, AtLeast, RejectBetween, RejectAtLeast, RejectGreater, Nothing };

struct NumberId {
    int id;
    const char* field;
    Limits limits = Limits::None;
    // The range shown to the widget. It is separate from min and max, which SetValue enforces, so
    // a row with both must keep the two in step.
    int low = 0;
    int high = 0;
    Check check = Check::Store;
    // The lower bound is used by every checking kind; max matters only for RejectBetween and
    // Clamp.
    double min = 0.0;
    double max = 0.0;
    int nameMessage = 0;            // the display name of a rejection
    const char16_t* name = nullptr; // or its fixed text
    int refresh = 0;                // a further id to refresh after a set
    // Name of a flag in the edited record that enables the widget; null leaves the enabled state
    // alone.
    const char* enabledBy = nullptr;
};

// The fields must be int or double. CacheSize, for example, shows 1 to 100 on every read, clamps
// 150 to 100 and also refreshes 2000037, which displays the same share as an amount of memory. The
// HDR rows with Check::Nothing can be read, but a set leaves them as they are.
const NumberId kNumberIds[] = {
    {2000026, "DefaultFocal", Limits::None, 0, 0, Check::RejectGreater, 0, 0, 2000038},
    {2000035, "ObjectTransparency", Limits::WhenAsked, 0, 100, Check::Clamp, 0, 100},
    {2000036, "CacheSize", Limits::Always, 1, 100, Check::Clamp, 1, 100, 0, nullptr, 2000037},
    {2000040, "ExposureStep"},
    {2000041, "BlendingFactor", Limits::None, 0, 0, Check::RejectBetween, 0, 1, 2000001},
    {2000042, "BorderSize", Limits::None, 0, 0, Check::RejectBetween, 0, 100, 2000000},
    {2000043, "Equalization", Limits::None, 0, 0, Check::RejectBetween, 0, 1, 2000002},
    {2000047, "GridStep", Limits::None, 0, 0, Check::RejectAtLeast, 1, 0, 2000003},
    {2000061, "ArtifactRemovalBlending", Limits::None, 0, 0, Check::RejectAtLeast, 0, 0, 2000037},
    {2000070, "MaxThumbnailsSize", Limits::Always, 0, 100},
    {2000073, "MovieToolKeyFrameGap", Limits::None, 0, 0, Check::RejectGreater, 0, 0, 2000053},
    {2000074, "MinMatchesForPair", Limits::None, 0, 0, Check::RejectBetween, 4, 16, 2000058},
    {2000077, "NbShotToCalibrateFisheye"},
    {2000098, "HighResidual"},
    {2000099, "LowResidual"},
    {2000100, "MagnifierSize", Limits::None, 0, 0, Check::Clamp, 50, 400},
    {2000101, "MagnifierZoom", Limits::None, 0, 0, Check::Clamp, 1, 10},
    {2000126, "GLPointSize"},
    {2000127, "GLLineSize"},
    {2000129, "TextureCacheSize", Limits::None, 0, 0, Check::Clamp, 32, 2048, 0, nullptr, 2000129},
    {2000140, "MaxExtractTextureSize", Limits::None, 0, 0, Check::AtLeast, 16, 0, 0, nullptr, 2000140},
    {2000143, "DegreesPerTexture", Limits::None, 0, 0, Check::Clamp, 0, 180, 0, nullptr, 2000143},
    {2000144, "TextureDensity", Limits::WhenAsked, 0, 1000, Check::Clamp, 0, 1000, 0, nullptr, 2000144},
    {2000145, "TextureBorder", Limits::WhenAsked, 0, 100, Check::Clamp, 0, 100, 0, nullptr, 2000145},
    {2000146, "EdgeAngle", Limits::None, 0, 0, Check::Clamp, 0, 359, 0, nullptr, 2000146},
    {2000147, "SnappingTolerance", Limits::None, 0, 0, Check::Clamp, 2, 20, 0, nullptr, 2000147},
    {2000148, "QuickZoomFactor", Limits::None, 0, 0, Check::Clamp, 2, 20, 0, nullptr, 2000148},
    {2000149, "HDRExpositionStep", Limits::None, 0, 0, Check::Nothing},
    {2000150, "HDRMagnifierSize", Limits::None, 0, 0, Check::Nothing},
    {2000151, "HDRMagnifierZoom", Limits::None, 0, 0, Check::Nothing},
    {2000152, "HDRMagnifierToneMapSize", Limits::None, 0, 0, Check::Nothing},
    {2000153, "HDRMagnifierOption", Limits::None, 0, 0, Check::Nothing},
    {2000162, "ProxyServerPort", Limits::None, 0, 0, Check::Store, 0, 0, 0, nullptr, 0, "ProxyServer"},
    {2000167, "MeshThickness"},
    {2000171, "JPEGQuality", Limits::WhenAsked, 0, 100, Check::RejectBetween, 0, 100, 2000007},
    {2000174, "JPEGSmoothing", Limits::WhenAsked, 0, 100, Check::RejectBetween, 0, 100, 2000008},
    {2000175, "PNGCompression", Limits::Always, 0, 9, Check::RejectBetween, 0, 9, 2000009},
    {2000181, "SW3DQuality", Limits::WhenAsked, 0, 100, Check::RejectBetween, 0, 100, 0,
     u"SW3D Textures Compression Factor"},
    {2000182, "SW3DGeometryQuality", Limits::WhenAsked, 0, 100, Check::RejectBetween, 0, 100, 0,
     u"SW3D Geometry Compression Factor"},
};

// Returns the first row with the id, or null, which tells the caller to try the next table. An id
// should therefore stand in one table only, or the earlier one hides the later.
template <typename Row, std::size_t N>
const Row* Find(const Row (&rows)[N], int id) {
    for (const Row& row : rows) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// The texts of the unit enumeration, 0 to 9.
constexpr const char16_t* kUnits[] = {u"mm",   u"cm",    u"m",   u"km",  u"inches",
                                      u"feet", u"miles", u"rad", u"deg", u"gr"};

// The text fields of the notes in the order of the note selector and of ids 2000201 to 2000208.
constexpr const char* kNoteFields[] = {"NoteArtist",      "NoteAuthor",   "NoteCopyright", "NoteCreationDate",
                                       "NoteDescription", "NoteFullName", "NoteSoftware",  "NoteURLLink"};

// The key itself travels as the pointer value, so the receiver must convert it back to a number
// and never dereference it. The step through intptr_t widens the int to pointer size first and
// keeps a negative key intact.
void ReplyChoice(CztDataControl& control, int key) {
    control.SetPointer(reinterpret_cast<void*>(static_cast<std::intptr_t>(key)));
}

// Counts how often the value can be halved before it reaches 1: 1024 gives 10, and 1000 gives 9.
// Values of 1 or less, zero and negatives included, give 0.
int FloorLog2(int value) {
    int log = 0;
    while (value > 1) {
        value >>= 1;
        ++log;
    }
    return log;
}

// Must test the same four values that command 2000212 writes, or the command would stay enabled
// after it ran.
bool SameJpegDefaults(const CztPreferences& p) {
    return p.GetJPEGQuality() == CztPreferences::GetDefaultJPEGQuality() && !p.GetJPEGOptimize() &&
           !p.GetJPEGProgressive() && p.GetJPEGSmoothing() == 0;
}

} // namespace

CztPreferencesKernel::CztPreferencesKernel() = default;

// Edits not yet applied are lost, since the edited record is overwritten.
void CztPreferencesKernel::LoadSettings() {
    m_live.LoadSettings();
    // The edited record has no settings organisation of its own; it takes what the store gave.
    m_edited = m_live;
}

// Saves the live record, so edits that were not applied are left out.
void CztPreferencesKernel::SaveSettings() const { m_live.SaveSettings(); }

// Follows the live axis: an edited UpAxis has no effect here until it is applied.
std::array<double, 3> CztPreferencesKernel::GetUpVector() const { return ZtUpVector(m_live.GetUpAxis()); }

void CztPreferencesKernel::RegisterCommands() {
    // The numbers enclose the edit ids 2000001 to 2000009, the data ids 2000012 to 2000208 and the
    // commands 2000212 to 2000218.
    RegisterIds(2000000, 2000010, 2000011, 2000210, 2000211, 2000219);
}

// ---------------------------------------------------------------------------------------------
// The file

void CztPreferencesKernel::SetPreferencesFilePath(const CztString& path) {
    // Stored first, because SavePreferencesFile writes to the stored path.
    m_sPreferencesFilePath = path;
    SavePreferencesFile();
    // Done after the save, because a failed save can let a subscriber choose another path. In that
    // case the nested call has already stored the new path, and this refresh shows the one finally
    // in use.
    RefreshWidgets(2000012, 31);
    CztPreferencesNameChangedNotifier changed;
    CztNotify(changed);
}

void CztPreferencesKernel::SavePreferencesFile() {
    // With no path chosen there is nothing to write, and that counts as success rather than a
    // failure to report.
    if (m_sPreferencesFilePath.IsEmpty() || m_live.WriteXmlFile(m_sPreferencesFilePath)) {
        return;
    }
    // The notifier carries the path as a field that a subscriber may change, which is how a
    // replacement path comes back to this method.
    CztPreferencesSaveImpossibleNotifier impossible(m_sPreferencesFilePath);
    CztNotify(impossible);
    // A subscriber that leaves the path as it was gave up: trying it again would only fail again.
    if (impossible.m_sPath == m_sPreferencesFilePath) {
        return;
    }
    // Saves again under the new path, calling this method in turn. The chain ends when a write
    // succeeds, or when a subscriber leaves the path unchanged or empties it.
    SetPreferencesFilePath(impossible.m_sPath);
}

void CztPreferencesKernel::LoadPreferencesFile(const CztString& path) {
    // In load mode 2 the given path becomes the place to save to: the current preferences are
    // written there and nothing is read.
    if (m_nLoadMode == 2) {
        SetPreferencesFilePath(path);
        return;
    }
    // The path already in use is not read again, even if the file has changed on disk since.
    if (path == m_sPreferencesFilePath) {
        return;
    }
    // Taken before the live record is replaced, so that SendLoadNotifications can tell which
    // texture sizes really changed.
    const int old3D = m_live.Get3DTextureSize();
    const int old2D = m_live.Get2DTextureSize();
    const int oldObject = m_live.GetObjectTextureSize();
    // Read over the defaults into a copy, so that a missing or broken file does not wipe what the
    // settings store loaded.
    CztPreferences read = m_live;
    // SetDefaults spares a few fields, such as the settings organisation and the first six notes.
    // As the copy was made from the live record, those keep their live values unless the file sets
    // them.
    read.SetDefaults();
    // The path is taken over even when the read fails, so later saves go to it.
    m_sPreferencesFilePath = path;
    if (read.ReadXmlFile(path)) {
        m_live = read;
    }
    // Turns an object texture size given in pixels into a percentage: 1024 becomes 50, for
    // instance. Values outside the four cases, percentages among them, pass unchanged. This comes
    // before LoadEdit so that the edited record receives the converted size as well.
    switch (m_live.GetObjectTextureSize()) {
    case 512:
        m_live.SetObjectTextureSize(25);
        break;
    case 1024:
        m_live.SetObjectTextureSize(50);
        break;
    case 2048:
        m_live.SetObjectTextureSize(100);
        break;
    case 4096:
        m_live.SetObjectTextureSize(200);
        break;
    default:
        break;
    }
    LoadEdit(kWholeRecord);
    // Widgets are refreshed only while the kernel is attached; the budget and the notifications
    // below do not depend on that.
    if (IsAttached()) {
        RefreshWidgets(2000012, 31);
        for (int id = 2000015; id <= 2000167; ++id) {
            RefreshWidgets(id, 31);
        }
    }
    // The budget is four fifths of the stored share, cut to a whole percent: 75 gives 60, and 33
    // gives 26. ApplyAll and EditedCacheMemory use the same factor, so the three must change
    // together.
    CztCacheManager::Instance().SetBudgetPercent(static_cast<int>(m_live.GetCacheSize() * 0.8));
    SendLoadNotifications(old2D, old3D, oldObject);
}

void CztPreferencesKernel::SendLoadNotifications(int old2D, int old3D, int oldObject) {
    CztPreferencesNameChangedNotifier name;
    CztNotify(name);
    CztSgPrefsChangeNotifier sg;
    // A load may change the whole record, so the codes are announced without comparing fields.
    // Codes 23, 24 and 27 (Display32BitsHDR, ExposureStep and FreeOrbit) are left out here,
    // although ApplyAll does send them.
    for (int code = 0; code <= 49; ++code) {
        if (code != 23 && code != 24 && code != 27) {
            sg.m_codes.insert(code);
        }
    }
    CztNotify(sg);
    // The three texture notifications depend on a real change, unlike the general 2D and 3D ones
    // at the end, which go out after each load.
    if (m_live.Get2DTextureSize() != old2D) {
        Czt2DTexturePrefsChangeNotifier n;
        CztNotify(n);
    }
    if (m_live.Get3DTextureSize() != old3D) {
        Czt3DTexturePrefsChangeNotifier n;
        CztNotify(n);
    }
    if (m_live.GetObjectTextureSize() != oldObject) {
        CztObjectTexturePrefsChangeNotifier n;
        CztNotify(n);
    }
    Czt2DPrefsChangeNotifier twoD;
    CztNotify(twoD);
    Czt3DPrefsChangeNotifier threeD;
    CztNotify(threeD);
}

// ---------------------------------------------------------------------------------------------
// Applying and discarding edits

void CztPreferencesKernel::LoadEdit(int id) {
    if (id == kWholeRecord) {
        // Besides dropping the edits, this puts the note selector back on the first note. The
        // modified flag stays as it is; setting id 2000067, 2000068 or 2000069 clears it.
        m_edited = m_live;
        m_nNoteSelector = 0;
        return;
    }
    CopyGroup(m_edited, m_live, id);
}

void CztPreferencesKernel::ApplyEdit(int id) {
    if (id == kWholeRecord) {
        ApplyAll();
    } else {
        // A group is copied without the comparisons and change notifications of ApplyAll, so
        // subscribers hear of it only through the options notifier below.
        CopyGroup(m_live, m_edited, id);
    }
    CztPreferencesOptionsNotifier options;
    CztNotify(options);
    // Comes last so that the file receives the live record with the edits in it. This writes the
    // preferences file; the settings store is written by SaveSettings.
    SavePreferencesFile();
}

void CztPreferencesKernel::ApplyAll() {
    // Every comparison has to be made before the edited record is copied to the live one, since
    // afterwards the two no longer differ. The results are held in flags until the notifications
    // go out. A change of Equalization counts as a 3D texture change too.
    const bool texture3D =
        !m_edited.SameField("3DTextureSize", m_live) || !m_edited.SameField("Equalization", m_live);
    const bool texture2D = !m_edited.SameField("2DTextureSize", m_live);
    // The budget is touched only when the share changed, and is computed from the edited value
    // because the live one is still the old.
    if (!m_edited.SameField("CacheSize", m_live)) {
        CztCacheManager::Instance().SetBudgetPercent(static_cast<int>(m_edited.GetCacheSize() * 0.8));
    }
    CztSgPrefsChangeNotifier sg;
    for (const ChangeCode& change : kChangeCodes) {
        if (!m_edited.SameField(change.field, m_live)) {
            sg.m_codes.insert(change.code);
        }
    }
    const bool livePreview = !m_edited.SameField("LivePreviewSize", m_live);
    const bool gpu = !m_edited.SameField("GpuUseCompression", m_live);
    const bool proxy = std::any_of(std::begin(kProxyFields), std::end(kProxyFields),
                                   [&](const char* field) { return !m_edited.SameField(field, m_live); });
    const bool transparency = !m_edited.SameField("ObjectTransparency", m_live);
    const bool objectTexture = !m_edited.SameField("ObjectTextureSize", m_live);
    // The new folder is set and created before the notifications are sent, so a subscriber that
    // needs a temporary file already finds it.
    if (!m_edited.SameField("WorkingDir", m_live)) {
        ZtSetTempFolder(m_edited.GetWorkingDir());
        ZtGetTempFolder(true); // creates the folder when it is missing
    }
    // The notifications follow this copy, so that subscribers reading the live record see the new
    // values.
    m_live = m_edited;
    if (!sg.m_codes.empty()) {
        CztNotify(sg);
    }
    if (livePreview) {
        CztLivePreviewPrefsChangeNotifier n;
        CztNotify(n);
    }
    if (gpu) {
        CztGpuPrefsChangeNotifier n;
        CztNotify(n);
    }
    if (texture3D) {
        Czt3DTexturePrefsChangeNotifier n;
        CztNotify(n);
    }
    if (texture2D) {
        Czt2DTexturePrefsChangeNotifier n;
        CztNotify(n);
    }
    if (objectTexture) {
        CztObjectTexturePrefsChangeNotifier n;
        CztNotify(n);
    }
    if (transparency) {
        CztObjectTransparencyPrefsChangeNotifier n;
        CztNotify(n);
    }
    if (proxy) {
        CztProxyPrefsChangeNotifier n;
        CztNotify(n);
    }
    // These two are sent on every whole apply, even when no field differs.
    Czt2DPrefsChangeNotifier twoD;
    CztNotify(twoD);
    Czt3DPrefsChangeNotifier threeD;
    CztNotify(threeD);
}

// ---------------------------------------------------------------------------------------------
// Data ids

void CztPreferencesKernel::GetValue(CztDataControl& control) {
    const int id = control.GetId();
    if (const FieldId* row = Find(kColorIds, id)) {
        const CztColor color = Field<CztColor>(m_edited, row->field);
        // Colours cross the control as three bytes, blue first. SetValue builds the colour from
        // the bytes in the same order, so both sides must change together.
        const std::uint8_t bytes[3] = {color.blue, color.green, color.red};
        control.SetColor(bytes);
        return;
    }
    if (const FieldId* row = Find(kBoolIds, id)) {
        control.SetBool(Field<bool>(m_edited, row->field));
        return;
    }
    if (const NumberId* row = Find(kNumberIds, id)) {
        // The row does not say which type its field has; the member pointer does. The lambda is
        // compiled for every type of the variant, which is why the branches are if constexpr. A
        // field that is neither int nor double would leave the control without a value.
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(m_edited.*member)>;
                if constexpr (std::is_same_v<T, int>) {
                    control.SetInt(m_edited.*member);
                } else if constexpr (std::is_same_v<T, double>) {
                    control.SetDouble(m_edited.*member);
                }
            },
            CztPreferences::FindField(row->field)->member);
        if (row->limits == Limits::Always || (row->limits == Limits::WhenAsked && control.WantsRange())) {
            control.SetIntRange(row->low, row->high);
        }
        // ProxyServerPort uses this: its widget is disabled while the edited ProxyServer flag is
        // off.
        if (row->enabledBy != nullptr) {
            control.SetEnabled(Field<bool>(m_edited, row->enabledBy));
        }
        return;
    }
    // The choices and the own rules report whether they know the id. One that nobody knows leaves
    // the control untouched.
    if (GetChoice(control, id)) {
        return;
    }
    GetOwnRule(control, id);
}

void CztPreferencesKernel::SetValue(CztDataControl& control) {
    const int id = control.GetId();
    // Raised before the id is handled, because ids 2000067 to 2000069 clear it again in
    // SetOwnRule; raising it at the end would undo that. A number that is then rejected leaves it
    // raised as well.
    m_bModified = true;
    if (const FieldId* row = Find(kColorIds, id)) {
        const std::uint8_t* bytes = control.GetColor();
        Field<CztColor>(m_edited, row->field) = CztColor{bytes[0], bytes[1], bytes[2]};
    } else if (const FieldId* boolRow = Find(kBoolIds, id)) {
        Field<bool>(m_edited, boolRow->field) = control.GetBool();
    } else if (const NumberId* number = Find(kNumberIds, id)) {
        const CztPreferenceMember member = CztPreferences::FindField(number->field)->member;
        const bool isInt = std::holds_alternative<int CztPreferences::*>(member);
        // A double holds every int exactly, so one set of checks serves both kinds of field.
        const double value = isInt ? control.GetInt() : control.GetDouble();
        bool rejected = false;
        CztDataRejectedNotifier rejection(control);
        const CztString name =
            number->name != nullptr ? CztString(number->name) : Message(number->nameMessage);
        switch (number->check) {
        case Check::RejectBetween:
            // The test is written as "not inside" so that a NaN, which fails every comparison, is
            // rejected too. With the bounds 0 and 1 of BlendingFactor, 0 and 1 pass and 1.2 is
            // refused.
            if (!(value >= number->min && value <= number->max)) {
                rejected = true;
                if (isInt) {
                    rejection.FormatIntBetween(name, static_cast<int>(number->min),
                                               static_cast<int>(number->max));
                } else {
                    rejection.FormatBetween(name, number->min, number->max);
                }
            }
            break;
        case Check::RejectAtLeast:
            // GridStep has a minimum of 1, so 1 is accepted and 0 refused. The message prints the
            // bound as a whole number.
            if (!(value >= number->min)) {
                rejected = true;
                rejection.FormatIntAtLeast(name, static_cast<int>(number->min));
            }
            break;
        case Check::RejectGreater:
            // The bound itself is refused: a DefaultFocal of 0 is rejected and 0.5 accepted.
            if (!(value > number->min)) {
                rejected = true;
                rejection.FormatGreaterThan(name, number->min);
            }
            break;
        default:
            break;
        }
        // The edited field keeps its former value, and the return skips the refreshes further
        // down.
        if (rejected) {
            CztNotify(rejection);
            return;
        }
        if (number->check != Check::Nothing) {
            if (isInt) {
                int stored = control.GetInt();
                if (number->check == Check::Clamp) {
                    // EdgeAngle allows 0 to 359, so 400 is stored as 359. The caller gets no
                    // message about the correction; the refresh of the id at the end lets the
                    // widget show the stored number.
                    stored = std::clamp(stored, static_cast<int>(number->min), static_cast<int>(number->max));
                } else if (number->check == Check::AtLeast) {
                    // There is no upper bound in this case: MaxExtractTextureSize raises 10 to 16
                    // and keeps 100000.
                    stored = std::max(stored, static_cast<int>(number->min));
                }
                Field<int>(m_edited, number->field) = stored;
            } else {
                Field<double>(m_edited, number->field) = control.GetDouble();
            }
        }
        // Used where another widget shows a value derived from this one, as 2000037 does for
        // CacheSize. Several rows name their own id.
        if (number->refresh != 0) {
            RefreshWidgets(number->refresh, 31);
        }
    } else if (!SetChoice(control, id)) {
        // Reached when neither the tables nor SetChoice know the id. The result is ignored, so an
        // unknown id stores nothing but still runs the refreshes below.
        SetOwnRule(control, id);
    }
    // These are the ids of the image and export formats. Their values decide whether the reset
    // commands 2000212 to 2000217 are enabled, so the commands are refreshed with them. Command
    // 2000218 is always enabled and needs no refresh.
    if (id >= 2000170 && id <= 2000191) {
        RefreshWidgets(id, 31);
        for (int command = 2000212; command <= 2000217; ++command) {
            Refresh(command, 31);
        }
    }
    // The enabled state of 2000067 is the modified flag, which this call has just raised or
    // cleared.
    RefreshWidgets(2000067, 31);
    RefreshWidgets(id, 31);
    if (id >= 2000198 && id <= 2000208) {
        m_live = m_edited; // notes take effect at once
    }
}

namespace {

// The choice ids that reply the edited value itself as the selected key.
struct ChoiceGetter {
    int id;
    int (CztPreferences::*get)() const;
};
// In these rows the stored value is also the key of the list item, so no conversion is needed. A
// choice whose key differs from its stored value, such as a texture size, is a case of
// GetSelectedChoice.
const ChoiceGetter kChoiceGetters[] = {
    {2000050, &CztPreferences::GetProofPreviewType},
    {2000056, &CztPreferences::GetLivePreviewType},
    {2000058, &CztPreferences::GetLivePreviewSize},
    {2000062, &CztPreferences::GetInterpolationMethod},
    {2000064, &CztPreferences::GetBlendingMethod},
    {2000079, &CztPreferences::GetGpuTileSize},
    {2000105, &CztPreferences::GetUpAxis},
    {2000115, &CztPreferences::GetManipLineSize},
    {2000116, &CztPreferences::GetManipSize},
    {2000117, &CztPreferences::GetImagePlaneSize},
    {2000119, &CztPreferences::GetSplatDrawMode},
    {2000121, &CztPreferences::GetTextureProxySize},
    {2000133, &CztPreferences::GetDistMeasurementUnits},
    {2000136, &CztPreferences::GetAngleMeasurementUnits},
    {2000138, &CztPreferences::GetMeasurementNbDecimals},
    {2000156, &CztPreferences::GetNavigationIndex},
    {2000178, &CztPreferences::GetTIFFCompression},
};

// The fixed item lists of choice ids: key and message id, key and value, key and text.
struct KeyedNumbers {
    int id;
    std::vector<std::pair<int, int>> items;
};
struct KeyedTexts {
    int id;
    std::vector<std::pair<int, const char16_t*>> items;
};

// Each pair is a key and the message with its text, listed in the order the items are added, which
// need not follow the keys. For the preview and interpolation lists SetChoice stores the key as
// the preference, so changing a key here changes what saved preferences mean.
const KeyedNumbers kMessageItems[] = {
    {2000033, {{0, 2000004}, {1, 2000005}, {2, 2000006}}},
    {2000051, {{9, 2000046}, {6, 2000047}, {8, 2000048}}},
    {2000052, {{0, 2000034}, {1, 2000035}}},
    {2000054, {{0, 2000034}, {1, 2000036}}},
    {2000063,
     {{2, 2000039}, {1, 2000040}, {3, 2000041}, {4, 2000042}, {7, 2000043}, {8, 2000044}, {9, 2000045}}},
    {2000194, {{0, 2000030}, {1, 2000031}, {2, 2000032}, {3, 2000033}}},
    {2000199,
     {{0, 2000022},
      {1, 2000023},
      {2, 2000024},
      {3, 2000025},
      {4, 2000026},
      {5, 2000027},
      {6, 2000028},
      {7, 2000029}}},
};

// The keys of 2000031 must match the shifts used for 2000030: key 0 is 128 and each step doubles
// it, up to key 3 for 1024. In 2000122 and 2000139 the key is the value itself.
const KeyedNumbers kValueItems[] = {
    {2000031, {{0, 128}, {1, 256}, {2, 512}, {3, 1024}}},
    {2000118, {{0, 256}, {1, 512}, {2, 1024}, {3, 2048}}},
    {2000122, {{10, 10}, {25, 25}, {50, 50}, {75, 75}, {100, 100}}},
    {2000139, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
};

// The position of an up axis in 2000106 is the number kept in UpAxis: its default of 2 selects Z.
const KeyedTexts kTextItems[] = {
    {2000059, {{1, u"Small"}, {2, u"Normal"}, {3, u"Large"}}},
    {2000106, {{0, u"X"}, {1, u"Y"}, {2, u"Z"}, {3, u"-X"}, {4, u"-Y"}, {5, u"-Z"}}},
    {2000120, {{0, u"Static"}, {1, u"Dynamic"}}},
};

void AddMessageItems(CztDataControl& control, const std::vector<std::pair<int, int>>& items) {
    for (const auto& [key, message] : items) {
        control.AddNamedString(key, Message(message));
    }
}

void AddTextItems(CztDataControl& control, const std::vector<std::pair<int, const char16_t*>>& items) {
    for (const auto& [key, text] : items) {
        control.AddNamedString(key, CztString(text));
    }
}

// The key of the object texture size, stored as a percentage or in pixels; 0 for any other size.
int ObjectTextureSizeKey(int size) {
    int key = 0;
    for (const auto& [k, percent, pixels] :
         {std::tuple{0, 25, 512}, {1, 50, 1024}, {2, 100, 2048}, {3, 200, 4096}}) {
        // Both spellings lead to one key: 50 and 1024 each give 1. No number occurs in both
        // columns, so at most one row matches.
        if (size == percent || size == pixels) {
            key = k;
        }
    }
    return key;
}

} // namespace

bool CztPreferencesKernel::GetChoice(CztDataControl& control, int id) {
    // The item lists are tried only when the id is not a selection; each id belongs to one of the
    // two.
    return GetSelectedChoice(control, id) || GetChoiceItems(control, id);
}

bool CztPreferencesKernel::GetSelectedChoice(CztDataControl& control, int id) {
    CztPreferences& p = m_edited;
    if (const ChoiceGetter* row = Find(kChoiceGetters, id)) {
        ReplyChoice(control, (p.*row->get)());
        return true;
    }
    switch (id) {
    case 2000030:
        // Turns the size into the key of list 2000031: 1024 is 2 to the 10th, so the key is 3. A
        // size between two powers of 2 takes the lower one, and a size below 128 gives a negative
        // key that matches no item.
        ReplyChoice(control, FloorLog2(p.Get3DTextureSize()) - 7);
        break;
    case 2000032:
        // The 2D list starts one power lower than the 3D list, at 64: the default of 128 has the
        // logarithm 7 and gives key 1.
        ReplyChoice(control, FloorLog2(p.Get2DTextureSize()) - 6);
        break;
    case 2000053:
        // Reading this id also writes: the edited mode is put back to 0, so a value loaded from a
        // file does not survive once its widget has been shown. The widget is disabled.
        p.SetCylindricalPreviewMode(0);
        ReplyChoice(control, 0);
        control.SetEnabled(false);
        break;
    case 2000055:
        ReplyChoice(control, p.GetSphericalPreviewMode());
        control.SetEnabled(false);
        break;
    case 2000193:
        ReplyChoice(control, ObjectTextureSizeKey(p.GetObjectTextureSize()));
        break;
    case 2000198:
        // The selected note is a state of this kernel and not a preference, so it is never saved
        // with the record.
        ReplyChoice(control, m_nNoteSelector);
        break;
    default:
        return false;
    }
    return true;
}

bool CztPreferencesKernel::GetChoiceItems(CztDataControl& control, int id) {
    if (const KeyedNumbers* list = Find(kMessageItems, id)) {
        AddMessageItems(control, list->items);
        return true;
    }
    if (const KeyedNumbers* list = Find(kValueItems, id)) {
        for (const auto& [key, value] : list->items) {
            control.AddNamedValue(key, value);
        }
        return true;
    }
    if (const KeyedTexts* list = Find(kTextItems, id)) {
        AddTextItems(control, list->items);
        return true;
    }
    // Without a kernel or a database the kind counts as different from 2, and the longer lists are
    // offered. The null tests must stay in front of GetDocumentKind.
    const bool kind2 =
        GetKernel() != nullptr && GetDatabase() != nullptr && GetDatabase()->GetDocumentKind() == 2;
    switch (id) {
    case 2000057:
        // Key 7 is offered, ahead of the others, unless the document kind is 2.
        if (!kind2) {
            AddMessageItems(control, {{7, 2000050}});
        }
        AddTextItems(control, {{6, u"Cylindrical"}, {8, u"Spherical"}});
        break;
    case 2000065:
        AddMessageItems(control, {{0, 2000054}, {1, 2000056}});
        if (!kind2) {
            AddMessageItems(control, {{2, 2000057}, {3, 2000055}});
        }
        break;
    case 2000080:
        // The keys are the tile sizes themselves, because 2000079 stores the chosen key unchanged
        // in GpuTileSize.
        control.AddNamedString(512, Translated("Small"));
        control.AddNamedString(1024, Translated("Medium"));
        control.AddNamedString(2048, Translated("Large"));
        control.AddNamedString(9999, Translated("Maximum"));
        break;
    case 2000134:
        // Distance and angle units share one numbering in kUnits: 0 to 6 are lengths here, and 7
        // to 9 are angles under 2000137. The angle default of 8 is therefore "deg".
        for (int key = 0; key <= 6; ++key) {
            control.AddNamedString(key, CztString(kUnits[key]));
        }
        break;
    case 2000137:
        for (int key = 7; key <= 9; ++key) {
            control.AddNamedString(key, CztString(kUnits[key]));
        }
        break;
    case 2000155:
        control.AddNamedString(1, Translated("Default"));
        control.AddNamedString(2, Translated("Plandra 2010"));
        control.AddNamedString(3, Translated("Vomira 2011"));
        control.AddNamedString(4, Translated("Tiltrix 2010"));
        break;
    default:
        return false;
    }
    return true;
}

bool CztPreferencesKernel::SetChoice(CztDataControl& control, int id) {
    CztPreferences& p = m_edited;
    // Read once for all cases, but three of them, 2000115, 2000116 and 2000178, take their number
    // from GetParam instead.
    const int key = control.GetInt();
    switch (id) {
    // The reverse of GetSelectedChoice: key 3 gives 1 shifted by 10, which is 1024.
    case 2000030:
        // Keys beyond the list would shift past the int.
        p.Set3DTextureSize(1 << (std::clamp(key, 0, 3) + 7));
        break;
    case 2000032:
        // Keys 0 to 2 give 64, 128 and 256; a key outside that range takes the nearest end.
        p.Set2DTextureSize(1 << (std::clamp(key, 0, 2) + 6));
        break;
    case 2000050:
        p.SetProofPreviewType(key);
        break;
    case 2000053:
        p.SetCylindricalPreviewMode(key);
        break;
    case 2000055:
        p.SetSphericalPreviewMode(key);
        break;
    case 2000056:
        p.SetLivePreviewType(key);
        break;
    case 2000058:
        p.SetLivePreviewSize(key);
        break;
    case 2000062:
        p.SetInterpolationMethod(key);
        break;
    case 2000064:
        p.SetBlendingMethod(key);
        break;
    case 2000079:
        p.SetGpuTileSize(key);
        break;
    case 2000105:
        p.SetUpAxis(key);
        break;
    case 2000115:
        p.SetManipLineSize(control.GetParam());
        break;
    case 2000116:
        p.SetManipSize(control.GetParam());
        break;
    case 2000117:
        p.SetImagePlaneSize(key);
        break;
    case 2000119:
        p.SetSplatDrawMode(key);
        break;
    case 2000121:
        p.SetTextureProxySize(key);
        break;
    case 2000133:
        p.SetDistMeasurementUnits(key);
        RefreshWidgets(2000133, 31);
        // 2000135 shows the name of the distance unit as text, so it has to follow the choice.
        RefreshWidgets(2000135, 31);
        break;
    case 2000136:
        p.SetAngleMeasurementUnits(key);
        break;
    case 2000138:
        p.SetMeasurementNbDecimals(key);
        break;
    case 2000156:
        p.SetNavigationIndex(key);
        break;
    case 2000178:
        p.SetTIFFCompression(std::clamp(control.GetParam(), 0, 2));
        break;
    case 2000193: {
        constexpr int kPercents[] = {25, 50, 100, 200};
        // Stores the percentage and never the pixel size. A key outside 0 to 3 stores 0, which
        // ObjectTextureSizeKey reads back as key 0.
        p.SetObjectTextureSize(key >= 0 && key <= 3 ? kPercents[key] : 0);
        break;
    }
    case 2000198:
        m_nNoteSelector = key;
        // 2000200 shows the text of the selected note and must switch to the new one.
        RefreshWidgets(2000200, 31);
        break;
    case 2000031:
    case 2000033:
    case 2000051:
    case 2000052:
    case 2000054:
    case 2000057:
    case 2000059:
    case 2000063:
    case 2000065:
    case 2000080:
    case 2000106:
    case 2000118:
    case 2000120:
    case 2000122:
    case 2000134:
    case 2000137:
    case 2000139:
    case 2000155:
    case 2000194:
    case 2000199:
        break; // item lists are read only
    default:
        // Tells SetValue to go on with SetOwnRule.
        return false;
    }
    return true;
}

bool CztPreferencesKernel::GetOwnRule(CztDataControl& control, int id) {
    CztPreferences& p = m_edited;
    const auto systemTemp = [&] {
        return ZtGetTempFolder(false);
    };
    switch (id) {
    case 2000012:
        control.SetText(m_sPreferencesFilePath);
        control.SetEnabled(false);
        break;
    case 2000013:
        control.SetEnabled(control.GetParam() != 1);
        // The mode is passed as the pointer value itself, as ReplyChoice does with keys.
        control.SetObject(reinterpret_cast<void*>(static_cast<std::intptr_t>(m_nLoadMode)));
        break;
    case 2000028:
        control.SetText(p.GetLensToLoadPath());
        // The path matters only while lenses are loaded automatically, which is why setting
        // 2000029 refreshes this id.
        control.SetEnabled(p.GetAutoLoadLens());
        break;
    case 2000029:
        control.SetBool(p.GetAutoLoadLens());
        break;
    case 2000037:
        control.SetInt(EditedCacheMemory());
        control.SetChecked(true);
        break;
    case 2000067:
        control.SetEnabled(m_bModified);
        control.SetBool(true);
        break;
    case 2000068:
    case 2000069:
        control.SetEnabled(true);
        control.SetBool(true);
        break;
    case 2000072:
        control.SetText(p.GetBlendingSoftware());
        break;
    case 2000096:
        control.SetText(p.GetStyleSheetFile());
        break;
    case 2000102:
        control.SetText(p.GetTextureEditor());
        break;
    case 2000103:
        control.SetText(p.GetWorkingDir());
        control.SetChecked(true);
        // The cleaning flag depends on the working folder, so its widget is refreshed from here.
        // 2000108 refreshes nothing in turn, which keeps the refreshes from going round in a
        // circle.
        RefreshWidgets(2000108, 31);
        break;
    case 2000104:
        control.SetBool(true);
        RefreshWidgets(2000108, 31);
        break;
    case 2000108: {
        // Cleaning on exit is offered only when the edited working folder differs from the one
        // ZtGetTempFolder returns. When they are equal the box shows unticked and disabled, but
        // the stored flag is not changed.
        const bool own = !(p.GetWorkingDir() == systemTemp());
        control.SetBool(p.GetCleanTmpDirOnExit() && own);
        control.SetEnabled(own);
        break;
    }
    case 2000113:
        control.SetBool(p.GetSynchroOnLeave());
        break;
    case 2000114:
        control.SetBool(p.GetSynchroOnSave());
        break;
    case 2000135: {
        const int unit = p.GetDistMeasurementUnits();
        // The range test protects the lookup in kUnits; a unit that is not a length shows "m".
        control.SetText(CztString(unit >= 0 && unit <= 6 ? kUnits[unit] : u"m"));
        break;
    }
    case 2000154:
        control.SetBool(m_live.GetShowThumbnailsAtLoad());
        break;
    case 2000158:
        control.SetBool(p.GetProxyAutomaticScript());
        RefreshWidgets(2000159, 31);
        break;
    case 2000159:
        control.SetText(p.GetProxyAutomaticScriptAddress());
        control.SetEnabled(p.GetProxyAutomaticScript());
        break;
    case 2000160:
        control.SetBool(p.GetProxyServer());
        // The refreshes run down a chain: this flag refreshes the address, the port and the
        // authentication flag, which refreshes login and password. Nothing leads back up, so the
        // chain ends. The text widgets are disabled while the flag above them is off.
        RefreshWidgets(2000161, 31);
        RefreshWidgets(2000162, 31);
        RefreshWidgets(2000163, 31);
        break;
    case 2000161:
        control.SetText(p.GetProxyServerAddress());
        control.SetEnabled(p.GetProxyServer());
        break;
    case 2000163:
        control.SetBool(p.GetProxyAuthentication());
        control.SetEnabled(p.GetProxyServer());
        RefreshWidgets(2000164, 31);
        RefreshWidgets(2000165, 31);
        break;
    case 2000164:
        control.SetText(p.GetProxyLogin());
        control.SetEnabled(p.GetProxyAuthentication());
        break;
    case 2000165:
        control.SetText(p.GetProxyPasswd());
        control.SetEnabled(p.GetProxyAuthentication());
        break;
    case 2000173:
        control.SetEnabled(m_bProgressiveJpegAvailable);
        // Where progressive JPEG is not available, reading the id also clears the edited flag, so
        // that a value loaded earlier cannot be applied.
        if (!m_bProgressiveJpegAvailable) {
            p.SetJPEGProgressive(false);
        }
        control.SetBool(p.GetJPEGProgressive());
        break;
    case 2000179:
        // Several images in one TIFF force strips: the edited flag is switched on and its widget
        // locked. Without them the stored flag shows, and the widget is enabled if strips are
        // available.
        if (p.GetMultiTiff()) {
            p.SetTIFFStrip(true);
            control.SetBool(true);
            control.SetEnabled(false);
        } else {
            control.SetBool(p.GetTIFFStrip());
            control.SetEnabled(m_bTiffStripAvailable);
        }
        break;
    case 2000180:
        control.SetEnabled(m_bMultiTiffAvailable);
        control.SetBool(p.GetMultiTiff());
        break;
    case 2000183:
        control.SetChecked2(true);
        // Emptied first, so that a control read twice does not hold the selected keys twice.
        control.ClearItems();
        for (int key : m_entrySelection) {
            control.AddItem(key);
        }
        break;
    case 2000184:
        for (const auto& [key, text] : m_namedEntries) {
            control.AddNamedString(key, text);
        }
        break;
    case 2000190: {
        // Three things are needed: a blending program, multi-image TIFF and support for it. When
        // one is missing, the edited UseEnblend is cleared as well, so reading the id may change
        // the record.
        const bool enabled = !p.GetBlendingSoftware().IsEmpty() && p.GetMultiTiff() && m_bMultiTiffAvailable;
        control.SetEnabled(enabled);
        if (!enabled) {
            p.SetUseEnblend(false);
        }
        control.SetBool(p.GetUseEnblend());
        break;
    }
    case 2000200:
        // The selector takes whatever key the control sent, so it is checked before it indexes the
        // eight note fields. For another value the control gets no text.
        if (m_nNoteSelector >= 0 && m_nNoteSelector <= 7) {
            control.SetText(Field<CztString>(p, kNoteFields[m_nNoteSelector]));
        }
        break;
    default:
        if (id >= 2000201 && id <= 2000208) {
            // The ids follow the order of kNoteFields: 2000207 gives index 6, which is
            // NoteSoftware.
            control.SetText(Field<CztString>(p, kNoteFields[id - 2000201]));
            break;
        }
        return false;
    }
    return true;
}

bool CztPreferencesKernel::SetOwnRule(CztDataControl& control, int id) {
    CztPreferences& p = m_edited;
    switch (id) {
    case 2000013:
        m_nLoadMode = control.GetParam();
        RefreshWidgets(2000013, 31);
        break;
    case 2000028:
        p.SetLensToLoadPath(control.GetText());
        break;
    case 2000029:
        p.SetAutoLoadLens(control.GetBool());
        // The path widget is enabled by this flag.
        RefreshWidgets(2000028, 31);
        break;
    case 2000067:
    case 2000068:
    case 2000069:
        // These ids store no preference; setting one marks the edits as settled. SetValue raised
        // the flag just before and refreshes 2000067 afterwards, which then shows as disabled.
        m_bModified = false;
        break;
    case 2000072:
        p.SetBlendingSoftware(control.GetText());
        break;
    case 2000096:
        p.SetStyleSheetFile(control.GetText());
        break;
    case 2000102:
        p.SetTextureEditor(control.GetText());
        break;
    case 2000103:
        ChangeWorkingDir(control.GetText());
        break;
    case 2000104:
        RefreshWidgets(2000108, 31);
        break;
    case 2000108:
        p.SetCleanTmpDirOnExit(control.GetBool());
        break;
    case 2000113:
        p.SetSynchroOnLeave(control.GetBool());
        // The two synchronisation flags exclude each other: setting either one gives the other the
        // opposite value. Each therefore refreshes the widget of its counterpart.
        p.SetSynchroOnSave(!control.GetBool());
        RefreshWidgets(2000114, 31);
        break;
    case 2000114:
        p.SetSynchroOnSave(control.GetBool());
        p.SetSynchroOnLeave(!control.GetBool());
        RefreshWidgets(2000113, 31);
        break;
    case 2000154:
        m_live.SetShowThumbnailsAtLoad(control.GetBool());
        break;
    case 2000158:
        p.SetProxyAutomaticScript(control.GetBool());
        break;
    case 2000159:
        p.SetProxyAutomaticScriptAddress(control.GetText());
        break;
    case 2000160:
        p.SetProxyServer(control.GetBool());
        break;
    case 2000161:
        p.SetProxyServerAddress(control.GetText());
        break;
    case 2000163:
        p.SetProxyAuthentication(control.GetBool());
        break;
    case 2000164:
        p.SetProxyLogin(control.GetText());
        break;
    case 2000165:
        p.SetProxyPasswd(control.GetText());
        break;
    case 2000173:
        p.SetJPEGProgressive(control.GetBool());
        break;
    case 2000179:
        p.SetTIFFStrip(control.GetBool());
        break;
    case 2000180:
        p.SetMultiTiff(control.GetBool());
        // Multi-image TIFF forces strips on and is a condition for UseEnblend, so both widgets
        // must be read again.
        RefreshWidgets(2000179, 31);
        RefreshWidgets(2000190, 31);
        break;
    case 2000183:
        // A control without items clears the selection instead of keeping the old one.
        m_entrySelection = control.HasItems() ? control.GetItems() : std::vector<int>();
        RefreshWidgets(2000183, 1);
        break;
    case 2000190:
        p.SetUseEnblend(control.GetBool());
        RefreshWidgets(2000179, 31);
        break;
    case 2000200:
        if (m_nNoteSelector >= 0 && m_nNoteSelector <= 7) {
            // The same field can also be set through its own id, 2000201 plus the selector.
            Field<CztString>(p, kNoteFields[m_nNoteSelector]) = control.GetText();
        }
        break;
    default:
        if (id >= 2000201 && id <= 2000208) {
            Field<CztString>(p, kNoteFields[id - 2000201]) = control.GetText();
            break;
        }
        return false; // an id of the block that names nothing stores nothing
    }
    return true;
}

void CztPreferencesKernel::ChangeWorkingDir(const CztString& text) {
    CztString candidate = text;
    if (!ZtPathExists(candidate)) {
        // A folder that does not exist is not created; the current edited folder is kept and goes
        // through the disk-space test like a new one.
        candidate = m_edited.GetWorkingDir();
    } else {
        const CztString folder =
            CztString(CztApplication::ProductName().toStdU16String()) + CztString(u"Temp");
        // Files go into a subfolder named after the product, so that the chosen folder itself is
        // not used directly. With a product called Abc, "/data" becomes "/data/AbcTemp". A path
        // that already contains that name is left as it is, so setting the result again does not
        // nest a second subfolder.
        if (candidate.Find(folder) < 0) {
            candidate = ZtJoinPath(candidate, folder);
        }
    }
    // The edited folder changes only when the disk has room enough. The figure is repeated in the
    // warning text below, so the two must change together.
    if (ZtHasFreeDiskSpace(QString::fromStdU16String(candidate.Text()), 200.0)) {
        m_edited.SetWorkingDir(candidate);
        ZtGetTempFolder(true);
        RefreshWidgets(2000108, 31);
        return;
    }
    // Without a presenter the refusal is silent and the edited folder stays as it was.
    if (m_warningPresenter) {
        m_warningPresenter(CztString(u"Low Disk Space"),
                           CztString(u"You need at least 200Mo on the disk you set the new working dir."));
    }
}

int CztPreferencesKernel::EditedCacheMemory() const {
    constexpr double kMiB = 1024.0 * 1024.0;
    const int live = m_live.GetCacheSize();
    // Scales the current budget by the ratio of the two shares: with a budget of 600 MiB, a live
    // share of 60 and an edited one of 30, the result is 300. The zero test keeps the division
    // valid, and the product is formed in double so that a large budget cannot overflow.
    if (live != 0) {
        return static_cast<int>(static_cast<double>(CztCacheManager::Instance().GetBudget()) *
                                m_edited.GetCacheSize() / live / kMiB);
    }
    // No live share to scale from: the budget the edited share would give.
    const double base = std::min<double>(static_cast<double>(ZtPhysicalMemoryBytes()), 2147483648.0);
    // The memory counted is capped at 2 GiB. With 8 GiB installed and an edited share of 50, the
    // budget share is 40 percent, and 40 percent of 2048 MiB gives 819.
    return static_cast<int>(base * static_cast<int>(m_edited.GetCacheSize() * 0.8) / 100.0 / kMiB);
}

// ---------------------------------------------------------------------------------------------
// Commands

void CztPreferencesKernel::Execute(CztDataControl& control) {
    // The commands change the edited record, so a reset reaches the live one only when the edit is
    // applied.
    CztPreferences& p = m_edited;
    switch (control.GetId()) {
    case 2000212:
        p.SetJPEGQuality(CztPreferences::GetDefaultJPEGQuality());
        p.SetJPEGOptimize(false);
        p.SetJPEGProgressive(false);
        p.SetJPEGSmoothing(0);
        for (int id : {2000171, 2000172, 2000173, 2000174}) {
            RefreshWidgets(id, 31);
        }
        // The command is refreshed after its values, because UpdateCommand compares them with the
        // defaults and now finds nothing left to reset.
        Refresh(2000212, 31);
        break;
    case 2000213:
        p.SetPNGCompression(CztPreferences::GetDefaultPNGCompression());
        p.SetPNGInterlace(false);
        RefreshWidgets(2000175, 31);
        RefreshWidgets(2000176, 31);
        Refresh(2000213, 31);
        break;
    case 2000214:
        p.SetTGACompression(false);
        RefreshWidgets(2000177, 31);
        Refresh(2000214, 31);
        break;
    case 2000215:
        p.SetTIFFCompression(0);
        // Strips are on by default, unlike the other TIFF flags, so a reset switches them on.
        p.SetTIFFStrip(true);
        p.SetUseEnblend(false);
        p.SetMultiTiff(false);
        RefreshWidgets(2000178, 31);
        RefreshWidgets(2000179, 31);
        Refresh(2000215, 31);
        break;
    case 2000216:
        p.SetSW3DQuality(CztPreferences::GetDefaultSW3DQuality());
        p.SetSW3DGeometryQuality(CztPreferences::GetDefaultSW3DGeometryQuality());
        RefreshWidgets(2000181, 31);
        RefreshWidgets(2000182, 31);
        Refresh(2000216, 31);
        break;
    case 2000217:
        m_entrySelection.clear();
        RefreshWidgets(2000183, 31);
        Refresh(2000217, 31);
        break;
    case 2000218:
        // Cleared before the keys of the named entries are added, so that entries already selected
        // do not appear twice.
        m_entrySelection.clear();
        for (const auto& entry : m_namedEntries) {
            m_entrySelection.push_back(entry.first);
        }
        RefreshWidgets(2000183, 31);
        // Refreshes the clearing command 2000217, which becomes available once something is
        // selected; 2000218 itself is always enabled.
        Refresh(2000217, 31);
        break;
    default:
        break;
    }
}

void CztPreferencesKernel::UpdateCommand(CztDataControl& control) {
    const CztPreferences& p = m_edited;
    switch (control.GetId()) {
    case 2000212:
        // Each reset command is enabled while at least one field of its group differs from the
        // value Execute would write. A field added to a reset there must be tested here as well.
        control.SetEnabled(!SameJpegDefaults(p));
        break;
    case 2000213:
        control.SetEnabled(p.GetPNGCompression() != CztPreferences::GetDefaultPNGCompression() ||
                           p.GetPNGInterlace());
        break;
    case 2000214:
        control.SetEnabled(p.GetTGACompression());
        break;
    case 2000215:
        control.SetEnabled(p.GetTIFFCompression() != 0 || !p.GetTIFFStrip() || p.GetUseEnblend() ||
                           p.GetMultiTiff());
        break;
    case 2000216:
        control.SetEnabled(p.GetSW3DQuality() != CztPreferences::GetDefaultSW3DQuality() ||
                           p.GetSW3DGeometryQuality() != CztPreferences::GetDefaultSW3DGeometryQuality());
        break;
    case 2000217:
        control.SetEnabled(!m_entrySelection.empty());
        break;
    case 2000218:
        control.SetEnabled(true);
        break;
    default:
        break;
    }
}
