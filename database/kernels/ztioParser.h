#pragma once

#include "foundation/xmlElement.h"
#include "foundation/xmlParser.h"

#include <string>
#include <vector>

// Translator descriptions (".ztio"): external programs that convert between the project format and
// other formats, with the options and texture formats an exporter accepts. Elements in any place
// but their own stay generic and are ignored.

// Codes of "feature" "item", "feature" "setting" and "support" "format".
enum {
    kZtioItemNone = 0,
    kZtioItemCameras,
    kZtioItemModels,
    kZtioItemMaterials,
    kZtioItemLocators,
    kZtioItemMarkers,
    kZtioItemEnvironment
};
enum { kZtioSettingUnsupported = 1, kZtioSettingDisabled, kZtioSettingEnabled, kZtioSettingLocked };
enum {
    kZtioFormatNone = 0,
    kZtioFormatJpg,
    kZtioFormatPng,
    kZtioFormatPnm,
    kZtioFormatTga,
    kZtioFormatTif,
    kZtioFormatPic,
    kZtioFormatExr
};

class CztioFileExtension : public CxmlElement {
public:
    CztioFileExtension() : CxmlElement(u"extension") {}
    void WriteAttributes(CxmlFormatter& formatter) const override;

    std::u16string m_sString;
};

class CztioTargetFormat : public CxmlElement {
public:
    CztioTargetFormat() : CxmlElement(u"target") {}
    void WriteAttributes(CxmlFormatter& formatter) const override;

    CztioFileExtension* AddExtension();
    int GetExtensionCount() const { return static_cast<int>(m_extensions.size()); }
    CztioFileExtension* GetExtension(int i) const;

    std::u16string m_sOwner;
    std::u16string m_sTitle;
    std::u16string m_sVersion;

private:
    std::vector<CztioFileExtension*> m_extensions; // children, owned as such
};

class CztioTranslator : public CxmlElement {
public:
    CztioTranslator() : CxmlElement(u"translator") {}
    void WriteAttributes(CxmlFormatter& formatter) const override;

    // A further target stays a child but the first one is the target.
    CztioTargetFormat* CreateTarget();
    CztioTargetFormat* GetTarget() const { return m_pTarget; }

    std::u16string m_sVendor;
    std::u16string m_sVersion;
    std::u16string m_sZtmlVersion;
    std::u16string m_sCommand;

private:
    CztioTargetFormat* m_pTarget = nullptr;
};

class CztioFeature : public CxmlElement {
public:
    CztioFeature() : CxmlElement(u"feature") {}
    void WriteAttributes(CxmlFormatter& formatter) const override;

    int m_nItem = kZtioItemNone;
    int m_nSetting = kZtioSettingEnabled;
};

class CztioImageFormat : public CxmlElement {
public:
    CztioImageFormat() : CxmlElement(u"support") {}
    void WriteAttributes(CxmlFormatter& formatter) const override;

    int m_nFormat = kZtioFormatNone;
};

// Base of importers and exporters: both name the program that translates.
class CztioTranslatorOwner : public CxmlElement {
public:
    using CxmlElement::CxmlElement;

    // A further translator stays a child but the first one decides.
    CztioTranslator* CreateTranslator();
    CztioTranslator* GetTranslator() const { return m_pTranslator; }

private:
    CztioTranslator* m_pTranslator = nullptr;
};

class CztioImporter : public CztioTranslatorOwner {
public:
    CztioImporter() : CztioTranslatorOwner(u"importer") {}
};

class CztioExporter : public CztioTranslatorOwner {
public:
    CztioExporter() : CztioTranslatorOwner(u"exporter") {}

    CztioFeature* AddFeature();
    CztioImageFormat* AddSupport();
    int GetFeatureCount() const { return static_cast<int>(m_features.size()); }
    CztioFeature* GetFeature(int i) const;
    int GetSupportCount() const { return static_cast<int>(m_supports.size()); }
    CztioImageFormat* GetSupport(int i) const;

private:
    std::vector<CztioFeature*> m_features;
    std::vector<CztioImageFormat*> m_supports;
};

class CztioRoot : public CxmlElement {
public:
    CztioRoot() : CxmlElement(u"ztio") {}
    void WriteAttributes(CxmlFormatter& formatter) const override;

    CztioImporter* AddImporter();
    CztioExporter* AddExporter();
    int GetImporterCount() const { return static_cast<int>(m_importers.size()); }
    CztioImporter* GetImporter(int i) const;
    int GetExporterCount() const { return static_cast<int>(m_exporters.size()); }
    CztioExporter* GetExporter(int i) const;

    std::u16string m_sVersion = u"1.0";

private:
    std::vector<CztioImporter*> m_importers;
    std::vector<CztioExporter*> m_exporters;
};

class CztioDocument : public CxmlDocument {
public:
    // Null unless the top element was a "ztio" element.
    CztioRoot* GetTypedRoot() const { return m_pRoot; }
    void SetTypedRoot(CztioRoot* root) { m_pRoot = root; }

private:
    CztioRoot* m_pRoot = nullptr;
};

// Reads a translator description into a CztioDocument with the XML layer's safe settings.
class CztioParser : public CxmlParser {
public:
    CxmlElement* OnElement(CxmlElement* element, CxmlElement* parent) override;
};

// Keyword codes; any other text gives 0 for items and formats and 3 (enabled) for settings.
int ZtioItemCode(const std::u16string& text);
int ZtioSettingCode(const std::u16string& text);
int ZtioFormatCode(const std::u16string& text);
// The keyword of a format code; empty for codes without one.
std::u16string ZtioFormatKeyword(int code);
