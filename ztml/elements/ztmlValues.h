/*
 * Holds the small typed elements of a document: named values, binary data, export settings and
 * file references, each tied to its tag by its constructor. The parser creates an element, through
 * an Add method of its parent where one fits, and hands it one attribute at a time through
 * ReadAttribute; WriteAttributes gives them back to the formatter. CztmlValueContainer keeps a
 * separate list for each value type, and its two derived classes share that code. For binary data
 * the declared size and the decoded bytes are separate state that can disagree.
 */
#pragma once

#include "ztml/elements/ztmlElement.h"

#include <cstdint>
#include <string>
#include <vector>

// A forward declaration is enough for the pointers below; AddCameraFrame is defined in the source
// file for that reason.
class CztmlCameraFrame;

// "VSTR": a named string.
class CztmlStringValue : public CztmlElement {
public:
    CztmlStringValue() : CztmlElement(u"VSTR") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    const std::u16string& GetValue() const { return m_sValue; }
    void SetValue(const std::u16string& value) { m_sValue = value; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    // Returns false for names other than "n" and "v"; the parser then keeps the attribute in
    // generic form.
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sName;
    std::u16string m_sValue;
};

// "VREAL": a named double.
class CztmlRealValue : public CztmlElement {
public:
    CztmlRealValue() : CztmlElement(u"VREAL") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    double GetValue() const { return m_dValue; }
    void SetValue(double value) { m_dValue = value; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sName;
    // Stands when the element has no "v" attribute.
    double m_dValue = 0.0;
};

// "VINT": a named signed 32-bit integer.
class CztmlIntegerValue : public CztmlElement {
public:
    CztmlIntegerValue() : CztmlElement(u"VINT") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    std::int32_t GetValue() const { return m_nValue; }
    void SetValue(std::int32_t value) { m_nValue = value; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sName;
    std::int32_t m_nValue = 0;
};

// "VBOOL": a named boolean, written 1 or 0.
class CztmlBooleanValue : public CztmlElement {
public:
    CztmlBooleanValue() : CztmlElement(u"VBOOL") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    bool GetValue() const { return m_bValue; }
    void SetValue(bool value) { m_bValue = value; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sName;
    bool m_bValue = false;
};

// "VCLR": a named colour of three bytes.
class CztmlColorValue : public CztmlElement {
public:
    CztmlColorValue() : CztmlElement(u"VCLR") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    std::uint8_t GetRed() const { return m_nRed; }
    void SetRed(std::uint8_t red) { m_nRed = red; }
    std::uint8_t GetGreen() const { return m_nGreen; }
    void SetGreen(std::uint8_t green) { m_nGreen = green; }
    std::uint8_t GetBlue() const { return m_nBlue; }
    void SetBlue(std::uint8_t blue) { m_nBlue = blue; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sName;
    // Each channel is read on its own, so one whose attribute is missing stays 0.
    std::uint8_t m_nRed = 0;
    std::uint8_t m_nGreen = 0;
    std::uint8_t m_nBlue = 0;
};

// "VBLOB": named bytes, written as Base64 in a CDATA section. "s" is the size the writer declared;
// a file may declare more than it carries, so users read GetUsableSize bytes of GetData.
class CztmlBinaryObject : public CztmlElement {
public:
    CztmlBinaryObject() : CztmlElement(u"VBLOB") {}

    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }
    // The declared size, as read or set. With "s" at 100 and 60 bytes decoded, GetUsableSize gives
    // 60; with "s" at 10 and 12 decoded, it gives 10.
    std::uint32_t GetSize() const { return m_nSize; }
    // Changes the declared size only; the bytes stay as they are.
    void SetSize(std::uint32_t size) { m_nSize = size; }
    // Refers to the live buffer, which SetData replaces and AddText may reallocate, so pointers
    // into it do not outlast either call.
    const std::vector<std::uint8_t>& GetData() const { return m_data; }
    // Replaces the bytes and sets "s" to their number.
    void SetData(std::vector<std::uint8_t> data);
    // The bytes a user may read: "s", but never more than were decoded.
    std::size_t GetUsableSize() const { return m_nSize < m_data.size() ? m_nSize : m_data.size(); }

