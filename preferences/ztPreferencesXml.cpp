/*
 * Saves the preferences record as an XML project document and loads it back, both driven by one
 * table that pairs a key in the file with a field of the record. Each row's field name is resolved
 * to a member, and that member's C++ type picks the typed reader or writer. Writing appends one
 * element per row, while reading takes the last element of the right type with the key, so a
 * missing key leaves its field alone. A load then applies side effects and fixed values, so it is
 * not a plain mirror of a save.
 */
#include "preferences/ztPreferencesXml.h"

#include "database/core/ztDocumentPreferences.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "preferences/ztPreferences.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlValues.h"
#include "ztml/reader/ztmlParser.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <type_traits>

namespace {

// A preferences file is a few kilobytes; anything far larger is not one.
constexpr off_t kMaxPreferencesFileBytes = 16 << 20;

enum class ZtPrefXmlKind { Color, Int, Bool, Real, String };

// One line of the table. The key and the field name are separate strings and often differ:
// "ZT-TmpDir" in the file is "WorkingDir" in the record, so renaming one side does not call for
// renaming the other.
struct ZtPrefXmlRow {
    // Compared exactly with the element names in the file, so a changed spelling makes values in
    // existing files unreachable and their fields keep what they held.
    const char16_t* key;
    ZtPrefXmlKind kind;
    // Must be a name that CztPreferences::FindField knows, since both row functions dereference
    // its result at once.
    const char* field;
};

// The keys of the file in the order they are written and read. The last row is read, never
// written; "ZT-ThumbnailSize" and "LM-2DTextureSize" hold one field, the later row winning.
constexpr ZtPrefXmlRow kRows[] = {
    {u"ZT-2DBkColor", ZtPrefXmlKind::Color, "2DBackgroundColor"},
    {u"ZT-3DBkColor", ZtPrefXmlKind::Color, "3DBackgroundColor"},
    {u"ZT-DefaultColor", ZtPrefXmlKind::Color, "ObjectDefaultColor"},
    {u"ZT-SelectedColor", ZtPrefXmlKind::Color, "ObjectSelectedColor"},
    {u"ZT-XAxisColor", ZtPrefXmlKind::Color, "XAxisColor"},
    {u"ZT-YAxisColor", ZtPrefXmlKind::Color, "YAxisColor"},
    {u"ZT-ZAxisColor", ZtPrefXmlKind::Color, "ZAxisColor"},
    {u"ZT-ImageEditor", ZtPrefXmlKind::String, "TextureEditor"},
    {u"ZT-TmpDir", ZtPrefXmlKind::String, "WorkingDir"},
    {u"ZT-CleanTmpOnExir", ZtPrefXmlKind::Bool, "CleanTmpDirOnExit"},
    {u"ZT-ManipSize", ZtPrefXmlKind::Int, "ManipSize"},
    {u"ZT-ManipLineWidth", ZtPrefXmlKind::Int, "ManipLineSize"},
    {u"ZT-BkgTextureSize", ZtPrefXmlKind::Int, "ImagePlaneSize"},
    {u"ZT-SplatDrawMode", ZtPrefXmlKind::Int, "SplatDrawMode"},
    {u"ZT-TextureProxySize", ZtPrefXmlKind::Int, "TextureProxySize"},
    {u"ZT-ThumbnailSize", ZtPrefXmlKind::Int, "2DTextureSize"},
    {u"ZT-MultiAxisColor", ZtPrefXmlKind::Color, "MultiAxisColor"},
    {u"ZT-ObjectTransparency", ZtPrefXmlKind::Int, "ObjectTransparency"},
    {u"ZT-CacheSize", ZtPrefXmlKind::Int, "CacheSize"},
    {u"ZT-ClearUndoBufferOnSave", ZtPrefXmlKind::Bool, "ClearUndoBufferOnSave"},
    {u"ZT-RenderBkColor", ZtPrefXmlKind::Color, "RenderBackgroundColor"},
    {u"ZT-TextureCacheSize", ZtPrefXmlKind::Int, "TextureCacheSize"},
    {u"ZT-UseTextureCompression", ZtPrefXmlKind::Bool, "TextureCompression"},
    {u"ZT-LockAtNearestCamera", ZtPrefXmlKind::Bool, "LockAtNearestCam"},
    {u"ZT-InvertZoomWheel", ZtPrefXmlKind::Bool, "InvertZoomWheel"},
    {u"ZT-FreeOrbit", ZtPrefXmlKind::Bool, "FreeOrbit"},
    {u"ZT-ExposureStep", ZtPrefXmlKind::Real, "ExposureStep"},
    {u"JPEG-Quality", ZtPrefXmlKind::Int, "JPEGQuality"},
    {u"JPEG-Optimize", ZtPrefXmlKind::Bool, "JPEGOptimize"},
    {u"JPEG-Progressive", ZtPrefXmlKind::Bool, "JPEGProgressive"},
    {u"JPEG-Smoothing", ZtPrefXmlKind::Int, "JPEGSmoothing"},
    {u"PNG-Compression", ZtPrefXmlKind::Int, "PNGCompression"},
    {u"PNG-Interlace", ZtPrefXmlKind::Bool, "PNGInterlace"},
    {u"TGA-Compression", ZtPrefXmlKind::Bool, "TGACompression"},
    {u"TIFF-Compression", ZtPrefXmlKind::Int, "TIFFCompression"},
    {u"TIFF-Strip", ZtPrefXmlKind::Bool, "TIFFStrip"},
    {u"TIFF-UseEnblend", ZtPrefXmlKind::Bool, "UseEnblend"},
    {u"TIFF-MultiTiff", ZtPrefXmlKind::Bool, "MultiTiff"},
    {u"QT-CodecType", ZtPrefXmlKind::Int, "QTCodecType"},
    {u"QT-CodecQuality", ZtPrefXmlKind::Int, "QTCodecQuality"},
    {u"QT-RenderQualityStatic", ZtPrefXmlKind::Int, "QTRenderQualityStatic"},
    {u"QT-RenderQualityMotion", ZtPrefXmlKind::Int, "QTRenderQualityMotion"},
    {u"LM_GpuPanoRendering", ZtPrefXmlKind::Bool, "GpuPanoRendering"},
    {u"LM_UseLaplacianSmart", ZtPrefXmlKind::Bool, "UseLaplacianSmart"},
    {u"LM_UsePyraPourcentSmart", ZtPrefXmlKind::Real, "UsePyraPourcentSmart"},
    {u"QT-OptimalMinFov", ZtPrefXmlKind::Bool, "QTOptimalMinFov"},
    {u"QT-OptimalDefFov", ZtPrefXmlKind::Bool, "QTOptimalDefFov"},
    {u"QT-FovMinZoom", ZtPrefXmlKind::Real, "QTFovMinZoom"},
    {u"QT-FovDefZoom", ZtPrefXmlKind::Real, "QTFovDefZoom"},
    {u"QT-WindowsWidth", ZtPrefXmlKind::Int, "QTWinWidth"},
    {u"QT-WindowsHeight", ZtPrefXmlKind::Int, "QTWinHeight"},
    {u"QT-TileWidth", ZtPrefXmlKind::Int, "QTTileNumX"},
    {u"QT-TileHeight", ZtPrefXmlKind::Int, "QTTileNumY"},
    {u"QT-AutoTiling", ZtPrefXmlKind::Bool, "QTAutoTiling"},
    {u"QT-AutoTileSize", ZtPrefXmlKind::Int, "QTAutoTileSize"},
    {u"QT-MakePreview", ZtPrefXmlKind::Bool, "QTPreviewMake"},
    {u"QT-PreviewSource", ZtPrefXmlKind::Int, "QTPreviewSource"},
    {u"QT-PreviewFile", ZtPrefXmlKind::String, "QTPreviewFile"},
    {u"QT-PreviewSize", ZtPrefXmlKind::Int, "QTPreviewSize"},
    {u"QT-BlurPreview", ZtPrefXmlKind::Bool, "QTPreviewBlur"},
    {u"QT-GrayPreview", ZtPrefXmlKind::Bool, "QTPreviewGray"},
    {u"QT-PreviewCodecType", ZtPrefXmlKind::Int, "QTPreviewCodecType"},
    {u"QT-PreviewCodecQuality", ZtPrefXmlKind::Int, "QTPreviewCodecQuality"},
    {u"ZT-AnnotationArtist", ZtPrefXmlKind::String, "NoteArtist"},
    {u"ZT-AnnotationAuthor", ZtPrefXmlKind::String, "NoteAuthor"},
    {u"ZT-AnnotationCopyright", ZtPrefXmlKind::String, "NoteCopyright"},
    {u"ZT-AnnotationCreationDate", ZtPrefXmlKind::String, "NoteCreationDate"},
    {u"ZT-AnnotationDescription", ZtPrefXmlKind::String, "NoteDescription"},
    {u"ZT-AnnotationFullName", ZtPrefXmlKind::String, "NoteFullName"},
    {u"ZT-AnnotationSoftware", ZtPrefXmlKind::String, "NoteSoftware"},
    {u"ZT-AnnotationURLLink", ZtPrefXmlKind::String, "NoteURLLink"},
    {u"SW3D-Quality", ZtPrefXmlKind::Int, "SW3DQuality"},
    {u"SW3D-GeometryQuality", ZtPrefXmlKind::Int, "SW3DGeometryQuality"},
    {u"LM-2DTextureSize", ZtPrefXmlKind::Int, "2DTextureSize"},
    {u"LM-3DTextureSize", ZtPrefXmlKind::Int, "3DTextureSize"},
    {u"LM-BorderSize", ZtPrefXmlKind::Int, "BorderSize"},
    {u"LM-Blending", ZtPrefXmlKind::Real, "BlendingFactor"},
    {u"LM-Equalization", ZtPrefXmlKind::Real, "Equalization"},
    {u"LM-DisplayDistortion", ZtPrefXmlKind::Bool, "DisplayDistortion"},
    {u"LM-MoveAsFrame", ZtPrefXmlKind::Bool, "MoveAsFrame"},
    {u"LM-DisplayGrid", ZtPrefXmlKind::Bool, "DisplayGrid"},
    {u"LM-GridStep", ZtPrefXmlKind::Int, "GridStep"},
    {u"LM-GridColor", ZtPrefXmlKind::Color, "GridColor"},
    {u"LM-InteractiveColor", ZtPrefXmlKind::Color, "InteractiveColor"},
    {u"LM-SelectedColor", ZtPrefXmlKind::Color, "SelectedFrameColor"},
    {u"LM-StitchedColor", ZtPrefXmlKind::Color, "StitchedFrameColor"},
    {u"LM-ForceStitchedColor", ZtPrefXmlKind::Color, "ForceStitchedFrameColor"},
    {u"LM-ManualStitchedColor", ZtPrefXmlKind::Color, "ManualStitchedFrameColor"},
    {u"LM-LookAtAfterStitch", ZtPrefXmlKind::Bool, "LookAtAfterStitch"},
    {u"LM_ProofPreviewType", ZtPrefXmlKind::Int, "ProofPreviewType"},
    {u"LM_PreviewModeCylinder", ZtPrefXmlKind::Int, "CylindricalPreviewMode"},
    {u"LM_InterpolationMethod", ZtPrefXmlKind::Int, "InterpolationMethod"},
    {u"LM_BlendingMethod", ZtPrefXmlKind::Int, "BlendingMethod"},
    {u"LM_BlendingSize", ZtPrefXmlKind::Int, "ArtifactRemovalBlending"},
    {u"LM-LivePreviewType", ZtPrefXmlKind::Int, "LivePreviewType"},
    {u"LM-LivePreviewSize", ZtPrefXmlKind::Int, "LivePreviewSize"},
    {u"LM-LivePreviewDisplay", ZtPrefXmlKind::Bool, "LivePreviewDisplay"},
    {u"LM-MinMatchesForPair", ZtPrefXmlKind::Int, "MinMatchesForPair"},
    {u"LM_PreFillDSRenderParams", ZtPrefXmlKind::Bool, "PreFillDSRenderParams"},
    {u"KVE_DefaultViewFocal", ZtPrefXmlKind::Real, "DefaultViewFocal"},
    {u"LM_DefaultFocal", ZtPrefXmlKind::Real, "DefaultFocal"},
    {u"LM_UseExifFocal", ZtPrefXmlKind::Bool, "UseExifFocal"},
    {u"LM_LensToLoadPath", ZtPrefXmlKind::String, "LensToLoadPath"},
    {u"LM_AutoLoadLens", ZtPrefXmlKind::Bool, "AutoLoadLens"},
    {u"LM-ThumbnailsSize", ZtPrefXmlKind::Int, "ThumbnailsSize"},
    {u"LM-MaxThumbnailsSize", ZtPrefXmlKind::Int, "MaxThumbnailsSize"},
    {u"LM-PermanentImageInfo", ZtPrefXmlKind::Bool, "PermanentImageInfo"},
    {u"LM-BlendingSoftware", ZtPrefXmlKind::String, "BlendingSoftware"},
    {u"LM-MovieToolKeyFrameGap", ZtPrefXmlKind::Real, "MovieToolKeyFrameGap"},
    {u"LM_NbShotToCalibrateFisheye", ZtPrefXmlKind::Int, "NbShotToCalibrateFisheye"},
    {u"DV-ActiveHandleColor", ZtPrefXmlKind::Color, "ActiveHandleColor"},
    {u"DV-CameraColor", ZtPrefXmlKind::Color, "CameraColor"},
    {u"DV-LocatorColor", ZtPrefXmlKind::Color, "LocatorColor"},
    {u"DV-LineColor", ZtPrefXmlKind::Color, "LineColor"},
    {u"DV-MarkerColor", ZtPrefXmlKind::Color, "MarkerColor"},
    {u"DV-GuidingLinesColor", ZtPrefXmlKind::Color, "GuidingLinesColor"},
    {u"DV-ToolColor", ZtPrefXmlKind::Color, "ToolColor"},
    {u"DV-WireframeColor", ZtPrefXmlKind::Color, "WireframeColor"},
    {u"DV-ConstraintColor", ZtPrefXmlKind::Color, "ConstraintColor"},
    {u"DV-RulerColor", ZtPrefXmlKind::Color, "RulerColor"},
    {u"DV-MagnifierEnable", ZtPrefXmlKind::Bool, "MagnifierEnable"},
    {u"DV-MagnifierSize", ZtPrefXmlKind::Int, "MagnifierSize"},
    {u"DV-MagnifierZoom", ZtPrefXmlKind::Int, "MagnifierZoom"},
    {u"DV-HighResidual", ZtPrefXmlKind::Real, "HighResidual"},
    {u"DV-LowResidual", ZtPrefXmlKind::Real, "LowResidual"},
    {u"DV-UpAxis", ZtPrefXmlKind::Int, "UpAxis"},
    {u"DV-ProgressiveCalibration", ZtPrefXmlKind::Bool, "ProgressiveCalibration"},
    {u"DV-AntiAliasing", ZtPrefXmlKind::Bool, "AntiAliasing"},
    {u"DV-UnfoldTextureUsed", ZtPrefXmlKind::Bool, "UnfoldTextureUsed"},
    {u"DV-PreSortTexShots", ZtPrefXmlKind::Bool, "PreSortTexShots"},
    {u"DV-MaxTextureExtractSize", ZtPrefXmlKind::Int, "MaxExtractTextureSize"},
    {u"DV-DegreesPerTexture", ZtPrefXmlKind::Int, "DegreesPerTexture"},
    {u"DV-TextureDensity", ZtPrefXmlKind::Int, "TextureDensity"},
    {u"DV-TextureBorder", ZtPrefXmlKind::Int, "TextureBorder"},
    {u"DV-EdgeAngle", ZtPrefXmlKind::Int, "EdgeAngle"},
    {u"DV-SnappingTolerance", ZtPrefXmlKind::Int, "SnappingTolerance"},
    {u"DV-DistMeasurementUnits", ZtPrefXmlKind::Int, "DistMeasurementUnits"},
    {u"DV-AngleMeasurementUnits", ZtPrefXmlKind::Int, "AngleMeasurementUnits"},
    {u"DV-MeasurementNbDecimals", ZtPrefXmlKind::Int, "MeasurementNbDecimals"},
    {u"DV-PopupSelectionMode", ZtPrefXmlKind::Bool, "PopupSelectionMode"},
    {u"DV-PopupTransform", ZtPrefXmlKind::Bool, "PopupTransform"},
    {u"DV-PopupPrimitives", ZtPrefXmlKind::Bool, "PopupPrimitives"},
    {u"DV-PopupMarkers", ZtPrefXmlKind::Bool, "PopupMarkers"},
    {u"DV-PopupModelCreation", ZtPrefXmlKind::Bool, "PopupModelCreation"},
    {u"DV-PopupFaceModeling", ZtPrefXmlKind::Bool, "PopupFaceModeling"},
    {u"DV-ShowThumbnailsAtLoad", ZtPrefXmlKind::Bool, "ShowThumbnailsAtLoad"},
    {u"HDR-MagnifierSize", ZtPrefXmlKind::Int, "HDRMagnifierSize"},
    {u"HDR-MagnifierZoom", ZtPrefXmlKind::Int, "HDRMagnifierZoom"},
    {u"HDR-MagnifierToneMapSize", ZtPrefXmlKind::Int, "HDRMagnifierToneMapSize"},
    {u"HDR-ExpositionStep", ZtPrefXmlKind::Real, "HDRExpositionStep"},
    {u"SW-ObjectTextureSize", ZtPrefXmlKind::Int, "ObjectTextureSize"},
    {u"SW-HighlightColor", ZtPrefXmlKind::Color, "HighlightColor"},
    {u"SW-VerticalPolygonColor", ZtPrefXmlKind::Color, "VerticalPolygonColor"},
    {u"SW-NewOpenSavePopup", ZtPrefXmlKind::Bool, "NewOpenSavePopup"},
    {u"SW-ImportPopup", ZtPrefXmlKind::Bool, "ImportPopup"},
    {u"SW-PrimitivesPopup", ZtPrefXmlKind::Bool, "PrimitivesPopup"},
    {u"ZT-Display32BitsHDR", ZtPrefXmlKind::Bool, "Display32BitsHDR"},
};
// The count leaves out whichever row stands last, so position alone decides what is not written. A
// row appended at the end would become the read-only one and "ZT-Display32BitsHDR" would start
// being written; new rows that should be saved belong above it.
constexpr int kWrittenRows = static_cast<int>(std::size(kRows)) - 1;

// The last element of the list whose name is the key.
template <typename Element, typename Count, typename Get>
const Element* FindLast(const CztmlPreferences* prefs, const CztString& key, Count count, Get get) {
    // A null list counts as an empty one, which lets the readers below pass their argument on
    // unchecked and simply report that the key was not found.
    if (prefs == nullptr) {
        return nullptr;
    }
    // Walking backwards makes the first hit the last duplicate. With the key at indexes 0 and 2 of
    // three elements, the walk starts at 2 and returns there. An empty list starts at -1 and falls
    // through to null.
    for (int i = (prefs->*count)() - 1; i >= 0; --i) {
        const Element* element = (prefs->*get)(i);
        // Null elements are stepped over. Only the list of one element type is searched, so an
        // integer element named like a colour key is invisible to the colour reader.
        if (element != nullptr && element->GetName() == key.Text()) {
            return element;
        }
    }
    // The pointer returned belongs to the list, so callers copy the value out, or as with the blob
    // reader hand out memory that lives no longer than the element.
    return nullptr;
}

// True only when the size is known and exceeds the limit of 16 << 20, or 16777216 bytes; a file of
// exactly that size passes. A path that cannot be converted or a failing stat gives false, which
// leaves reporting a missing file to the parser.
bool FileTooLarge(const CztString& path) {
    std::string native;
    struct stat st {};
    return ZtNativePath(path, native) && ::stat(native.c_str(), &st) == 0 &&
           st.st_size > kMaxPreferencesFileBytes;
}

// Appends one element for the row. The visit runs the lambda on the member pointer held for the
// field, so the generic body is compiled for every member type the variant can hold; the constexpr
// branches keep each call from being compiled with a type it does not accept.
void WriteRow(CztmlPreferences* prefs, const ZtPrefXmlRow& row, const CztPreferences& record) {
    const CztString key(row.key);
    std::visit(
        [&](auto member) {
            // Taken by reference to avoid copying strings; decay_t then strips the const and the
            // reference so that the comparisons below see the bare type.
            const auto& value = record.*member;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, CztColor>) {
                WriteXmlColor(prefs, key, value);
            } else if constexpr (std::is_same_v<T, bool>) {
                WriteXmlBool(prefs, key, value);
            } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, std::uint32_t>) {
                // Both integer types share one signed element. An unsigned value above 2147483647
                // is stored as a negative number, 4294967295 as -1, and the cast in ReadRow turns
                // it back into the same unsigned value.
                CztDocumentPreferences::WriteInt(prefs, key, static_cast<std::int32_t>(value));
            } else if constexpr (std::is_same_v<T, double>) {
                CztDocumentPreferences::WriteReal(key, value, prefs);
            } else if constexpr (std::is_same_v<T, CztString>) {
                CztDocumentPreferences::WriteString(prefs, key, value);
            }
        },
        CztPreferences::FindField(row.field)->member);
}

