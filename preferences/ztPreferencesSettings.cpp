/*
 * Moves a preferences record between memory and per-user INI files, and its proxy password to and
 * from a secret store. Two key tables drive both directions: a key is looked up as a field, and
 * the field's member pointer selects the conversion to or from a QVariant. Saving and loading both
 * do nothing until the record has its settings organisation, because that names the files and the
 * password entry. Loading also acts outside the record: it sets the cache budget and the temporary
 * folder as soon as the fields behind them have been read.
 */
#include "foundation/ztCacheManager.h"
#include "foundation/ztPath.h"
#include "platform/ztSecretStore.h"
#include "preferences/ztPreferences.h"

#include <QByteArray>
#include <QSettings>
#include <QVariant>

#include <cstdio>
#include <memory>
#include <type_traits>

namespace {

// The keys of the group "PrefKernel", in the order they are written; each names its field.
constexpr const char* kPrefKernelKeys[] = {"2DBackgroundColor",
                                           "3DBackgroundColor",
                                           "3DBackgroundColorTop",
                                           "3DBackgroundColorBottom",
                                           "ObjectDefaultColor",
                                           "ObjectSelectedColor",
                                           "XAxisColor",
                                           "YAxisColor",
                                           "ZAxisColor",
                                           "MultiAxisColor",
                                           "RenderBackgroundColor",
                                           "TextureEditor",
                                           "WorkingDir",
                                           "CleanTmpDirOnExit",
                                           "Display32BitsHDR",
                                           "ExposureStep",
                                           "ManipSize",
                                           "ManipLineSize",
                                           "ImagePlaneSize",
                                           "SplatDrawMode",
                                           "TextureProxySize",
                                           "2DTextureSize",
                                           "ObjectTransparency",
                                           "CacheSize",
                                           "ClearUndoBufferOnSave",
                                           "JPEGQuality",
                                           "JPEGOptimize",
                                           "JPEGProgressive",
                                           "JPEGSmoothing",
                                           "PNGCompression",
                                           "PNGInterlace",
                                           "TGACompression",
                                           "TIFFCompression",
                                           "TIFFStrip",
                                           "UseEnblend",
                                           "MultiTiff",
                                           "QTCodecType",
                                           "QTCodecQuality",
                                           "QTRenderQualityStatic",
                                           "QTRenderQualityMotion",
                                           "QTOptimalMinFov",
                                           "QTOptimalDefFov",
                                           "QTFovMinZoom",
                                           "QTFovDefZoom",
                                           "QTWinWidth",
                                           "QTWinHeight",
                                           "QTTileNumX",
                                           "QTTileNumY",
                                           "QTAutoTiling",
                                           "QTAutoTileSize",
                                           "QTPreviewMake",
                                           "QTPreviewSource",
                                           "QTPreviewFile",
                                           "QTPreviewSize",
                                           "QTPreviewBlur",
                                           "QTPreviewGray",
                                           "QTPreviewCodecType",
                                           "QTPreviewCodecQuality",
                                           "NoteArtist",
                                           "NoteAuthor",
                                           "NoteCopyright",
                                           "NoteCreationDate",
                                           "NoteDescription",
                                           "NoteFullName",
                                           "NoteSoftware",
                                           "NoteURLLink",
                                           "SW3DQuality",
                                           "SW3DGeometryQuality",
                                           "3DTextureSize",
                                           "BorderSize",
                                           "BlendingFactor",
                                           "Equalization",
                                           "DisplayDistortion",
                                           "MoveAsFrame",
                                           "DisplayGrid",
                                           "GridStep",
                                           "LookAtAfterStitch",
                                           "ProofPreviewType",
                                           "CylindricalPreviewMode",
                                           "InterpolationMethod",
                                           "ArtifactRemovalBlending",
                                           "LivePreviewType",
                                           "LivePreviewSize",
                                           "LivePreviewDisplay",
                                           "DefaultFocal",
                                           "DefaultViewFocal",
                                           "UseExifFocal",
                                           "DraftMeshDisplay",
                                           "MeshThickness",
                                           "ThumbnailsSize",
                                           "MaxThumbnailsSize",
                                           "PermanentImageInfo",
                                           "BlendingSoftware",
                                           "MovieToolKeyFrameGap",
                                           "GridColor",
                                           "InteractiveColor",
                                           "SelectedFrameColor",
                                           "StitchedFrameColor",
                                           "ForceStitchedFrameColor",
                                           "ManualStitchedFrameColor",
                                           "AutoLoadLens",
                                           "LensToLoadPath",
                                           "NbShotToCalibrateFisheye",
                                           "GeneralInfo",
                                           "GpuLinearBlend",
                                           "GpuPanoRendering",
                                           "GpuTileSize",
                                           "GpuUseCompression",
                                           "ActiveHandleColor",
                                           "CameraColor",
                                           "LocatorColor",
                                           "LineColor",
                                           "MarkerColor",
                                           "GuidingLinesColor",
                                           "ToolColor",
                                           "WireframeColor",
                                           "ConstraintColor",
                                           "RulerColor",
                                           "UseStyleSheet",
                                           "StyleSheetFile",
                                           "MagnifierEnable",
                                           "MagnifierSize",
                                           "MagnifierZoom",
                                           "HighResidual",
                                           "LowResidual",
                                           "UpAxis",
                                           "ProgressiveCalibration",
                                           "AntiAliasing",
                                           "GLPointSize",
                                           "GLLineSize",
                                           "TextureCompression",
                                           "TextureCacheSize",
                                           "DrawAxis",
                                           "InvertZoomWheel",
                                           "FreeOrbit",
                                           "LockAtNearestCam",
                                           "DisplayPoints",
                                           "DisplayCameras",
                                           "DisplaySplat",
                                           "UnfoldTextureUsed",
                                           "PreSortTexShots",
                                           "UseImagePlaneForVisibility",
                                           "MaxExtractTextureSize",
                                           "DegreesPerTexture",
                                           "TextureDensity",
                                           "TextureBorder",
                                           "EdgeAngle",
                                           "SnappingTolerance",
                                           "QuickZoomFactor",
                                           "DistMeasurementUnits",
                                           "AngleMeasurementUnits",
                                           "MeasurementNbDecimals",
                                           "PopupSelectionMode",
                                           "PopupTransform",
                                           "PopupPrimitives",
                                           "PopupMarkers",
                                           "PopupModelCreation",
                                           "PopupFaceModeling",
                                           "ShowThumbnailsAtLoad",
                                           "NavigationIndex",
                                           "ModifierForCameraView",
                                           "SynchroOnLeave",
                                           "SynchroOnSave",
                                           "ObjectTextureSize",
                                           "HighlightColor",
                                           "VerticalPolygonColor",
                                           "NewOpenSavePopup",
                                           "ImportPopup",
                                           "PrimitivesPopup"};

// The keys of the group "Proxy", used for both saving and loading. The password is left out on
// purpose: a key added here is written as readable text to the INI file, while the password goes
// through the secret store.
constexpr const char* kProxyKeys[] = {
    "ProxyAutomaticDetection", "ProxyAutomaticScript", "ProxyAutomaticScriptAddress", "ProxyServer",
    "ProxyServerAddress",      "ProxyServerPort",      "ProxyAuthentication",         "ProxyLogin"};

// Where the proxy password lives in the secret store.
constexpr const char* kPasswordKey = "ProxyPasswd";

// Builds the name under which the password is filed, so that each organisation has an entry of its
// own: "Org" gives "Org/KVE_PROXY". Saving, loading and removing must all use this same name, or a
// stored password would no longer be found.
QString PasswordService(const QString& organization) { return organization + QStringLiteral("/KVE_PROXY"); }

// Colours are kept as "#rrggbb" texts: the settings store's own colour type lives in Qt's GUI
// module, which the preferences do not link.
QString ColorText(const CztColor& color) {
    // Exactly large enough for "#", six hex digits and the terminating null.
    char text[8];
    // Two digits with a leading zero for each channel keep the text at seven characters, which
    // ColorFromText requires. The colour (255, 128, 0) becomes "#ff8000".
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red, color.green, color.blue);
    return QString::fromLatin1(text);
}

