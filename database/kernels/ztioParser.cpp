/*
 * Builds a typed tree from the ztio XML and writes the typed attributes back out. OnElement
 * chooses the class from the tag and the parent's dynamic type, creates the child through the
 * parent, and lets Fill copy the attributes over. The keyword tables serve both directions, text
 * to code when reading and code to text when writing. Elements and attributes without a typed
 * place are kept or passed on in generic form. Parents own their children; the typed lists and
 * pointers only refer to them.
 */
#include "database/kernels/ztioParser.h"

#include "foundation/xmlFormatter.h"

#include <iterator>
#include <new>

namespace {

struct Keyword {
    const char16_t* text;
    int code;
};

constexpr Keyword kItems[] = {{u"cameras", kZtioItemCameras},     {u"models", kZtioItemModels},
                              {u"materials", kZtioItemMaterials}, {u"locators", kZtioItemLocators},
                              {u"markers", kZtioItemMarkers},     {u"environment", kZtioItemEnvironment}};
constexpr Keyword kSettings[] = {{u"unsupported", kZtioSettingUnsupported},
                                 {u"disabled", kZtioSettingDisabled},
                                 {u"enabled", kZtioSettingEnabled},
                                 {u"locked", kZtioSettingLocked}};
constexpr Keyword kFormats[] = {{u"jpg", kZtioFormatJpg}, {u"png", kZtioFormatPng}, {u"pnm", kZtioFormatPnm},
                                {u"tga", kZtioFormatTga}, {u"tif", kZtioFormatTif}, {u"pic", kZtioFormatPic},
                                {u"exr", kZtioFormatExr}};

// The comparison is exact and case-sensitive, so "jpg" finds its code while "JPG" gives the
// fallback.
template <std::size_t N>
int Code(const std::u16string& text, const Keyword (&table)[N], int fallback) {
    for (const Keyword& k : table) {
        if (text == k.text) {
            return k.code;
        }
    }
    return fallback;
}

// The reverse of Code. A code that is not in the table gives an empty string, which the writers
// then put out as an empty attribute value.
template <std::size_t N>
std::u16string Text(int code, const Keyword (&table)[N]) {
    for (const Keyword& k : table) {
        if (code == k.code) {
            return k.text;
        }
    }
    return {};
}

// Makes a child of the parent, which owns it; null when memory ran out.
template <typename T>
T* Attach(CxmlElement* parent) {
    // The nothrow form turns a failed allocation of the element into null instead of an exception,
    // so callers have to pass the null on.
    T* child = new (std::nothrow) T;
    if (child != nullptr) {
        parent->AddChild(child);
    }
    return child;
}

// Enters the child twice: in the parent's children, which own it, and in the typed list, which
// gives access by index. A failed allocation adds nothing to either, so the list never holds null.
template <typename T>
T* Append(CxmlElement* parent, std::vector<T*>& list) {
    T* child = Attach<T>(parent);
    if (child != nullptr) {
        list.push_back(child);
    }
    return child;
}

// An index outside the list gives null: with two entries, 0 and 1 return elements, -1 and 2 return
// null. The sign is tested before the cast to the unsigned size type, where -1 would become a huge
// index.
template <typename T>
T* At(const std::vector<T*>& list, int i) {
    return i >= 0 && i < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(i)] : nullptr;
}

// Moves the attributes of the element read onto the typed one: the store takes those it knows,
// the others stay attached as they are.
template <typename Store>
CxmlElement* Fill(CxmlElement* typed, const CxmlElement& source, Store store) {
    // This test must come before the loop: the stores capture the same pointer as `typed` and
    // write through it unchecked, so they may not run when the element could not be created.
    if (typed == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < source.GetAttributeCount(); ++i) {
        const CxmlAttribute* attribute = source.GetAttribute(i);
        if (!store(attribute->GetName(), attribute->GetValue())) {
            typed->AddAttribute(attribute->GetName(), attribute->GetValue());
        }
    }
    return typed;
}

