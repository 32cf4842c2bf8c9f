#pragma once

#include "database/elements/ztCamera.h"
#include "database/elements/ztElement.h"
#include "foundation/ztString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CztComputationProgress_Itf;
class CztExifTagList;
class CztImage;
class CztImageSequence;
class CztMask;

// The image-source pixel types (low byte of the source flags) that a pixel-type code allows.
std::uint32_t ZtPixelTypeMask(int code);

// Colour equalisation of a shot against another one; a negative first value is not written.
struct CztPairEqualization {
    double m_dFirst = -1.0;
    double m_dValues[6] = {}; // x, y, dx and dy first
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::vector<std::int32_t> m_table;
};

// What SetImageSource takes.
struct CztShotSource {
    CztString path;
    std::int32_t kind = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t step = 1;
    std::int32_t current = -1;
    bool sequence = false;
};

// A photo, sequence or panorama of the scene (element kind 1): the image file and frame range, the
// image sources that deliver the pixels, the EXIF data per frame and one camera record per frame.
// A panorama can derive a cube panorama, six PNG faces in temporary files shown by a face shot.
class CztShot : public CztElementNamed {
public:
    // Kinds.
    static constexpr std::int32_t kKindNone = 0;
    static constexpr std::int32_t kKindPlanar = 1;
    static constexpr std::int32_t kKindCube = 2;
    static constexpr std::int32_t kKindSpherical = 3;
    static constexpr std::int32_t kKindCylindrical = 4;
    static constexpr std::int32_t kKindCylindricalConverted = 5;
    static constexpr std::int32_t kKindCubeMovie = 6;
    static constexpr std::int32_t kKindNadir = 7;

    CztShot();
    CztShot(const CztShot&) = delete;
    CztShot& operator=(const CztShot&) = delete;
    ~CztShot() override;

    // Every field to its default; the image hash and the camera stay.
    void Reset();

    // Image and frames.
    bool SetImageSource(const CztShotSource& source);
    bool SetImageFile(const CztString& path, std::int32_t kind);
    void SetImageSize(std::int32_t width, std::int32_t height);
    // Probes the image file once, also when that fails; 0 when the size was known already.
    int LoadImageInfo();
    std::int32_t GetImageWidth();
    std::int32_t GetImageHeight();
    double GetImageAspect();
    std::int32_t GetKind() const { return m_nKind; }
    void SetKind(std::int32_t kind) { m_nKind = kind; }
    // A step below 1 counts as 1.
    void SetFrameRange(std::int32_t first, std::int32_t last, std::int32_t step);
    bool IsSequence() const { return m_nLastFrame > m_nFirstFrame; }
    bool SetCurrentFrame(std::int32_t frame);
    std::int32_t GetCurrentFrame() const { return m_nCurrentFrame == -1 ? m_nFirstFrame : m_nCurrentFrame; }
    std::int32_t GetFrameCount() const;
    std::int32_t GetFirstFrame() const { return m_nFirstFrame; }
    std::int32_t GetLastFrame() const { return m_nLastFrame; }
    std::int32_t GetFrameStep() const { return m_nFrameStep; }
    // -1: the current frame. The image belongs to the source's cache.
    CztImage* GetImage(std::int32_t frame);
    CztImageSequence* GetImageSource() const { return m_pSource.get(); }
    const CztString& GetImagePath() const { return m_strImagePath; }
    const CztString& GetFileName() const { return m_strFileName; }
    void SetFileName(const CztString& name) { m_strFileName = name; }
    CztString GetEffectiveImagePath() const;
    void SetOverrideImagePath(const CztString& path) { m_strOverridePath = path; }
    // Both pass down the face chain.
    void SetFieldMode(std::int32_t mode);
    void SetPixelTypeCode(std::int32_t code);
    std::int32_t GetFieldMode() const { return m_nFieldMode; }
    std::int32_t GetPixelTypeCode() const { return m_nPixelTypeCode; }

