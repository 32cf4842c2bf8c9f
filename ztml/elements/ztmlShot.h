/*
 * Declares the elements that describe a photo: the shot, its cameras, the source of its pixels and
 * what is attached to single frames of that source. A shot lists camera frames and has one slot
 * each for an image plane, a mask plane and a time range; the image plane in turn lists image
 * frames and EXIF groups. Callers build this tree from the top, using the child returned by one
 * Add method to add the next level. Frame data carries a time number, so one image plane can hold
 * entries for many frames. The setters store what they get without checks, so ranges are up to the
 * caller.
 */
#pragma once

#include "ztml/elements/ztmlElement.h"

#include <cstdint>
#include <string>
#include <vector>

// These children are used through pointers here; the camera frame, image frame and EXIF group are
// defined below instead, each ahead of the class that lists it.
class CztmlContourMask;
class CztmlImagePlane;
class CztmlIntegerValue;
class CztmlMarker;
class CztmlMaskPlane;
class CztmlRealValue;
class CztmlRotation;
class CztmlEqualizationFunction;
class CztmlStringValue;
class CztmlTimeRange;
class CztmlTranslation;

// Interlaced field of video frames ("im" of "IPLN" and "MPLN").
inline constexpr CztmlKeyword kZtmlInterlaceModes[] = {{u"n", 1}, {u"e", 2}, {u"o", 3}};

// "CFRM": a camera: of a shot's frame, a scene camera, a panorama camera, a key frame or a saved
// camera of the preferences.
class CztmlCameraFrame : public CztmlElement {
public:
    CztmlCameraFrame() : CztmlElement(u"CFRM") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    // Lens type 1 "recti" to 6 "sunex".
    int GetLensType() const { return m_nLensType; }
    // Expects 1 to 6; the number is not checked, and it is turned into a keyword when written.
    void SetLensType(int type) { m_nLensType = type; }
    std::uint32_t GetTime() const { return m_nTime; }
    // The shot's camera frames are kept in the order they were added and not sorted by time.
    void SetTime(std::uint32_t time) { m_nTime = time; }
    bool GetCalibrated() const { return m_bCalibrated; }
    void SetCalibrated(bool calibrated) { m_bCalibrated = calibrated; }
    // Horizontal field of view in degrees.
    double GetFovX() const { return m_dFovX; }
    // Degrees go in and are stored as they are; a value in radians, such as 1.57 for 90 degrees,
    // has to be converted first.
    void SetFovX(double fov) { m_dFovX = fov; }
    double GetRadialDistortion() const { return m_dRd; }
    void SetRadialDistortion(double rd) { m_dRd = rd; }
    double GetRadialDistortion2() const { return m_dRd2; }
    void SetRadialDistortion2(double rd) { m_dRd2 = rd; }
    double GetRadialDistortion3() const { return m_dRd3; }
    void SetRadialDistortion3(double rd) { m_dRd3 = rd; }
    double GetHd() const { return m_dHd; }
    void SetHd(double hd) { m_dHd = hd; }
    double GetPixelRatio() const { return m_dPixelRatio; }
    void SetPixelRatio(double ratio) { m_dPixelRatio = ratio; }
    // The principal point as fractions of the image width and height.
    double GetPrincipalPointX() const { return m_dPpx; }
    // Divide a pixel position by the image width before the call: 2100 in an image 4000 wide gives
    // 0.525. For y the divisor is the height.
    void SetPrincipalPointX(double x) { m_dPpx = x; }
    double GetPrincipalPointY() const { return m_dPpy; }
    void SetPrincipalPointY(double y) { m_dPpy = y; }
    double GetRadius() const { return m_dRadius; }
    void SetRadius(double radius) { m_dRadius = radius; }
    // Distortion model 1 "disto3d" to 6 "disto35i".
    int GetDistortionType() const { return m_nDistortionType; }
    // Expects 1 to 6, like the lens type, but the two numbers index different keyword tables and
    // cannot be swapped.
    void SetDistortionType(int type) { m_nDistortionType = type; }

