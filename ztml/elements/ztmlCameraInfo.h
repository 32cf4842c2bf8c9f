/*
 * Declares the camera device element, its response and distortion children, and the keyword tables
 * for its coded values. The members hold plain integer codes, and the tables turn them into words
 * when attributes are written and back when they are read. The device carries a list of
 * constraints and at most one response and one distortion. Setters store what they are given, so
 * keeping codes within the tables is up to the caller.
 */
#pragma once

#include "ztml/elements/ztmlElement.h"

#include <cstdint>
#include <string>
#include <vector>

class CztmlCameraConstraint;
class CztmlFunc;

// Lens types ("type" of "CINF" and "CFRM").
inline constexpr CztmlKeyword kZtmlLensTypes[] = {{u"recti", 1}, {u"feff", 2}, {u"fefs", 3},
                                                  {u"fec", 4},   {u"fecs", 5}, {u"sunex", 6}};
// Distortion models ("distoType" of "CINF" and "CFRM").
inline constexpr CztmlKeyword kZtmlDistortionModels[] = {{u"disto3d", 1},   {u"disto234d", 2},
                                                         {u"disto35d", 3},  {u"disto3i", 4},
                                                         {u"disto234i", 5}, {u"disto35i", 6}};
// Status words of the camera device's values; any other text reads as 0.
inline constexpr CztmlKeyword kZtmlStatusWords[] = {{u"k", 1}, {u"c", 2}, {u"v", 3},
                                                    {u"i", 4}, {u"u", 5}, {u"s", 6}};

// "RESP": a camera's response curve, held by its "FUNC" child; "DISTO" shares its body. Neither is
// written without content.
class CztmlCameraResponse : public CztmlElement {
public:
    CztmlCameraResponse() : CztmlElement(u"RESP") {}

    // True when nothing in it would be written: no kept attribute and no child that is written.
    bool IsEmpty() const override;

    // Fills the single function slot; GetFunction returns null before that.
    CztmlFunc* AddFunction();
    CztmlFunc* GetFunction() const { return m_pFunction; }

protected:
    // Lets a derived element reuse this body under its own tag.
    explicit CztmlCameraResponse(const char16_t* tag) : CztmlElement(tag) {}

private:
    CztmlFunc* m_pFunction = nullptr;
};

// Differs from the response in its tag alone, and inherits the function slot and the rule that an
// empty element is not written.
class CztmlCameraDistortion : public CztmlCameraResponse {
public:
    CztmlCameraDistortion() : CztmlCameraResponse(u"DISTO") {}
};

// "CINF": a camera device: the intrinsics the shots of one camera share.
class CztmlCameraInfo : public CztmlElement {
public:
    CztmlCameraInfo() : CztmlElement(u"CINF") {}