    // Bytes with "s" at 0 count as empty too, because a user that keeps to GetUsableSize would
    // read none of them.
    bool IsEmpty() const override { return m_data.empty() || m_nSize == 0; }
    // Looks at the bytes alone, whatever "s" says.
    bool HasText() const override { return !m_data.empty(); }
    void WriteContent(CxmlFormatter& formatter) const override;
    // Decodes Base64 as it arrives; a group may be split between deliveries.
    void AddText(const std::u16string& text) override;
    void WriteAttributes(CxmlFormatter& formatter) const override;
    // The parser reads attributes when it creates the element, before text arrives, so "s" cannot
    // be compared with the bytes here.
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sName;
    std::uint32_t m_nSize = 0;
    // AddText stores whole bytes only; the bits of an unfinished one wait in m_nPending.
    std::vector<std::uint8_t> m_data;
    int m_nGroupPosition = 0;    // 0 to 3 within the current group of four characters
    // Holds the top six, four or two bits of the next byte after group positions 0, 1 and 2.
    std::uint8_t m_nPending = 0; // the byte being assembled
};

// The seven value lists that "PREFS" and "EXPORT" share.
class CztmlValueContainer : public CztmlElement {
public:
    using CztmlElement::CztmlElement;

    // Each Add method works on the list of its own type, so values of different types do not keep
    // their order relative to each other.
    CztmlIntegerValue* AddIntegerValue() { return AddToList(m_integerValues); }
    CztmlBooleanValue* AddBooleanValue() { return AddToList(m_booleanValues); }
    CztmlRealValue* AddRealValue() { return AddToList(m_realValues); }
    CztmlStringValue* AddStringValue() { return AddToList(m_stringValues); }
    CztmlColorValue* AddColorValue() { return AddToList(m_colorValues); }
    CztmlBinaryObject* AddBinaryObject() { return AddToList(m_binaryObjects); }
    CztmlCameraFrame* AddCameraFrame();

    // Counts and indexes are per type: three integers and two strings are reached as 0 to 2 and 0
    // to 1.
    int GetIntegerValueCount() const { return CountOf(m_integerValues); }
    CztmlIntegerValue* GetIntegerValue(int i) const { return At(m_integerValues, i); }
    int GetBooleanValueCount() const { return CountOf(m_booleanValues); }
    CztmlBooleanValue* GetBooleanValue(int i) const { return At(m_booleanValues, i); }
    int GetRealValueCount() const { return CountOf(m_realValues); }
    CztmlRealValue* GetRealValue(int i) const { return At(m_realValues, i); }
    int GetStringValueCount() const { return CountOf(m_stringValues); }
    CztmlStringValue* GetStringValue(int i) const { return At(m_stringValues, i); }
    int GetColorValueCount() const { return CountOf(m_colorValues); }
    CztmlColorValue* GetColorValue(int i) const { return At(m_colorValues, i); }
    int GetBinaryObjectCount() const { return CountOf(m_binaryObjects); }
    CztmlBinaryObject* GetBinaryObject(int i) const { return At(m_binaryObjects, i); }
    int GetCameraFrameCount() const { return CountOf(m_cameraFrames); }
    CztmlCameraFrame* GetCameraFrame(int i) const { return At(m_cameraFrames, i); }

private:
    // Plain pointers: this class has no destructor that frees them, so the elements must be
    // released elsewhere.
    std::vector<CztmlIntegerValue*> m_integerValues;
    std::vector<CztmlBooleanValue*> m_booleanValues;
    std::vector<CztmlRealValue*> m_realValues;
    std::vector<CztmlStringValue*> m_stringValues;
    std::vector<CztmlColorValue*> m_colorValues;
    std::vector<CztmlBinaryObject*> m_binaryObjects;
    std::vector<CztmlCameraFrame*> m_cameraFrames;
};

// "PREFS": the document's own preferences, and those of the XML preferences file.
class CztmlPreferences : public CztmlValueContainer {
public:
    // Adds nothing to the container but the tag, by which the parser recognises it as a parent for
    // value elements.
    CztmlPreferences() : CztmlValueContainer(u"PREFS") {}
};

// "EXPORT": settings for the program that reads an exported document.
class CztmlExportPreferences : public CztmlValueContainer {
public:
    CztmlExportPreferences() : CztmlValueContainer(u"EXPORT") {}

