#pragma once

#include "ztml/elements/ztmlElement.h"

#include <cstdint>
#include <string>
#include <vector>

class CztmlCameraFrame;
class CztmlCameraInfo;
class CztmlContourMask;
class CztmlRectangle;
class CztmlRotation;

// "STITCH": a stitch link between two shots.
class CztmlStitching : public CztmlElement {
public:
    CztmlStitching() : CztmlElement(u"STITCH") {}

    // Serial numbers of the shot and of the shot it is stitched to (0 for none).
    std::uint32_t GetS1() const { return m_nS1; }
    void SetS1(std::uint32_t s) { m_nS1 = s; }
    std::uint32_t GetS2() const { return m_nS2; }
    void SetS2(std::uint32_t s) { m_nS2 = s; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nS1 = 0;
    std::uint32_t m_nS2 = 0;
};

// "PAN": the output settings of a panorama.
class CztmlPanorama : public CztmlElement {
public:
    CztmlPanorama() : CztmlElement(u"PAN") {}

    // Output kind, 1 "qt4" to 12 "ivpcube".
    int GetOutputKind() const { return m_nOutputKind; }
    void SetOutputKind(int kind) { m_nOutputKind = kind; }
    // Image file type, 1 "jpg" to 13 "hdr".
    int GetImageFormat() const { return m_nImageFormat; }
    void SetImageFormat(int format) { m_nImageFormat = format; }
    int GetSf() const { return m_nSf; }
    void SetSf(int sf) { m_nSf = sf; }
    int GetRm() const { return m_nRm; }
    void SetRm(int rm) { m_nRm = rm; }
    // Interpolation filter, 1 "nearest" to 7 "lanczos5".
    int GetInterpolation() const { return m_nInterpolation; }
    void SetInterpolation(int interpolation) { m_nInterpolation = interpolation; }
    const std::u16string& GetPath() const { return m_sPath; }
    void SetPath(const std::u16string& path) { m_sPath = path; }
    bool GetFx() const { return m_bFx; }
    void SetFx(bool fx) { m_bFx = fx; }
    std::uint32_t GetViewWidth() const { return m_nViewWidth; }
    void SetViewWidth(std::uint32_t width) { m_nViewWidth = width; }
    std::uint32_t GetViewHeight() const { return m_nViewHeight; }
    void SetViewHeight(std::uint32_t height) { m_nViewHeight = height; }
    int GetCx() const { return m_nCx; }
    void SetCx(int cx) { m_nCx = cx; }
    std::uint32_t GetWidth() const { return m_nWidth; }
    void SetWidth(std::uint32_t width) { m_nWidth = width; }
    std::uint32_t GetHeight() const { return m_nHeight; }
    void SetHeight(std::uint32_t height) { m_nHeight = height; }
    bool GetBr() const { return m_bBr; }
    void SetBr(bool br) { m_bBr = br; }
    bool GetAc() const { return m_bAc; }
    void SetAc(bool ac) { m_bAc = ac; }
    bool GetCam() const { return m_bCam; }
    void SetCam(bool cam) { m_bCam = cam; }
    bool GetUseDefinedViewport() const { return m_bUseDefinedViewport; }
    void SetUseDefinedViewport(bool use) { m_bUseDefinedViewport = use; }
    bool GetRenderOrder() const { return m_bRenderOrder; }
    void SetRenderOrder(bool renderOrder) { m_bRenderOrder = renderOrder; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    int m_nOutputKind = 9;
    int m_nImageFormat = 1;
    int m_nSf = 1;
    int m_nRm = 3;
    int m_nInterpolation = 2;
    std::u16string m_sPath;
    bool m_bFx = true;
    std::uint32_t m_nViewWidth = 0;
    std::uint32_t m_nViewHeight = 0;
    int m_nCx = 2;
    std::uint32_t m_nWidth = 0;
    std::uint32_t m_nHeight = 0;
    bool m_bBr = false;
    bool m_bAc = false;
    bool m_bCam = false;
    bool m_bUseDefinedViewport = false;
    bool m_bRenderOrder = false;
};

// "RDA": the render area of a panorama.
class CztmlRenderArea : public CztmlElement {
public:
    CztmlRenderArea() : CztmlElement(u"RDA") {}