// (0,0,0) for a value that is not such a text.
CztColor ColorFromText(const QString& text) {
    // The length is tested first, so text[0] is never read from an empty string.
    bool ok = text.size() == 7 && text[0] == u'#';
    // toUInt clears ok when the six characters do not form a hex number, so one flag covers both a
    // wrong shape and wrong digits.
    const uint rgb = ok ? text.mid(1).toUInt(&ok, 16) : 0;
    if (!ok) {
        return ZtPrefRgb(0, 0, 0);
    }
    // The casts keep the low eight bits of each shifted value. For "#ff8000", rgb is 0xff8000: the
    // shift by 16 gives 0xff, the shift by 8 gives 0xff80 and is cut to 0x80, and the last cast
    // leaves 0x00.
    return ZtPrefRgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb));
}

// Turns the field that the member pointer selects into a value the settings store can hold.
// FromVariant is its inverse, so a change to the form of a type here needs the matching change
// there, or saved values will not read back.
QVariant ToVariant(const CztPreferences& record, CztPreferenceMember member) {
    // The lambda is instantiated once for each member pointer type in the variant. The explicit
    // QVariant return type is needed because std::visit demands the same result type from them
    // all, while some branches return a QString.
    return std::visit(
        [&](auto m) -> QVariant {
            // The type of a value bound this way is a const reference, so decay_t strips it down
            // to the plain field type before the comparisons below.
            const auto& value = record.*m;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, CztString>) {
                return QString::fromStdU16String(value.Text());
            } else if constexpr (std::is_same_v<T, CztColor>) {
                return ColorText(value);
            } else {
                // Types that QVariant carries directly, such as bool, int and double, go in
                // unchanged.
                return QVariant::fromValue(value);
            }
        },
        member);
}

