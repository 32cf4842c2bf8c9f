#pragma once

#include "foundation/ztString.h"
#include "image/ztPixel.h"
#include "imagefile/savers/ztPreferencesItf.h"

#include <QString>

#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class QByteArray;

// A preference colour from its red, green and blue; stored blue first.
constexpr CztColor ZtPrefRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return CztColor{blue, green, red};
}

// The four characters "jpeg", 'j' in the most significant byte: the default movie codecs.
inline constexpr std::uint32_t kZtCodecJpeg = 0x6A706567u;

// The default share of memory for the image cache, in percent, for a machine of this many bytes.
int ZtCacheSizeForMemory(std::uint64_t bytes);

// Every field of the preference record in declared order: type, name, accessors (both, get, set or
// none; itf: both, the getter serving CztPreferences_Itf; itfset: both serving it) and default.
// Fields whose default is computed or kept by SetDefaults are handled there.
// clang-format off
#define ZT_PREFERENCE_FIELDS(X) \
    X(CztColor, 2DBackgroundColor, both, ZtPrefRgb(128, 128, 128)) \
    X(CztColor, 3DBackgroundColor, both, ZtPrefRgb(74, 137, 193)) \
    X(CztColor, 3DBackgroundColorTop, both, ZtPrefRgb(225, 231, 236)) \
    X(CztColor, 3DBackgroundColorBottom, both, ZtPrefRgb(217, 222, 226)) \
    X(CztColor, ObjectDefaultColor, both, ZtPrefRgb(255, 255, 255)) \
    X(CztColor, ObjectSelectedColor, both, ZtPrefRgb(255, 0, 0)) \
    X(CztColor, MultiAxisColor, both, ZtPrefRgb(0, 148, 228)) \
    X(int, ObjectTransparency, both, 30) \
    X(CztColor, RenderBackgroundColor, both, ZtPrefRgb(0, 0, 0)) \
    X(bool, DraftMeshDisplay, both, true) \
    X(double, MeshThickness, both, 1.0) \
    X(double, DefaultFocal, both, 28.0) \
    X(double, DefaultViewFocal, none, 35.0) \
    X(bool, UseExifFocal, both, true) \
    X(CztString, LensToLoadPath, both, CztString()) \
    X(bool, AutoLoadLens, both, false) \
    X(int, CacheSize, both, 0) \
    X(bool, ClearUndoBufferOnSave, itf, true) \
    X(int, JPEGQuality, both, 85) \
    X(bool, JPEGOptimize, both, false) \
    X(bool, JPEGProgressive, both, false) \
    X(int, JPEGSmoothing, both, 0) \
    X(int, PNGCompression, both, 6) \
    X(bool, PNGInterlace, both, false) \
    X(bool, TGACompression, both, false) \
    X(int, TIFFCompression, both, 0) \
    X(bool, TIFFStrip, both, true) \
    X(bool, UseEnblend, both, false) \
    X(bool, MultiTiff, both, false) \
    X(bool, StitchExtraFlag, both, true) \
    X(int, QTRenderQualityStatic, none, 75) \
    X(int, QTRenderQualityMotion, none, 50) \
    X(bool, QTOptimalMinFov, none, false) \
    X(bool, QTOptimalDefFov, none, false) \
    X(double, QTFovMinZoom, none, 2.0) \
    X(double, QTFovDefZoom, none, 1.0) \
    X(int, QTWinWidth, none, 640) \
    X(int, QTWinHeight, none, 480) \
    X(int, QTTileNumX, none, 1) \
    X(int, QTTileNumY, none, 1) \
    X(bool, QTAutoTiling, none, false) \
    X(int, QTAutoTileSize, none, 400) \
    X(bool, QTPreviewMake, none, true) \
    X(int, QTPreviewSource, none, 0) \
    X(CztString, QTPreviewFile, both, CztString()) \
    X(int, QTPreviewSize, none, 90) \
    X(bool, QTPreviewBlur, none, true) \
    X(bool, QTPreviewGray, none, true) \
    X(CztString, NoteArtist, both, CztString()) \
    X(CztString, NoteAuthor, both, CztString()) \
    X(CztString, NoteCopyright, both, CztString()) \
    X(CztString, NoteCreationDate, both, CztString()) \
    X(CztString, NoteDescription, both, CztString()) \
    X(CztString, NoteFullName, both, CztString()) \
    X(CztString, NoteSoftware, both, CztString(u"Varnholt Software")) \
    X(CztString, NoteURLLink, both, CztString()) \
    X(std::uint32_t, QTCodecType, none, kZtCodecJpeg) \
    X(int, QTCodecQuality, none, 60) \
    X(std::uint32_t, QTPreviewCodecType, none, kZtCodecJpeg) \
    X(int, QTPreviewCodecQuality, none, 20) \
    X(double, MovieToolKeyFrameGap, itf, 2.0) \
    X(int, SW3DQuality, both, 75) \
    X(int, SW3DGeometryQuality, both, 100) \
    X(int, 2DTextureSize, both, 128) \
    X(int, 3DTextureSize, both, 1024) \
    X(int, BorderSize, both, 0) \
    X(double, BlendingFactor, both, 0.65) \
    X(double, Equalization, both, 0.7) \
    X(bool, DisplayDistortion, both, true) \
    X(bool, MoveAsFrame, both, false) \
    X(bool, DisplayGrid, both, false) \
    X(bool, LookAtAfterStitch, both, true) \
    X(int, GridStep, both, 10) \
    X(CztColor, InteractiveColor, both, ZtPrefRgb(0, 0, 255)) \
    X(CztColor, GridColor, both, ZtPrefRgb(220, 220, 220)) \
    X(CztColor, SelectedFrameColor, both, ZtPrefRgb(255, 0, 0)) \
    X(CztColor, StitchedFrameColor, both, ZtPrefRgb(0, 255, 0)) \
    X(CztColor, ForceStitchedFrameColor, both, ZtPrefRgb(255, 128, 0)) \
    X(CztColor, ManualStitchedFrameColor, both, ZtPrefRgb(255, 255, 0)) \
    X(int, ProofPreviewType, both, 9) \
    X(int, CylindricalPreviewMode, both, 0) \
    X(int, SphericalPreviewMode, both, 0) \
    X(int, ArtifactRemovalBlending, both, 20) \
    X(int, InterpolationMethod, both, 3) \
    X(int, BlendingMethod, both, 0) \
    X(int, LivePreviewType, both, 8) \
    X(int, LivePreviewSize, both, 1) \
    X(bool, LivePreviewDisplay, both, true) \
    X(int, ThumbnailsSize, both, 50) \
    X(int, MaxThumbnailsSize, both, 50) \
    X(bool, PermanentImageInfo, both, false) \
    X(CztString, BlendingSoftware, both, CztString()) \
    X(int, MinMatchesForPair, both, 6) \
    X(bool, PreFillDSRenderParams, both, true) \
    X(int, NbShotToCalibrateFisheye, both, 6) \
    X(bool, GeneralInfo, none, false) \
    X(bool, GpuLinearBlend, both, true) \
    X(bool, GpuPanoRendering, both, false) \
    X(int, GpuTileSize, both, 1024) \
    X(bool, GpuUseCompression, both, true) \
    X(bool, UseLaplacianSmart, none, true) \
    X(double, UsePyraPourcentSmart, none, 50.0) \
    X(CztColor, ActiveHandleColor, both, ZtPrefRgb(255, 255, 0)) \
    X(CztColor, CameraColor, both, ZtPrefRgb(255, 255, 255)) \
    X(CztColor, LocatorColor, both, ZtPrefRgb(255, 255, 0)) \
    X(CztColor, LineColor, both, ZtPrefRgb(0, 0, 127)) \
    X(CztColor, MarkerColor, both, ZtPrefRgb(0, 0, 255)) \
    X(CztColor, GuidingLinesColor, itf, ZtPrefRgb(255, 128, 0)) \
    X(CztColor, ToolColor, both, ZtPrefRgb(0, 0, 127)) \
    X(CztColor, XAxisColor, both, ZtPrefRgb(255, 0, 0)) \
    X(CztColor, YAxisColor, both, ZtPrefRgb(0, 255, 0)) \
    X(CztColor, ZAxisColor, both, ZtPrefRgb(0, 0, 255)) \
    X(CztColor, WireframeColor, both, ZtPrefRgb(255, 255, 255)) \
    X(CztColor, ConstraintColor, both, ZtPrefRgb(0, 200, 200)) \
    X(CztColor, RulerColor, both, ZtPrefRgb(200, 0, 200)) \
    X(bool, UseStyleSheet, both, true) \
    X(CztString, StyleSheetFile, both, CztString()) \
    X(bool, MagnifierEnable, itf, true) \
    X(int, MagnifierSize, itf, 256) \
    X(int, MagnifierZoom, itfset, 2) \
    X(double, HighResidual, itf, 3.0) \
    X(double, LowResidual, itf, 1.0) \
    X(bool, ProgressiveCalibration, itf, true) \
    X(CztString, TextureEditor, both, CztString()) \
    X(CztString, WorkingDir, itf, CztString()) \
    X(int, UpAxis, itf, 2) \
    X(int, EdgeAngle, both, 30) \
    X(int, SnappingTolerance, both, 10) \
    X(int, QuickZoomFactor, both, 6) \
    X(bool, CleanTmpDirOnExit, both, false) \
    X(bool, LockAtNearestCam, both, false) \
    X(bool, InvertZoomWheel, itf, true) \
    X(bool, FreeOrbit, both, false) \
    X(int, ManipSize, both, 0) \
    X(int, ManipLineSize, both, 0) \
    X(int, ImagePlaneSize, both, 1) \
    X(int, SplatDrawMode, both, 0) \
    X(int, TextureProxySize, both, 100) \
    X(bool, AntiAliasing, both, true) \
    X(bool, AuxiliaryFlag, both, false) \
    X(bool, DrawAxis, both, true) \
    X(double, GLPointSize, both, 2.0) \
    X(double, GLLineSize, both, 1.0) \
    X(int, TextureCacheSize, both, 256) \
    X(bool, Display32BitsHDR, both, true) \
    X(bool, TextureCompression, both, false) \
    X(bool, DisplayPoints, both, false) \
    X(bool, DisplayCameras, both, true) \
    X(bool, DisplaySplat, both, true) \
    X(int, HDRMagnifierSize, get, 64) \
    X(int, HDRMagnifierZoom, get, 5) \
    X(int, HDRMagnifierToneMapSize, get, 20) \
    X(double, HDRExpositionStep, get, 1.5) \
    X(int, HDRMagnifierOption, get, 1) \
    X(double, ExposureStep, both, 0.5) \
    X(int, MaxExtractTextureSize, itf, 2048) \
    X(bool, UnfoldTextureUsed, both, true) \
    X(bool, PreSortTexShots, both, false) \
    X(bool, UseImagePlaneForVisibility, none, true) \
    X(int, DegreesPerTexture, both, 90) \
    X(int, TextureDensity, both, 100) \
    X(int, TextureBorder, itf, 4) \
    X(int, DistMeasurementUnits, itf, 2) \
    X(int, AngleMeasurementUnits, itf, 8) \
    X(int, MeasurementNbDecimals, itf, 2) \
    X(bool, PopupSelectionMode, none, false) \
    X(bool, PopupTransform, none, false) \
    X(bool, PopupPrimitives, none, false) \
    X(bool, PopupMarkers, none, false) \
    X(bool, PopupModelCreation, none, false) \
    X(bool, PopupFaceModeling, none, false) \
    X(bool, ShowThumbnailsAtLoad, both, true) \
    X(int, NavigationIndex, both, 1) \
    X(bool, ModifierForCameraView, both, false) \
    X(bool, SynchroOnLeave, both, true) \
    X(bool, SynchroOnSave, both, false) \
    X(bool, ProxyAutomaticDetection, both, true) \
    X(bool, ProxyAutomaticScript, both, false) \
    X(CztString, ProxyAutomaticScriptAddress, both, CztString()) \
    X(bool, ProxyServer, both, false) \
    X(CztString, ProxyServerAddress, both, CztString()) \
    X(int, ProxyServerPort, both, 80) \
    X(bool, ProxyAuthentication, both, false) \
    X(CztString, ProxyLogin, both, CztString()) \
    X(CztString, ProxyPasswd, both, CztString()) \
    X(int, ObjectTextureSize, both, 100) \
    X(CztColor, HighlightColor, both, ZtPrefRgb(255, 0, 0)) \
    X(CztColor, VerticalPolygonColor, both, ZtPrefRgb(255, 0, 0)) \
    X(bool, NewOpenSavePopup, none, false) \
    X(bool, ImportPopup, none, false) \
    X(bool, PrimitivesPopup, none, false) \
    X(QString, SettingsOrganization, set, QString())