    std::uint32_t GetWidth() const { return m_nWidth; }
    void SetWidth(std::uint32_t width) { m_nWidth = width; }
    std::uint32_t GetHeight() const { return m_nHeight; }
    void SetHeight(std::uint32_t height) { m_nHeight = height; }
    // Projection: 1 "pln", 2 "cyl", 3 "sph".
    int GetProjection() const { return m_nProjection; }
    void SetProjection(int projection) { m_nProjection = projection; }

    CztmlRectangle* AddRectangle();
    CztmlCameraFrame* AddCameraFrame();
    CztmlRectangle* GetRectangle() const { return m_pRectangle; }
    CztmlCameraFrame* GetCameraFrame() const { return m_pCameraFrame; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nWidth = 0;
    std::uint32_t m_nHeight = 0;
    int m_nProjection = 1;
    CztmlRectangle* m_pRectangle = nullptr;
    CztmlCameraFrame* m_pCameraFrame = nullptr;
};

// "HZ": the horizon of a panorama; not written at its defaults.
class CztmlHorizon : public CztmlElement {
public:
    CztmlHorizon() : CztmlElement(u"HZ") {}

    bool GetEf() const { return m_bEf; }
    void SetEf(bool ef) { m_bEf = ef; }

    CztmlRotation* AddRotation();
    CztmlRotation* GetRotation() const { return m_pRotation; }

    // True when "ef" is set and nothing in it would be written (a rotation of all zeros is not).
    bool IsEmpty() const override { return m_bEf && !HasWrittenContent(); }
    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    bool m_bEf = true;
    CztmlRotation* m_pRotation = nullptr;
};

// "URL": the link of a hot spot.
class CztmlURLAddress : public CztmlElement {
public:
    CztmlURLAddress() : CztmlElement(u"URL") {}

    // 1 "http", 2 "mail", 3 "ftp", 4 "other"; 0 for none.
    int GetType() const { return m_nType; }
    void SetType(int type) { m_nType = type; }
    const std::u16string& GetAddress() const { return m_sAddress; }
    void SetAddress(const std::u16string& address) { m_sAddress = address; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    int m_nType = 0;
    std::u16string m_sAddress;
};

// "HS": a clickable hot spot of a panorama: an outline and a link.
class CztmlHotSpot : public CztmlElement {
public:
    CztmlHotSpot() : CztmlElement(u"HS") {}

    const std::u16string& GetDescription() const { return m_sDescription; }
    void SetDescription(const std::u16string& description) { m_sDescription = description; }
    // Link target: 1 "same", 2 "new", 3 "name", 4 "plug", 5 "play".
    int GetTarget() const { return m_nTarget; }
    void SetTarget(int target) { m_nTarget = target; }
    const std::u16string& GetTargetName() const { return m_sTargetName; }
    void SetTargetName(const std::u16string& name) { m_sTargetName = name; }
    bool GetQt() const { return m_bQt; }
    void SetQt(bool qt) { m_bQt = qt; }
    bool GetC() const { return m_bC; }
    void SetC(bool c) { m_bC = c; }
    double GetP() const { return m_dP; }
    void SetP(double p) { m_dP = p; }
    double GetT() const { return m_dT; }
    void SetT(double t) { m_dT = t; }
    double GetF() const { return m_dF; }
    void SetF(double f) { m_dF = f; }