// Sets the selected field from a stored value. INI files hold text, so the numeric and boolean
// branches usually parse a string; text that is not a number gives 0 instead of keeping the
// earlier value. Only a key that is absent altogether is covered by the fallback in Read.
void FromVariant(CztPreferences& record, CztPreferenceMember member, const QVariant& v) {
    std::visit(
        [&](auto m) {
            auto& value = record.*m;
            using T = std::decay_t<decltype(value)>;
            // The tests are made at compile time because the branches do not all compile for every
            // type: a colour, for instance, cannot be assigned to a bool field.
            if constexpr (std::is_same_v<T, bool>) {
                value = v.toBool();
            } else if constexpr (std::is_same_v<T, int>) {
                value = v.toInt();
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                value = v.toUInt();
            } else if constexpr (std::is_same_v<T, double>) {
                value = v.toDouble();
            } else if constexpr (std::is_same_v<T, CztString>) {
                value = CztString(v.toString().toStdU16String());
            } else if constexpr (std::is_same_v<T, CztColor>) {
                value = ColorFromText(v.toString());
            } else {
                // The remaining case takes the text as it is. A new field type that needs a
                // conversion must get its own branch above, and one in ToVariant if QVariant
                // cannot carry it.
                value = v.toString();
            }
        },
        member);
}

// Finds the field description for a key from the tables above. Each key must name an existing
// field, since the result is dereferenced; the assertion reports a misspelt key in debug builds.
const CztPreferenceField& Field(const char* name) {
    const CztPreferenceField* field = CztPreferences::FindField(name);
    Q_ASSERT(field != nullptr);
    return *field;
}

// The store of one application, opened on its group; the group ends and the file is written when it
// is destroyed.
std::unique_ptr<QSettings> OpenGroup(const QString& organization, const char* application,
                                     const char* group) {
    // Held by pointer because a QSettings object can be neither copied nor moved, yet has to
    // outlive this function with its group still open.
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, organization,
                                                QLatin1String(application));
    settings->beginGroup(QLatin1String(group));
    return settings;
}

void Write(QSettings& settings, const CztPreferences& record, const char* key) {
    // The key serves both as the name in the file and as the name of the field, so renaming a
    // field also changes where its saved value is looked for.
    settings.setValue(QLatin1String(key), ToVariant(record, Field(key).member));
}

// A missing key leaves the field as it was.
void Read(QSettings& settings, CztPreferences& record, const char* key) {
    const CztPreferenceField& field = Field(key);
    // The current value of the field is passed as the default, in the same converted form a stored
    // value would have. FromVariant then handles both cases alike, and a missing key simply writes
    // the field's own value back.
    const QVariant value = settings.value(QLatin1String(key), ToVariant(record, field.member));
    FromVariant(record, field.member, value);
}

} // namespace

// Combines each byte of the data with a byte of the key, starting the key again when it runs out.
// Applying the function twice with the same key gives the original data back, so one function
// serves both directions.
QByteArray XorWithCyclingKey(const QByteArray& data, const QByteArray& key) {
    // An empty key leaves the data unchanged; without this exit the remainder below would divide
    // by zero.
    if (key.isEmpty()) {
        return data;
    }
    QByteArray result(data);
    for (qsizetype j = 0; j < result.size(); ++j) {
        // With a key of three bytes, data byte 4 is combined with key byte 1, as 4 % 3 is 1. The
        // cast is there because the operator yields an int.
        result[j] = static_cast<char>(result[j] ^ key[j % key.size()]);
    }
    return result;
}