// Reads the row's key with the reader of its kind; a field of another type than the kind is never
// in the table.
void ReadRow(const CztmlPreferences* prefs, const ZtPrefXmlRow& row, CztPreferences& record) {
    // The typed readers take the key as a CztString, while the table can hold only a literal
    // because it is constexpr.
    const CztString key(row.key);
    std::visit(
        [&](auto member) {
            // A reference into the record, so a reader that finds nothing leaves the field at the
            // value it had before the load. Defaults therefore have to be in place before
            // ReadXmlFile is called.
            auto& value = record.*member;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, CztColor>) {
                ReadXmlColor(prefs, key, value);
            } else if constexpr (std::is_same_v<T, bool>) {
                ReadXmlBool(prefs, key, value);
            } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, std::uint32_t>) {
                // The reader fills a signed 32-bit integer by reference, which an unsigned field
                // cannot bind to, hence the detour through a local.
                std::int32_t number = 0;
                // The result has to be tested here: without it, a key missing from the file would
                // overwrite the field with the local's 0.
                if (ReadXmlInt(prefs, key, number)) {
                    value = static_cast<T>(number);
                }
            } else if constexpr (std::is_same_v<T, double>) {
                ReadXmlReal(prefs, key, value);
            } else if constexpr (std::is_same_v<T, CztString>) {
                ReadXmlString(prefs, key, value);
            }
        },
        CztPreferences::FindField(row.field)->member);
}

} // namespace