    CztmlContourMask* AddContourMask();
    CztmlURLAddress* AddURLAddress() { return AddToSlot(m_pURLAddress); }
    CztmlContourMask* GetContourMask() const { return m_pContourMask; }
    CztmlURLAddress* GetURLAddress() const { return m_pURLAddress; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sDescription;
    int m_nTarget = 1;
    std::u16string m_sTargetName;
    bool m_bQt = false;
    bool m_bC = false;
    double m_dP = 0.0;
    double m_dT = 0.0;
    double m_dF = 0.0;
    CztmlContourMask* m_pContourMask = nullptr;
    CztmlURLAddress* m_pURLAddress = nullptr;
};

// "MOSAIC": a stitch of shots and its panorama.
class CztmlMosaic : public CztmlElement {
public:
    CztmlMosaic() : CztmlElement(u"MOSAIC") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    std::uint32_t GetCi() const { return m_nCi; }
    void SetCi(std::uint32_t ci) { m_nCi = ci; }
    // Serial numbers of the stitch's shots, in stitch order.
    void AddShotSerial(int serial) { m_shotSerials.push_back(serial); }
    int GetShotSerialCount() const { return static_cast<int>(m_shotSerials.size()); }
    // 0 when i is out of range (serial numbers are never 0).
    int GetShotSerial(int i) const {
        return i >= 0 && i < GetShotSerialCount() ? m_shotSerials[static_cast<std::size_t>(i)] : 0;
    }
    // Colour-correction values of correction modes 2 and 1.
    double GetGcu() const { return m_dGcu; }
    void SetGcu(double gcu) { m_dGcu = gcu; }
    double GetGcl() const { return m_dGcl; }
    void SetGcl(double gcl) { m_dGcl = gcl; }

    CztmlStitching* AddStitching() { return AddToList(m_stitchings); }
    CztmlCameraFrame* AddCameraFrame();
    CztmlPanorama* AddPanorama() { return AddToSlot(m_pPanorama); }
    CztmlRenderArea* AddRenderArea() { return AddToSlot(m_pRenderArea); }
    CztmlHorizon* AddHorizon() { return AddToSlot(m_pHorizon); }
    CztmlHotSpot* AddHotSpot() { return AddToList(m_hotSpots); }
    CztmlCameraInfo* AddCameraInfo();

    int GetStitchingCount() const { return CountOf(m_stitchings); }
    CztmlStitching* GetStitching(int i) const { return At(m_stitchings, i); }
    // The first is the stitch's own camera, each further one a camera of its frame list.
    int GetCameraFrameCount() const { return CountOf(m_cameraFrames); }
    CztmlCameraFrame* GetCameraFrame(int i) const { return At(m_cameraFrames, i); }
    CztmlPanorama* GetPanorama() const { return m_pPanorama; }
    CztmlRenderArea* GetRenderArea() const { return m_pRenderArea; }
    CztmlHorizon* GetHorizon() const { return m_pHorizon; }
    int GetHotSpotCount() const { return CountOf(m_hotSpots); }
    CztmlHotSpot* GetHotSpot(int i) const { return At(m_hotSpots, i); }
    CztmlCameraInfo* GetCameraInfo() const { return m_pCameraInfo; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;
    std::vector<int>* IndexListOf(std::u16string_view name) override;

private:
    std::u16string m_sName;
    std::uint32_t m_nCi = 0;
    std::vector<int> m_shotSerials;
    double m_dGcu = 1.0;
    double m_dGcl = 1.0;
    std::vector<CztmlStitching*> m_stitchings;
    std::vector<CztmlCameraFrame*> m_cameraFrames;
    CztmlPanorama* m_pPanorama = nullptr;
    CztmlRenderArea* m_pRenderArea = nullptr;
    CztmlHorizon* m_pHorizon = nullptr;
    std::vector<CztmlHotSpot*> m_hotSpots;
    CztmlCameraInfo* m_pCameraInfo = nullptr;
};

// "LUT": a table of byte values for one colour channel, carried as text.
class CztmlLookupTable : public CztmlElement {
public:
    CztmlLookupTable() : CztmlElement(u"LUT") {}

    // 1 "l", 2 "r", 3 "g", 4 "b".
    int GetChannel() const { return m_nChannel; }
    void SetChannel(int channel) { m_nChannel = channel; }
    const std::vector<std::uint8_t>& GetValues() const { return m_values; }
    void AppendByte(std::uint8_t value);

    bool IsEmpty() const override { return m_nChannel == 1 && m_values.empty() && !HasWrittenContent(); }
    bool HasText() const override { return !m_values.empty(); }
    // Sixteen values a line, each in a field of three characters followed by a space.
    void WriteContent(CxmlFormatter& formatter) const override;
    // Runs of digits are the numbers, each kept modulo 256; a number may go on in the next text.
    void AddText(const std::u16string& text) override;
    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    int m_nChannel = 1;
    std::vector<std::uint8_t> m_values;
    bool m_bInNumber = false;  // the last text ended in digits, whose value is the last byte so far
    int m_nNumber = 0;         // the value of those digits, held at the int32 maximum as integer reading
    int m_nChildrenAtText = 0; // children when text last came: an element between texts ends a number
};

// "FUNC": a table of items of "dim" doubles each, carried as text.
class CztmlFunc : public CztmlElement {
public:
    CztmlFunc() : CztmlElement(u"FUNC") {}