// For elements without typed attributes: refusing each one makes Fill attach them all generically.
const auto kNoAttributes = [](const std::u16string&, const std::u16string&) {
    return false;
};

} // namespace

int ZtioItemCode(const std::u16string& text) { return Code(text, kItems, kZtioItemNone); }
// An unknown keyword reads as enabled, unlike items and formats, which have a code for none.
int ZtioSettingCode(const std::u16string& text) { return Code(text, kSettings, kZtioSettingEnabled); }
int ZtioFormatCode(const std::u16string& text) { return Code(text, kFormats, kZtioFormatNone); }

std::u16string ZtioFormatKeyword(int code) { return Text(code, kFormats); }

void CztioFileExtension::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"string", m_sString);
}

CztioFileExtension* CztioTargetFormat::AddExtension() { return Append(this, m_extensions); }
CztioFileExtension* CztioTargetFormat::GetExtension(int i) const { return At(m_extensions, i); }

// Owner and version are written only when they hold text; the title is written even when empty.
void CztioTargetFormat::WriteAttributes(CxmlFormatter& formatter) const {
    if (!m_sOwner.empty()) {
        formatter.WriteTextAttribute(u"owner", m_sOwner);
    }
    formatter.WriteTextAttribute(u"title", m_sTitle);
    if (!m_sVersion.empty()) {
        formatter.WriteTextAttribute(u"version", m_sVersion);
    }
}

// Each call adds a new child and returns it, but m_pTarget stays at the first one created. With
// two target elements, both are children of the translator, each filled with its own attributes,
// and m_pTarget refers to the first.
CztioTargetFormat* CztioTranslator::CreateTarget() {
    auto* target = Attach<CztioTargetFormat>(this);
    if (m_pTarget == nullptr) {
        m_pTarget = target;
    }
    return target;
}

void CztioTranslator::WriteAttributes(CxmlFormatter& formatter) const {
    if (!m_sVendor.empty()) {
        formatter.WriteTextAttribute(u"vendor", m_sVendor);
    }
    if (!m_sVersion.empty()) {
        formatter.WriteTextAttribute(u"version", m_sVersion);
    }
    formatter.WriteTextAttribute(u"ztml", m_sZtmlVersion);
    formatter.WriteTextAttribute(u"command", m_sCommand);
}

void CztioFeature::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"item", Text(m_nItem, kItems));
    // Enabled is the implied setting and is left out, so a locked feature gets a setting attribute
    // and an enabled one only its item.
    if (m_nSetting != kZtioSettingEnabled) {
        formatter.WriteTextAttribute(u"setting", Text(m_nSetting, kSettings));
    }
}

void CztioImageFormat::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"format", Text(m_nFormat, kFormats));
}

// Follows the same rule as CreateTarget: the first translator stays in m_pTranslator, later ones
// are only children.
CztioTranslator* CztioTranslatorOwner::CreateTranslator() {
    auto* translator = Attach<CztioTranslator>(this);
    if (m_pTranslator == nullptr) {
        m_pTranslator = translator;
    }
    return translator;
}

CztioFeature* CztioExporter::AddFeature() { return Append(this, m_features); }
CztioImageFormat* CztioExporter::AddSupport() { return Append(this, m_supports); }
CztioFeature* CztioExporter::GetFeature(int i) const { return At(m_features, i); }
CztioImageFormat* CztioExporter::GetSupport(int i) const { return At(m_supports, i); }

CztioImporter* CztioRoot::AddImporter() { return Append(this, m_importers); }
CztioExporter* CztioRoot::AddExporter() { return Append(this, m_exporters); }
CztioImporter* CztioRoot::GetImporter(int i) const { return At(m_importers, i); }
CztioExporter* CztioRoot::GetExporter(int i) const { return At(m_exporters, i); }

void CztioRoot::WriteAttributes(CxmlFormatter& formatter) const {
    formatter.WriteTextAttribute(u"version", m_sVersion);
}