// A null list or an absent key gives false. The three components are combined through ZtPrefRgb,
// so the colour is replaced as a whole rather than component by component.
bool ReadXmlColor(const CztmlPreferences* prefs, const CztString& key, CztColor& color) {
    const auto* e = FindLast<CztmlColorValue>(prefs, key, &CztmlPreferences::GetColorValueCount,
                                              &CztmlPreferences::GetColorValue);
    if (e == nullptr) {
        return false;
    }
    color = ZtPrefRgb(e->GetRed(), e->GetGreen(), e->GetBlue());
    return true;
}

// Passes the stored number on without a range check, so limits on a particular preference are the
// caller's business; ReadXmlFile adjusts the two codec qualities for that reason.
bool ReadXmlInt(const CztmlPreferences* prefs, const CztString& key, std::int32_t& value) {
    const auto* e = FindLast<CztmlIntegerValue>(prefs, key, &CztmlPreferences::GetIntegerValueCount,
                                                &CztmlPreferences::GetIntegerValue);
    if (e == nullptr) {
        return false;
    }
    value = e->GetValue();
    return true;
}

bool ReadXmlBool(const CztmlPreferences* prefs, const CztString& key, bool& value) {
    const auto* e = FindLast<CztmlBooleanValue>(prefs, key, &CztmlPreferences::GetBooleanValueCount,
                                                &CztmlPreferences::GetBooleanValue);
    if (e == nullptr) {
        return false;
    }
    value = e->GetValue();
    return true;
}