    CztmlTranslation* AddTranslation();
    CztmlRotation* AddRotation();
    // Null until the part has been added, so a camera without a position or rotation differs from
    // one placed at zero.
    CztmlTranslation* GetTranslation() const { return m_pTranslation; }
    CztmlRotation* GetRotation() const { return m_pRotation; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sName;
    // The initial values from here on are also the defaults used in WriteAttributes, and an
    // attribute missing from a document leaves them in place.
    int m_nLensType = 1;
    std::uint32_t m_nTime = 0;
    bool m_bCalibrated = false;
    double m_dFovX = 0.0;
    double m_dRd = 0.0;
    double m_dRd2 = 0.0;
    double m_dRd3 = 0.0;
    // The one member here that starts below zero, so 0 can be told from the default.
    double m_dHd = -1.0;
    double m_dPixelRatio = 1.0;
    double m_dPpx = 0.5;
    double m_dPpy = 0.5;
    double m_dRadius = 0.0;
    int m_nDistortionType = 1;
    CztmlTranslation* m_pTranslation = nullptr;
    CztmlRotation* m_pRotation = nullptr;
};

// "SHOT": a photo of the scene.
class CztmlShot : public CztmlElement {
public:
    CztmlShot() : CztmlElement(u"SHOT") {}

    std::uint32_t GetIndex() const { return m_nIndex; }
    // A number stored with the shot; setting it does not move the shot within the project's list.
    void SetIndex(std::uint32_t index) { m_nIndex = index; }
    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    // Serial number of the "CINF" of the shot's camera device; 0 for none.
    std::uint32_t GetCameraInfoIndex() const { return m_nCameraInfoIndex; }
    // This is a serial number and not a position for CztmlProject::GetCameraInfo. Because 0 means
    // no camera device, a linked device needs a number of 1 or more.
    void SetCameraInfoIndex(std::uint32_t index) { m_nCameraInfoIndex = index; }
    std::uint32_t GetWidth() const { return m_nWidth; }
    void SetWidth(std::uint32_t width) { m_nWidth = width; }
    std::uint32_t GetHeight() const { return m_nHeight; }
    void SetHeight(std::uint32_t height) { m_nHeight = height; }
    // 1 upright, 2 a quarter turn clockwise, 3 half a turn, 4 a quarter turn counter-clockwise.
    int GetUpVector() const { return m_nUpVector; }
    // Expects 1 to 4. A photo turned a quarter clockwise gets 2, which the keyword table pairs
    // with r90cw; width and height are left as they were.
    void SetUpVector(int up) { m_nUpVector = up; }
    double GetDepth() const { return m_dDepth; }
    void SetDepth(double depth) { m_dDepth = depth; }
    bool GetEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    double GetRow() const { return m_dRow; }
    // Row and column are doubles, so they can also hold positions between whole numbers.
    void SetRow(double row) { m_dRow = row; }
    double GetColumn() const { return m_dColumn; }
    void SetColumn(double column) { m_dColumn = column; }
    bool GetSync() const { return m_bSync; }
    void SetSync(bool sync) { m_bSync = sync; }
    double GetTick() const { return m_dTick; }
    void SetTick(double tick) { m_dTick = tick; }
    bool GetReference() const { return m_bReference; }
    void SetReference(bool reference) { m_bReference = reference; }