// clang-format on

class CztPreferences;

// A field of the record by its name, for the code that stores or compares the record key by key.
using CztPreferenceMember =
    std::variant<bool CztPreferences::*, int CztPreferences::*, std::uint32_t CztPreferences::*,
                 double CztPreferences::*, CztString CztPreferences::*, CztColor CztPreferences::*,
                 QString CztPreferences::*>;

struct CztPreferenceField {
    const char* name;
    CztPreferenceMember member;
};

#define ZT_PREF_ACCESS_both(T, N)                                                                            \
    T Get##N() const { return m_##N; }                                                                       \
    void Set##N(T value) { m_##N = std::move(value); }
// The getters the document kernels read through CztPreferences_Itf.
#define ZT_PREF_ACCESS_itf(T, N)                                                                             \
    T Get##N() const override { return m_##N; }                                                              \
    void Set##N(T value) { m_##N = std::move(value); }
// An interface getter whose setter the interface has too.
#define ZT_PREF_ACCESS_itfset(T, N)                                                                          \
    T Get##N() const override { return m_##N; }                                                              \
    void Set##N(T value) override { m_##N = std::move(value); }
#define ZT_PREF_ACCESS_get(T, N)                                                                             \
    T Get##N() const { return m_##N; }
#define ZT_PREF_ACCESS_set(T, N)                                                                             \
    void Set##N(T value) { m_##N = std::move(value); }