    // The overlay (second source) and the third source.
    bool SetSecondSourcePath(const CztString& path);
    bool SetSecondSourceRule(std::int32_t mode);
    bool CheckSecondSourceSize();
    void SetSecondFieldMode(std::int32_t mode);
    void SetSecondPixelTypeCode(std::int32_t code);
    void SetThirdPixelTypeCode(std::int32_t code);
    std::int32_t GetSecondPixelTypeCode() const { return m_nOverlayPixelTypeCode; }
    std::int32_t GetThirdPixelTypeCode() const { return m_nThirdPixelTypeCode; }
    const CztString& GetSecondSourcePath() const { return m_strOverlayPath; }
    std::int32_t GetSecondSourceRule() const { return m_nOverlayMode; }
    CztImageSequence* GetSecondSource() const { return m_pOverlaySource.get(); }

    void SetTransformation(std::int32_t code) { m_nTransformation = code; }
    std::int32_t GetTransformation() const { return m_nTransformation; }
    // False when the photo cannot be shown; the shot camera then draws no image.
    void SetImageValid(bool valid) { m_bImageValid = valid; }
    bool IsImageValid() const { return m_bImageValid; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }
    void SetDepth(double depth) { m_dDepth = depth; }
    double GetDepth() const { return m_dDepth; }
    void SetRowColumn(double row, double column) {
        m_dRow = row;
        m_dColumn = column;
    }
    void GetRowColumn(double& row, double& column) const {
        row = m_dRow;
        column = m_dColumn;
    }
    void SetGroupNumber(std::int32_t group) { m_nGroupNumber = group; }
    std::int32_t GetGroupNumber() const { return m_nGroupNumber; }
    void SetPlaneCount(std::int32_t count) { m_nPlaneCount = count; }
    std::int32_t GetPlaneCount() const { return m_nPlaneCount; }
    void SetEqualization(std::map<std::int32_t, CztPairEqualization>* map) { m_pEqualization.reset(map); }
    std::map<std::int32_t, CztPairEqualization>* GetEqualization() const { return m_pEqualization.get(); }
    void SetEqualizationWeight(float weight) { m_fEqualizationWeight = weight; }
    float GetEqualizationWeight() const { return m_fEqualizationWeight; }
    void SetPlaneValue(float value) {
        m_fPlaneValue = value;
        m_bPlaneValueSet = true;
    }
    float GetPlaneValue() const { return m_fPlaneValue; }
    bool IsPlaneValueSet() const { return m_bPlaneValueSet; }
    void SetImageHash(const CztString& hash) { m_strImageHash = hash; }
    const CztString& GetImageHash() const { return m_strImageHash; }
    void SetUploadPath(const CztString& path) { m_strUploadPath = path; }
    const CztString& GetUploadPath() const { return m_strUploadPath; }
    CztMask* GetMask() const { return m_pMask.get(); }
    void SetMask(std::unique_ptr<CztMask> mask);
    bool HasUsableMask() const;

    // EXIF: frame -1 is the first frame.
    bool LoadExif(std::int32_t frame, bool createEmpty);
    bool EnsureExif(std::int32_t frame, bool createEmpty);
    CztExifTagList* GetExif(std::int32_t frame);
    double GetFocal35(std::int32_t frame);
    // The project writer's view: the stored list without reading, and the frames to write.
    CztExifTagList* GetExifOfFrame(std::int32_t frame) const;
    // The frame's list as a project document gives it: an empty one is made, without reading the
    // image, when there is none and create is set.
    CztExifTagList* GetExifList(std::int32_t frame, bool create);
    bool HasExifToWrite(std::int32_t frame) const;
    // The frames that hold an EXIF list, ascending.
    std::vector<std::int32_t> GetExifFrames() const;
    void MarkExifToWrite(std::int32_t frame) { m_mapExifToWrite[frame] = true; }

    // A fresh record per frame, of the lens code for the image size; the face chain gets code 113.
    void ResetCameraFrames(int code);

    // Cube panoramas.
    void RemoveFaceFiles();
    bool BuildFaceFiles(CztComputationProgress_Itf* progress);
    CztShot* GetFaceShot(CztComputationProgress_Itf* progress = nullptr);
    const CztString& GetFaceBasePath() const { return m_strFaceBase; }
    const CztString& GetFaceExtension() const { return m_strFaceExtension; }