    // Can stand in the header because the camera frame is fully defined above; the three adders
    // below it are for types that are only forward-declared at this point.
    CztmlCameraFrame* AddCameraFrame() { return AddToList(m_cameraFrames); }
    CztmlImagePlane* AddImagePlane();
    CztmlMaskPlane* AddMaskPlane();
    CztmlTimeRange* AddTimeRange();
    // A shot may have several camera frames, told apart by their times, or none, when the count is
    // 0.
    int GetCameraFrameCount() const { return CountOf(m_cameraFrames); }
    CztmlCameraFrame* GetCameraFrame(int i) const { return At(m_cameraFrames, i); }
    // These three getters return null for a part that was not added.
    CztmlImagePlane* GetImagePlane() const { return m_pImagePlane; }
    CztmlMaskPlane* GetMaskPlane() const { return m_pMaskPlane; }
    CztmlTimeRange* GetTimeRange() const { return m_pTimeRange; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    // Starts at 0, so shots do not number themselves; whoever adds them assigns the index.
    std::uint32_t m_nIndex = 0;
    std::u16string m_sName;
    std::uint32_t m_nCameraInfoIndex = 0;
    std::uint32_t m_nWidth = 0;
    std::uint32_t m_nHeight = 0;
    int m_nUpVector = 1;
    double m_dDepth = 0.0;
    // A new shot is enabled without any call.
    bool m_bEnabled = true;
    double m_dRow = 0.0;
    double m_dColumn = 0.0;
    bool m_bSync = false;
    double m_dTick = 0.0;
    bool m_bReference = false;
    std::vector<CztmlCameraFrame*> m_cameraFrames;
    CztmlImagePlane* m_pImagePlane = nullptr;
    CztmlMaskPlane* m_pMaskPlane = nullptr;
    CztmlTimeRange* m_pTimeRange = nullptr;
};

// "IFRM": the markers and contour masks of one frame or cube face.
class CztmlImageFrame : public CztmlElement {
public:
    CztmlImageFrame() : CztmlElement(u"IFRM") {}

    std::uint32_t GetTime() const { return m_nTime; }
    void SetTime(std::uint32_t time) { m_nTime = time; }
    // 1 none, 2 front, 3 right, 4 back, 5 left, 6 up, 7 down.
    int GetFace() const { return m_nFace; }
    // Expects 1 to 7. Setting 3 selects the right face, keyword r; frames that are not part of a
    // cube keep 1.
    void SetFace(int face) { m_nFace = face; }
    std::uint32_t GetLevel() const { return m_nLevel; }
    void SetLevel(std::uint32_t level) { m_nLevel = level; }