#define ZT_PREF_ACCESS_none(T, N)

// The user's preferences: one value per field with its default. The live record is what the
// document kernels read through CztPreferences_Itf. Setters store without checks; the
// preferences kernel checks ranges before it calls them.
class CztPreferences : public CztPreferences_Itf {
public:
    CztPreferences(); // every field at its default
    CztPreferences(const CztPreferences&) = default;
    CztPreferences& operator=(const CztPreferences&) = default;
    ~CztPreferences() override = default;

    // Every field to its default, except the settings organisation, QTPreviewFile, the first six
    // annotation notes, CleanTmpDirOnExit and QTOptimalDefFov.
    void SetDefaults();

#define X(T, N, A, D) ZT_PREF_ACCESS_##A(T, N)
    ZT_PREFERENCE_FIELDS(X)
#undef X

    // JPEG, PNG, TGA and TIFF savers take their options from the record; others stay as they are.
    void ConfigureSaver(CztImageSaver& saver) override;

    static int GetDefaultJPEGQuality() { return 85; }
    static int GetDefaultPNGCompression() { return 6; }
    static int GetDefaultSW3DQuality() { return 75; }
    static int GetDefaultSW3DGeometryQuality() { return 100; }

    // The settings store: applications "KVE_PREF" and "KVE_PROXY" of the settings organisation.
    // The proxy password goes to the desktop's secret store, never to the settings files; without
    // a secret store it lives in memory for the session. Loading also sets the cache budget and the
    // temporary-folder override from the loaded values. A record without a settings organisation
    // touches no store.
    void SaveSettings() const;
    void LoadSettings();
    // Removes the proxy password that SaveSettings put in the secret store for the organisation;
    // true also when there was none.
    static bool RemoveStoredPassword(const QString& organization);

    // The XML preferences file. Writing replaces the file atomically: false, and the old file
    // intact, when anything fails. Reading returns false, leaving the record unchanged, for a file
    // that does not parse or has no "ZTML" root.
    bool WriteXmlFile(const CztString& path) const;
    bool ReadXmlFile(const CztString& path);

    // The fields in declared order; null for an unknown name.
    static const std::vector<CztPreferenceField>& Fields();
    static const CztPreferenceField* FindField(std::string_view name);
    // Whether the named field holds the same value in both records (colours byte by byte, texts as
    // strings, doubles exactly). False for an unknown name.
    bool SameField(std::string_view name, const CztPreferences& other) const;

private:
#define X(T, N, A, D) T m_##N{};
    ZT_PREFERENCE_FIELDS(X)
#undef X
};

// Byte j of the data combined by exclusive or with byte (j modulo the key's length) of the key; an
// empty key gives the data unchanged.
QByteArray XorWithCyclingKey(const QByteArray& data, const QByteArray& key);