    std::uint32_t GetDimension() const { return m_nDimension; }
    void SetDimension(std::uint32_t dimension) { m_nDimension = dimension; }
    void AddItem(const std::vector<double>& item);
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    // A copy of the i-th item; empty when i is out of range.
    std::vector<double> GetItem(int i) const;

    bool IsEmpty() const override { return m_nDimension == 1 && m_items.empty() && !HasWrittenContent(); }
    bool HasText() const override { return !m_items.empty(); }
    // Ten items a line, every value in fixed notation with six decimals followed by a space.
    void WriteContent(CxmlFormatter& formatter) const override;
    // Runs of digits, '-' and '.' are the numbers, taken "dim" at a time; a number may go on in the
    // next text. An incomplete last group is no item.
    void AddText(const std::u16string& text) override;
    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

    // Characters of one number that are read; any beyond are passed over. Fixed notation of the
    // largest double takes 316.
    static constexpr std::size_t kMaxNumberLength = 512;

private:
    void AddNumber(double value);
    void RemoveLastNumber();

    std::uint32_t m_nDimension = 1;
    std::vector<std::vector<double>> m_items;
    std::vector<double> m_group; // numbers of the item being read
    bool m_bInNumber = false;    // the last text ended in a number, which is the last number so far
    std::u16string m_sNumber;    // the characters of that number
    int m_nChildrenAtText = 0;   // children when text last came: an element between texts ends a number
};

// "EQPR": the colour equalisation of one photo pair; every attribute is always written.
class CztmlPairEqualizationFunc : public CztmlElement {
public:
    CztmlPairEqualizationFunc() : CztmlElement(u"EQPR") {}

    std::uint32_t GetIndex() const { return m_nIndex; }
    void SetIndex(std::uint32_t index) { m_nIndex = index; }
    double GetMl() const { return m_dMl; }
    void SetMl(double ml) { m_dMl = ml; }
    std::uint32_t GetWidth() const { return m_nWidth; }
    void SetWidth(std::uint32_t width) { m_nWidth = width; }
    std::uint32_t GetHeight() const { return m_nHeight; }
    void SetHeight(std::uint32_t height) { m_nHeight = height; }
    double GetX() const { return m_dX; }
    void SetX(double x) { m_dX = x; }
    double GetY() const { return m_dY; }
    void SetY(double y) { m_dY = y; }
    double GetDx() const { return m_dDx; }
    void SetDx(double dx) { m_dDx = dx; }
    double GetDy() const { return m_dDy; }
    void SetDy(double dy) { m_dDy = dy; }

    CztmlLookupTable* AddLookupTable() { return AddToList(m_lookupTables); }
    int GetLookupTableCount() const { return CountOf(m_lookupTables); }
    CztmlLookupTable* GetLookupTable(int i) const { return At(m_lookupTables, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::uint32_t m_nIndex = 0;
    double m_dMl = -1.0;
    std::uint32_t m_nWidth = 0;
    std::uint32_t m_nHeight = 0;
    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dDx = 0.0;
    double m_dDy = 0.0;
    std::vector<CztmlLookupTable*> m_lookupTables;
};

// "EQLZ": the colour equalisation of a shot, one "EQPR" per paired photo.
class CztmlEqualizationFunction : public CztmlElement {
public:
    CztmlEqualizationFunction() : CztmlElement(u"EQLZ") {}

    double GetB() const { return m_dB; }
    void SetB(double b) { m_dB = b; }

    CztmlPairEqualizationFunc* AddPairEqualization() { return AddToList(m_pairs); }
    int GetPairEqualizationCount() const { return CountOf(m_pairs); }
    CztmlPairEqualizationFunc* GetPairEqualization(int i) const { return At(m_pairs, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    double m_dB = 0.0;
    std::vector<CztmlPairEqualizationFunc*> m_pairs;
};