bool ReadXmlReal(const CztmlPreferences* prefs, const CztString& key, double& value) {
    const auto* e = FindLast<CztmlRealValue>(prefs, key, &CztmlPreferences::GetRealValueCount,
                                             &CztmlPreferences::GetRealValue);
    if (e == nullptr) {
        return false;
    }
    value = e->GetValue();
    return true;
}

// Makes a new CztString from the element's text, so the result does not depend on FindLast's
// element pointer being kept by the caller.
bool ReadXmlString(const CztmlPreferences* prefs, const CztString& key, CztString& value) {
    const auto* e = FindLast<CztmlStringValue>(prefs, key, &CztmlPreferences::GetStringValueCount,
                                               &CztmlPreferences::GetStringValue);
    if (e == nullptr) {
        return false;
    }
    value = CztString(e->GetValue());
    return true;
}

// Differs from the other readers in clearing its outputs before the search, so a caller never sees
// stale bytes after a false return.
bool ReadXmlBlob(const CztmlPreferences* prefs, const CztString& key, const std::uint8_t*& data,
                 std::uint32_t& size) {
    data = nullptr;
    size = 0;
    const auto* e = FindLast<CztmlBinaryObject>(prefs, key, &CztmlPreferences::GetBinaryObjectCount,
                                                &CztmlPreferences::GetBinaryObject);
    if (e == nullptr) {
        return false;
    }
    size = static_cast<std::uint32_t>(e->GetUsableSize());
    // An element that exists but holds no usable bytes still returns true, with size 0 and a null
    // pointer. Callers must therefore test the size, not just the return value, before touching
    // the data.
    data = size > 0 ? e->GetData().data() : nullptr;
    return true;
}