    std::uint32_t GetIndex() const { return m_nIndex; }
    void SetIndex(std::uint32_t index) { m_nIndex = index; }
    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    // A code from kZtmlLensTypes, 1 to 6; 1 stands for "recti" and is not written.
    int GetLensType() const { return m_nLensType; }
    void SetLensType(int type) { m_nLensType = type; }
    std::uint32_t GetWidth() const { return m_nWidth; }
    void SetWidth(std::uint32_t width) { m_nWidth = width; }
    std::uint32_t GetHeight() const { return m_nHeight; }
    void SetHeight(std::uint32_t height) { m_nHeight = height; }
    // The status codes of this class come from kZtmlStatusWords: 1 to 6, or 0 after an unknown
    // word was read.
    int GetFilmBackStatus() const { return m_nFilmBackStatus; }
    void SetFilmBackStatus(int status) { m_nFilmBackStatus = status; }
    double GetFilmBackWidth() const { return m_dFilmBackWidth; }
    void SetFilmBackWidth(double width) { m_dFilmBackWidth = width; }
    double GetFilmBackHeight() const { return m_dFilmBackHeight; }
    void SetFilmBackHeight(double height) { m_dFilmBackHeight = height; }
    // 1 millimetres, 2 inches.
    int GetFilmBackUnit() const { return m_nFilmBackUnit; }
    // Changes the unit only; the stored width and height are not converted. A width of 32 stays 32
    // after a switch to inches.
    void SetFilmBackUnit(int unit) { m_nFilmBackUnit = unit; }
    int GetFovStatus() const { return m_nFovStatus; }
    void SetFovStatus(int status) { m_nFovStatus = status; }
    double GetFovX() const { return m_dFovX; }
    void SetFovX(double fov) { m_dFovX = fov; }
    int GetDistortionStatus() const { return m_nDistortionStatus; }
    void SetDistortionStatus(int status) { m_nDistortionStatus = status; }
    double GetRadialDistortion() const { return m_dRd; }
    void SetRadialDistortion(double rd) { m_dRd = rd; }
    double GetRadialDistortion2() const { return m_dRd2; }
    void SetRadialDistortion2(double rd) { m_dRd2 = rd; }
    double GetRadialDistortion3() const { return m_dRd3; }
    void SetRadialDistortion3(double rd) { m_dRd3 = rd; }
    int GetRadiusStatus() const { return m_nRadiusStatus; }
    void SetRadiusStatus(int status) { m_nRadiusStatus = status; }
    double GetRadius() const { return m_dRadius; }
    void SetRadius(double radius) { m_dRadius = radius; }
    double GetHd() const { return m_dHd; }
    void SetHd(double hd) { m_dHd = hd; }
    int GetPrincipalPointStatus() const { return m_nPrincipalPointStatus; }
    void SetPrincipalPointStatus(int status) { m_nPrincipalPointStatus = status; }
    double GetPrincipalPointX() const { return m_dPpx; }
    void SetPrincipalPointX(double x) { m_dPpx = x; }
    double GetPrincipalPointY() const { return m_dPpy; }
    void SetPrincipalPointY(double y) { m_dPpy = y; }
    double GetA() const { return m_dA; }
    void SetA(double a) { m_dA = a; }
    // A code from kZtmlDistortionModels, 1 to 6; the three radial values are stored the same way
    // whichever model is set.
    int GetDistortionType() const { return m_nDistortionType; }
    void SetDistortionType(int type) { m_nDistortionType = type; }

    CztmlCameraConstraint* AddCameraConstraint();
    // The count sets the range for GetCameraConstraint, whose index starts at 0.
    int GetCameraConstraintCount() const { return CountOf(m_cameraConstraints); }
    CztmlCameraConstraint* GetCameraConstraint(int i) const { return At(m_cameraConstraints, i); }
    CztmlCameraResponse* AddCameraResponse() { return AddToSlot(m_pCameraResponse); }
    CztmlCameraDistortion* AddCameraDistortion() { return AddToSlot(m_pCameraDistortion); }
    // Null while no response has been added, and the same holds for the distortion, so callers
    // must test before use.
    CztmlCameraResponse* GetCameraResponse() const { return m_pCameraResponse; }
    CztmlCameraDistortion* GetCameraDistortion() const { return m_pCameraDistortion; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    // The initial values from here to the distortion type are also what a reader gets for absent
    // attributes. Each has to match the default passed in WriteAttributes, or a value left out on
    // saving comes back different.
    std::uint32_t m_nIndex = 0;
    std::u16string m_sName;
    int m_nLensType = 1;
    // Width and height have no default that is left out; even 0 is written.
    std::uint32_t m_nWidth = 0;
    std::uint32_t m_nHeight = 0;
    int m_nFilmBackStatus = 1;
    double m_dFilmBackWidth = 32.0;
    double m_dFilmBackHeight = 24.0;
    int m_nFilmBackUnit = 1;
    // Starts at 2, unlike the other statuses, to match the value left out for "fovs".
    int m_nFovStatus = 2;
    double m_dFovX = 50.0;
    int m_nDistortionStatus = 1;
    double m_dRd = 0.0;
    double m_dRd2 = 0.0;
    double m_dRd3 = 0.0;
    int m_nRadiusStatus = 1;
    double m_dRadius = 0.0;
    // Here 0 is an ordinary value that gets written; only -1 is left out.
    double m_dHd = -1.0;
    int m_nPrincipalPointStatus = 1;
    double m_dPpx = 0.5;
    double m_dPpy = 0.5;
    double m_dA = 1.0;
    int m_nDistortionType = 1;
    // Kept in the order added, which is the order the index of GetCameraConstraint follows.
    std::vector<CztmlCameraConstraint*> m_cameraConstraints;
    CztmlCameraResponse* m_pCameraResponse = nullptr;
    CztmlCameraDistortion* m_pCameraDistortion = nullptr;
};