    // A keyword number, from 1 for "mm" to 8 for "mi".
    int GetLinearUnit() const { return m_nLinearUnit; }
    // Expects a number from the keyword table in the source file and stores it as given.
    void SetLinearUnit(int unit) { m_nLinearUnit = unit; }
    int GetAngularUnit() const { return m_nAngularUnit; }
    void SetAngularUnit(int unit) { m_nAngularUnit = unit; }
    std::int32_t GetStart() const { return m_nStart; }
    void SetStart(std::int32_t start) { m_nStart = start; }
    bool GetAnimation() const { return m_bAnimation; }
    void SetAnimation(bool animation) { m_bAnimation = animation; }
    // 1 for "mm" or 2 for "in"; the linear units number "in" differently, as 5.
    int GetFilmBackUnit() const { return m_nFilmBackUnit; }
    void SetFilmBackUnit(int unit) { m_nFilmBackUnit = unit; }
    bool GetIpds() const { return m_bIpds; }
    void SetIpds(bool ipds) { m_bIpds = ipds; }
    std::int32_t GetIpd() const { return m_nIpd; }
    void SetIpd(std::int32_t ipd) { m_nIpd = ipd; }
    double GetLs() const { return m_dLs; }
    void SetLs(double ls) { m_dLs = ls; }
    bool GetForViewer() const { return m_bForViewer; }
    void SetForViewer(bool forViewer) { m_bForViewer = forViewer; }
    bool GetAvatar() const { return m_bAvatar; }
    void SetAvatar(bool avatar) { m_bAvatar = avatar; }
    bool GetLoadScript() const { return m_bLoadScript; }
    void SetLoadScript(bool loadScript) { m_bLoadScript = loadScript; }
    bool GetLoadTexture() const { return m_bLoadTexture; }
    void SetLoadTexture(bool loadTexture) { m_bLoadTexture = loadTexture; }
    std::int32_t GetCompressionLevel() const { return m_nCompressionLevel; }
    void SetCompressionLevel(std::int32_t level) { m_nCompressionLevel = level; }
    // 1 to 3 are "xvector", "yvector" and "zvector"; 4 to 6 are the same names with a leading "m".
    int GetUpAxis() const { return m_nUpAxis; }
    void SetUpAxis(int axis) { m_nUpAxis = axis; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    // These initial values stand for attributes that a file leaves out, so each must equal the
    // default WriteAttributes tests against. For example, "complvl" at 5 is not written, and the 5
    // of a newly read element comes from here.
    int m_nLinearUnit = 3;
    int m_nAngularUnit = 1;
    std::int32_t m_nStart = 1;
    bool m_bAnimation = false;
    int m_nFilmBackUnit = 1;
    bool m_bIpds = false;
    std::int32_t m_nIpd = 100;
    double m_dLs = 1.0;
    bool m_bForViewer = false;
    bool m_bAvatar = false;
    bool m_bLoadScript = false;
    bool m_bLoadTexture = false;
    std::int32_t m_nCompressionLevel = 5;
    int m_nUpAxis = 2;
};

// "XREF": a file the document refers to.
class CztmlXref : public CztmlElement {
public:
    CztmlXref() : CztmlElement(u"XREF") {}

    const std::u16string& GetUrl() const { return m_sUrl; }
    void SetUrl(const std::u16string& url) { m_sUrl = url; }
    // 1 "refproject", 2 "markers2D", 3 "locators", 4 "l_colors", 5 "mesh"; 0 for none.
    int GetType() const { return m_nType; }
    void SetType(int type) { m_nType = type; }
    const std::u16string& GetId() const { return m_sId; }
    void SetId(const std::u16string& id) { m_sId = id; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::u16string m_sUrl;
    // Stays 0 when the element has no "t" attribute.
    int m_nType = 0;
    std::u16string m_sId;
};