// Does not look for an element that already has the key. Writing the same key twice leaves two
// elements, and ReadXmlColor then returns the second, so the later write wins. Only red, green and
// blue are stored.
bool WriteXmlColor(CztmlPreferences* prefs, const CztString& key, const CztColor& color) {
    // The null test comes before the add call, so a missing list and a failed add end in the same
    // false return.
    CztmlColorValue* e = prefs != nullptr ? prefs->AddColorValue() : nullptr;
    if (e == nullptr) {
        return false;
    }
    e->SetName(key.Text());
    e->SetRed(color.red);
    e->SetGreen(color.green);
    e->SetBlue(color.blue);
    return true;
}

// Appends like WriteXmlColor, with the same outcome for a repeated key: the later element is the
// one ReadXmlBool finds.
bool WriteXmlBool(CztmlPreferences* prefs, const CztString& key, bool value) {
    CztmlBooleanValue* e = prefs != nullptr ? prefs->AddBooleanValue() : nullptr;
    if (e == nullptr) {
        return false;
    }
    e->SetName(key.Text());
    e->SetValue(value);
    return true;
}

// Builds the whole document in memory and only then hands it to the file writer, so a failure
// while making the project or its preferences returns before the writer is called.
bool CztPreferences::WriteXmlFile(const CztString& path) const {
    CztmlDocument document;
    CztmlProject* project = document.CreateProject();
    if (project == nullptr) {
        return false;
    }
    // The document records the place it is being saved to, put together from the folder of the
    // path in Unix form and the file name part.
    project->SetPath((ZtToUnixFolderPath(ZtPathFolder(path), true) + ZtSequenceFileName(path)).Text());
    CztmlPreferences* prefs = project->AddPreferences();
    if (prefs == nullptr) {
        return false;
    }
    // Stops before the last table row. Table order is the order of the calls, which matters for
    // the two keys that share "2DTextureSize": both are written with the same value, so reading
    // them back in order gives it again.
    for (int i = 0; i < kWrittenRows; ++i) {
        WriteRow(prefs, kRows[i], *this);
    }
    // The writer's result is the result of the save; false here means the document was complete
    // but the file was not written successfully.
    return ZtWriteDocumentFile(document, path, true);
}