// Returns the typed element that takes the place of the generic one, or null when it could not be
// made. The branches test the parent's type first, so a tag has its meaning only under the right
// parent, and an element that no branch takes falls through to the base parser.
CxmlElement* CztioParser::OnElement(CxmlElement* element, CxmlElement* parent) {
    const std::u16string& tag = element->GetTag();
    if (tag == u"ztio" && parent == nullptr) {
        auto* document = dynamic_cast<CztioDocument*>(m_pDocument);
        // Only one root is accepted, and only in a CztioDocument; otherwise the result is null and
        // the document stays as it was.
        if (document == nullptr || document->GetRoot() != nullptr) {
            return nullptr;
        }
        auto* root = new (std::nothrow) CztioRoot;
        if (root == nullptr) {
            return nullptr;
        }
        // The document gets the same object twice, as its generic root and as the typed one, so
        // both calls must stay together.
        document->SetRoot(root);
        document->SetTypedRoot(root);
        return Fill(root, *element, [root](const std::u16string& name, const std::u16string& value) {
            // The comma expression stores the value and then yields true, which tells Fill that
            // the attribute has been taken.
            return name == u"version" ? (root->m_sVersion = value, true) : false;
        });
    }
    if (auto* root = dynamic_cast<CztioRoot*>(parent)) {
        if (tag == u"importer") {
            return Fill(root->AddImporter(), *element, kNoAttributes);
        }
        if (tag == u"exporter") {
            return Fill(root->AddExporter(), *element, kNoAttributes);
        }
    }
    if (auto* owner = dynamic_cast<CztioTranslatorOwner*>(parent); owner != nullptr && tag == u"translator") {
        CztioTranslator* t = owner->CreateTranslator();
        // `t` may be null here when memory ran out; Fill then returns null without calling the
        // lambda.
        return Fill(t, *element, [t](const std::u16string& name, const std::u16string& value) {
            if (name == u"vendor") {
                t->m_sVendor = value;
            } else if (name == u"version") {
                t->m_sVersion = value;
            } else if (name == u"ztml") {
                t->m_sZtmlVersion = value;
            } else if (name == u"command") {
                t->m_sCommand = value;
            } else {
                // False leaves the attribute to Fill, which keeps it on the element under its own
                // name.
                return false;
            }
            return true;
        });
    }
    if (auto* translator = dynamic_cast<CztioTranslator*>(parent);
        translator != nullptr && tag == u"target") {
        CztioTargetFormat* t = translator->CreateTarget();
        return Fill(t, *element, [t](const std::u16string& name, const std::u16string& value) {
            if (name == u"owner") {
                t->m_sOwner = value;
            } else if (name == u"title") {
                t->m_sTitle = value;
            } else if (name == u"version") {
                t->m_sVersion = value;
            } else {
                return false;
            }
            return true;
        });
    }
    if (auto* target = dynamic_cast<CztioTargetFormat*>(parent); target != nullptr && tag == u"extension") {
        CztioFileExtension* e = target->AddExtension();
        return Fill(e, *element, [e](const std::u16string& name, const std::u16string& value) {
            return name == u"string" ? (e->m_sString = value, true) : false;
        });
    }
    if (auto* exporter = dynamic_cast<CztioExporter*>(parent)) {
        if (tag == u"feature") {
            CztioFeature* f = exporter->AddFeature();
            // Both keywords are turned into codes here and count as taken even when unknown: the
            // item then becomes kZtioItemNone, the setting enabled, and the text read is not kept.
            return Fill(f, *element, [f](const std::u16string& name, const std::u16string& value) {
                if (name == u"item") {
                    f->m_nItem = ZtioItemCode(value);
                } else if (name == u"setting") {
                    f->m_nSetting = ZtioSettingCode(value);
                } else {
                    return false;
                }
                return true;
            });
        }
        if (tag == u"support") {
            CztioImageFormat* s = exporter->AddSupport();
            return Fill(s, *element, [s](const std::u16string& name, const std::u16string& value) {
                return name == u"format" ? (s->m_nFormat = ZtioFormatCode(value), true) : false;
            });
        }
    }
    // Reached by unknown tags and by known ones in another place, for example a ztio element that
    // has a parent.
    return CxmlParser::OnElement(element, parent);
}