// Writes every key of both tables, whether or not its value has changed, and then brings the
// secret store into line with the record's password.
void CztPreferences::SaveSettings() const {
    // Without an organisation the settings would land in a folder of no application.
    if (m_SettingsOrganization.isEmpty()) {
        return;
    }
    {
        // The inner scope destroys the settings object at its closing brace, so this group is
        // written out before the proxy settings are opened.
        const auto settings = OpenGroup(m_SettingsOrganization, "KVE_PREF", "PrefKernel");
        // LoadSettings walks the same table, so a key added there is both saved and loaded without
        // further code.
        for (const char* key : kPrefKernelKeys) {
            Write(*settings, *this, key);
        }
    }
    {
        // The different application name puts the proxy settings in a file separate from the other
        // preferences.
        const auto settings = OpenGroup(m_SettingsOrganization, "KVE_PROXY", "Proxy");
        for (const char* key : kProxyKeys) {
            Write(*settings, *this, key);
        }
    }
    // The password never goes to the settings file. When no secret store takes it, the record
    // keeps it for this session only.
    CztSecretStore& secrets = CztSecretStore::Instance();
    const QString service = PasswordService(m_SettingsOrganization);
    // An empty password deletes the stored entry, so that a password the user has cleared does not
    // return at the next load. Saving a record whose password was never loaded therefore also
    // removes the one in the store.
    if (m_ProxyPasswd.IsEmpty()) {
        secrets.Remove(service, QLatin1String(kPasswordKey));
    } else {
        secrets.Write(service, QLatin1String(kPasswordKey), QString::fromStdU16String(m_ProxyPasswd.Text()));
    }
}

// Works on the secret store alone. A record that still holds the password keeps it, and its next
// SaveSettings stores it again.
bool CztPreferences::RemoveStoredPassword(const QString& organization) {
    return CztSecretStore::Instance().Remove(PasswordService(organization), QLatin1String(kPasswordKey));
}

// Reads over the current values of the record, so what it holds beforehand acts as the defaults.
// The cache budget and temporary folder are set on each call, so loading a second record applies
// that record's values in turn.
void CztPreferences::LoadSettings() {
    // The organisation is not among the stored keys; it has to be set on the record before this
    // call.
    if (m_SettingsOrganization.isEmpty()) {
        return;
    }
    {
        const auto settings = OpenGroup(m_SettingsOrganization, "KVE_PREF", "PrefKernel");
        for (const char* key : kPrefKernelKeys) {
            // A string_view makes the comparisons below test the characters; comparing the bare
            // pointers would compare addresses.
            const std::string_view name(key);
            if (name == "QTCodecType" || name == "QTPreviewCodecType") {
                // Read without a fallback: a missing key gives 0.
                FromVariant(*this, Field(key).member, settings->value(QLatin1String(key)));
                // The field is already set at this point, so the ordinary read with its fallback
                // is skipped.
                continue;
            }
            Read(*settings, *this, key);
            if (name == "CacheSize") {
                // The budget is four fifths of the cache size, with the fraction dropped: 50 gives
                // 40, and 51 gives 40.8 and so 40 as well. It must follow the Read above to see
                // the loaded value, and it also runs when the key is missing, then using the value
                // the record already had.
                CztCacheManager::Instance().SetBudgetPercent(static_cast<int>(m_CacheSize * 0.8));
            } else if (name == "WorkingDir") {
                // The folder is set only when it differs from the one in use. As with the cache
                // size, a missing key means the record's existing value is applied.
                if (!(ZtGetTempFolder(false) == m_WorkingDir)) {
                    ZtSetTempFolder(m_WorkingDir);
                }
            }
        }
    }
    {
        const auto settings = OpenGroup(m_SettingsOrganization, "KVE_PROXY", "Proxy");
        for (const char* key : kProxyKeys) {
            Read(*settings, *this, key);
        }
    }
    QString password;
    // The password is replaced only when the store reports an entry. With any other result the
    // record keeps the password it had, so loading never clears one.
    if (CztSecretStore::Instance().Read(PasswordService(m_SettingsOrganization), QLatin1String(kPasswordKey),
                                        password) == CztSecretStore::ReadResult::Found) {
        m_ProxyPasswd = CztString(password.toStdU16String());
    }
}