// Loads into the existing record. Each false return comes before the first field is changed, so
// after a failed load the record still holds its earlier values.
bool CztPreferences::ReadXmlFile(const CztString& path) {
    // Checked before parsing, because the parser would otherwise build the document of a huge file
    // in memory before anything could reject it.
    if (FileTooLarge(path)) {
        return false;
    }
    CztmlDocument document;
    CztmlParser parser;
    if (!parser.parseXmlFile(path, document)) {
        return false;
    }
    const CztmlProject* project = document.GetProject();
    // The root element has to be the project itself. A well-formed document with a different root,
    // or with no project, is refused as not being a preferences file.
    if (project == nullptr || document.GetRoot() != project) {
        return false;
    }
    const CztmlPreferences* prefs = project->GetPreferences();
    // A project without a preferences element is a valid file that sets nothing. The return also
    // skips the steps below, so the temp folder, the qualities and the fixed values stay
    // untouched.
    if (prefs == nullptr) {
        return true;
    }
    // Covers all rows, including the last one that WriteXmlFile leaves out. Order counts: when a
    // file has both "ZT-ThumbnailSize" and "LM-2DTextureSize", the second assignment overwrites
    // the first.
    for (const ZtPrefXmlRow& row : kRows) {
        ReadRow(prefs, row, *this);
    }
    // Has to follow the rows, which may just have replaced m_WorkingDir. The folder is process
    // state outside the record, so loading preferences affects it too, but it is set only when it
    // differs.
    if (!(ZtGetTempFolder(false) == m_WorkingDir)) {
        ZtSetTempFolder(m_WorkingDir);
    }
    // Values below 6 are taken as steps and scaled by 20: 3 becomes 60 and 5 becomes 100, while 6
    // and above stay. Since 1 to 5 land on 20 to 100, a saved and reloaded quality is not scaled a
    // second time. The scaling also applies to a value the record already held when the file lacks
    // the key.
    for (int* quality : {&m_QTCodecQuality, &m_QTPreviewCodecQuality}) {
        if (*quality < 6) {
            // A hostile file may hold any number; the product stays within int.
            *quality = static_cast<int>(std::max<long long>(*quality * 20LL, INT_MIN));
        }
    }
    // These three are set after the rows and so override the file: a stored
    // "QT-RenderQualityStatic" of 90 ends up as 75 and an "LM-BorderSize" of 12 as 0. Moving them
    // above the loop would let the file's values through.
    m_QTRenderQualityStatic = 75;
    m_QTRenderQualityMotion = 50;
    m_BorderSize = 0;
    return true;
}