    CztCamera m_camera;
    // Set by the project load: bit 0 stitch member or marker kind 7, bits 1-3 missing marker
    // categories (bit 1 also an uncalibrated shot with a pose).
    std::int32_t m_nStatusFlags = 0;
    // Manual stitch's own flags (2 manually located, 4 placed, 8 suspected misplaced), kept apart
    // from the load's status bits, which mean something else for the same values.
    std::int32_t m_nManualStitchFlags = 0;
    // Cleared when the project load could not place the shot's image file.
    bool m_bImageFound = true;

    // Kept for the project document only.
    std::int32_t m_nReservedInt1 = 0;
    bool m_bReservedFlag1 = true;
    CztString m_strReserved1;
    std::map<std::int32_t, CztString> m_mapStrings;
    bool m_bReservedFlags[4] = {true, true, true, true};
    CztString m_strReserved2;
    CztString m_strReserved3;
    bool m_bReservedFlag2 = false;
    std::int32_t m_nReservedInt2 = 0;
    bool m_bReservedFlag3 = false;
    CztString m_strReserved4;
    bool m_bReservedFlag4 = false;

private:
    friend class CztCubicShot; // gives its faces this shot's source modes

    // Faces of a panorama into the face files; false on a failed save or a stop.
    bool SaveFaces(CztImage* frame, CztComputationProgress_Itf* progress, int& edge);
    // The face shot's first record from this shot's first record and the face size.
    void RefreshFaceRecord();
    std::unique_ptr<CztImageSequence> MakeSource(const CztString& path, int first, int last, int step,
                                                 int fieldMode, int code, bool sequence);

    std::int32_t m_nKind = 0;
    bool m_bImageSizeKnown = false;
    std::int32_t m_nImageWidth = -1;
    std::int32_t m_nImageHeight = -1;
    std::int32_t m_nCurrentFrame = -1;
    std::int32_t m_nFirstFrame = -1;
    std::int32_t m_nLastFrame = -1;
    std::int32_t m_nFrameStep = 1;
    CztString m_strImageHash;
    CztString m_strImagePath;
    CztString m_strFileName;
    std::int32_t m_nFieldMode = 0;
    std::int32_t m_nPixelTypeCode = 14;
    std::unique_ptr<CztImageSequence> m_pSource;
    CztString m_strOverridePath;
    std::unique_ptr<CztShot> m_pFaceShot;
    CztString m_strFaceBase; // only ever a temporary name this shot made
    CztString m_strFaceExtension;
    CztString m_strUploadPath;
    std::int32_t m_nThirdFieldMode = 0;
    std::int32_t m_nThirdPixelTypeCode = 10;
    std::unique_ptr<CztImageSequence> m_pThirdSource; // never created here
    std::int32_t m_nPlaneCount = 1;
    std::int32_t m_nTransformation = 0;
    double m_dRow = 0.0;
    double m_dColumn = 0.0;
    bool m_bEnabled = true;
    bool m_bImageValid = true;
    double m_dDepth = 0.0;
    CztString m_strOverlayPath;
    std::int32_t m_nOverlayFieldMode = 0;
    std::int32_t m_nOverlayMode = 0;
    std::int32_t m_nOverlayPixelTypeCode = 10;
    std::unique_ptr<CztImageSequence> m_pOverlaySource;
    std::int32_t m_nGroupNumber = 0;
    std::unique_ptr<std::map<std::int32_t, CztPairEqualization>> m_pEqualization;
    float m_fEqualizationWeight = 1.0f;
    std::unique_ptr<CztMask> m_pMask;
    std::map<std::int32_t, std::unique_ptr<CztExifTagList>> m_mapExif;
    std::map<std::int32_t, bool> m_mapExifToWrite;
    float m_fPlaneValue = 1.0f;
    bool m_bPlaneValueSet = false;
};

// A cube panorama shown as six ordinary face shots, one per cube face with its own camera. The faces
// are not owned: the database owns them once they are added.
class CztCubicShot : public CztShot {
public:
    static constexpr int kFaceCount = 6;

    // An index outside 0..5 gives face 0.
    CztShot* GetFace(int index) const;
    // The face shots over the face files, named "Cubic_%d".
    bool BuildFaces();
    bool UpdateFacePoses();
    void SetFace(int index, CztShot* face);

private:
    CztShot* m_pFaces[kFaceCount] = {};
};

// The rotation of cube face index of a panorama camera of rotation r (face 0 for other indices).
CztMatrix33 ZtCubeFaceRotation(const CztMatrix33& r, int index);