    CztmlMarker* AddMarker();
    CztmlContourMask* AddContourMask();
    // The two counts are independent, and an index into the markers says nothing about the contour
    // masks.
    int GetMarkerCount() const { return CountOf(m_markers); }
    CztmlMarker* GetMarker(int i) const { return At(m_markers, i); }
    int GetContourMaskCount() const { return CountOf(m_contourMasks); }
    CztmlContourMask* GetContourMask(int i) const { return At(m_contourMasks, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nTime = 0;
    // Starts at 1 and not 0, because the face numbers begin at 1 and 1 means no face.
    int m_nFace = 1;
    std::uint32_t m_nLevel = 0;
    std::vector<CztmlMarker*> m_markers;
    std::vector<CztmlContourMask*> m_contourMasks;
};

// "EXIF": the EXIF entries of one frame, each named by its tag number.
class CztmlExif : public CztmlElement {
public:
    CztmlExif() : CztmlElement(u"EXIF") {}

    std::uint32_t GetTime() const { return m_nTime; }
    void SetTime(std::uint32_t time) { m_nTime = time; }

    // The three adders fix the type of an entry: a whole number, a real number or a string goes to
    // its own list, so a search for one tag has to look through all three.
    CztmlIntegerValue* AddIntegerValue();
    CztmlRealValue* AddRealValue();
    CztmlStringValue* AddStringValue();
    int GetIntegerValueCount() const { return CountOf(m_integerValues); }
    CztmlIntegerValue* GetIntegerValue(int i) const { return At(m_integerValues, i); }
    int GetRealValueCount() const { return CountOf(m_realValues); }
    CztmlRealValue* GetRealValue(int i) const { return At(m_realValues, i); }
    int GetStringValueCount() const { return CountOf(m_stringValues); }
    CztmlStringValue* GetStringValue(int i) const { return At(m_stringValues, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    // An unsigned time starting at 0, as in the image frame, so entries of the same frame can be
    // matched by equal values.
    std::uint32_t m_nTime = 0;
    std::vector<CztmlIntegerValue*> m_integerValues;
    std::vector<CztmlRealValue*> m_realValues;
    std::vector<CztmlStringValue*> m_stringValues;
};

// "IPLN": where a shot's pixels come from.
class CztmlImagePlane : public CztmlElement {
public:
    CztmlImagePlane() : CztmlElement(u"IPLN") {}

    // 1 "pln", 2 "cube", 3 "cyl", 4 "ccyl", 5 "sph", 6 "nadir".
    int GetKind() const { return m_nKind; }
    // Expects 1 to 6 and is stored unchecked.
    void SetKind(int kind) { m_nKind = kind; }
    const std::u16string& GetImage() const { return m_sImage; }
    void SetImage(const std::u16string& image) { m_sImage = image; }
    const std::u16string& GetHash() const { return m_sHash; }
    // Stored independently of the image name: SetImage does not clear or recompute it, so a caller
    // that changes the image has to see to the hash as well.
    void SetHash(const std::u16string& hash) { m_sHash = hash; }
    std::uint32_t GetBegin() const { return m_nBegin; }
    // Begin, end and step are set one by one, with no check that begin does not exceed end or that
    // step is above 0.
    void SetBegin(std::uint32_t begin) { m_nBegin = begin; }
    std::uint32_t GetEnd() const { return m_nEnd; }
    void SetEnd(std::uint32_t end) { m_nEnd = end; }
    std::uint32_t GetStep() const { return m_nStep; }
    void SetStep(std::uint32_t step) { m_nStep = step; }
    std::int32_t GetCurrentFrame() const { return m_nCurrentFrame; }
    // Signed, unlike begin and end, to leave room for the initial -1, which lies outside any
    // unsigned frame number.
    void SetCurrentFrame(std::int32_t frame) { m_nCurrentFrame = frame; }
    // 1 whole frames, 2 the even field, 3 the odd field.
    int GetInterlaceMode() const { return m_nInterlaceMode; }
    // Takes 1 to 3: for the odd field pass 3, which the shared table pairs with the keyword o.
    void SetInterlaceMode(int mode) { m_nInterlaceMode = mode; }
    double GetG() const { return m_dG; }
    void SetG(double g) { m_dG = g; }
    double GetD() const { return m_dD; }
    void SetD(double d) { m_dD = d; }
    double GetEb() const { return m_dEb; }
    void SetEb(double eb) { m_dEb = eb; }

    // Image frames and EXIF groups form two separate lists. Adding one does not create the other,
    // so equal indexes need not mean the same frame; compare their times.
    CztmlImageFrame* AddImageFrame() { return AddToList(m_imageFrames); }
    CztmlExif* AddExif() { return AddToList(m_exifs); }
    int GetImageFrameCount() const { return CountOf(m_imageFrames); }
    CztmlImageFrame* GetImageFrame(int i) const { return At(m_imageFrames, i); }
    int GetExifCount() const { return CountOf(m_exifs); }
    CztmlExif* GetExif(int i) const { return At(m_exifs, i); }
    CztmlEqualizationFunction* AddEqualizationFunction();
    // Null when no function was added.
    CztmlEqualizationFunction* GetEqualizationFunction() const { return m_pEqualizationFunction; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    // The initial values down to m_dEb repeat the defaults in WriteAttributes; changing one alone
    // would alter the meaning of documents that lack the attribute.
    int m_nKind = 1;
    std::u16string m_sImage;
    std::u16string m_sHash;
    std::uint32_t m_nBegin = 0;
    std::uint32_t m_nEnd = 0;
    // Starts at 1, so that a new plane steps frame by frame.
    std::uint32_t m_nStep = 1;
    std::int32_t m_nCurrentFrame = -1;
    int m_nInterlaceMode = 1;
    double m_dG = 1.0;
    double m_dD = 0.0;
    double m_dEb = 1.0;
    // Plain pointers in the order of adding; this class has no destructor that frees them.
    std::vector<CztmlImageFrame*> m_imageFrames;
    std::vector<CztmlExif*> m_exifs;
    CztmlEqualizationFunction* m_pEqualizationFunction = nullptr;
};
