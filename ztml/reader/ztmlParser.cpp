#include "ztml/reader/ztmlParser.h"

#include "foundation/xmlElement.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/elements/ztmlValues.h"

#include <new>
#include <unordered_map>

namespace {

// The parent as the class that holds the new element, when its tag is the one given.
template <typename Parent>
Parent* Typed(CxmlElement* parent, const char16_t* tag) {
    return parent != nullptr && parent->GetTag() == tag ? dynamic_cast<Parent*>(parent) : nullptr;
}

using ParseMethod = CxmlElement* (CztmlParser::*)(CxmlElement*, CxmlElement*);

const std::unordered_map<std::u16string, ParseMethod>& Dispatch() {
    static const std::unordered_map<std::u16string, ParseMethod> table = {
        {u"ZTML", &CztmlParser::ParseProject},
        {u"RESP", &CztmlParser::ParseCameraResponse},
        {u"DISTO", &CztmlParser::ParseCameraDistortion},
        {u"XREF", &CztmlParser::ParseXref},
        {u"EXIF", &CztmlParser::ParseExif},
        {u"P", &CztmlParser::ParsePosition},
        {u"CINF", &CztmlParser::ParseCameraInfo},
        {u"SHOT", &CztmlParser::ParseShot},
        {u"IPLN", &CztmlParser::ParseImagePlane},
        {u"MPLN", &CztmlParser::ParseMaskPlane},
        {u"IFRM", &CztmlParser::ParseImageFrame},
        {u"M", &CztmlParser::ParseMarker},
        {u"TKP", &CztmlParser::ParseTrackingPattern},
        {u"TKA", &CztmlParser::ParseTrackingArea},
        {u"RECT", &CztmlParser::ParseRectangle},
        {u"CTR", &CztmlParser::ParseContourMask},
        {u"CFRM", &CztmlParser::ParseCameraFrame},
        {u"XF", &CztmlParser::ParseTransform},
        {u"T", &CztmlParser::ParseTranslation},
        {u"R", &CztmlParser::ParseRotation},
        {u"RP", &CztmlParser::ParseRotationPivot},
        {u"RPC", &CztmlParser::ParseRotationCompensation},
        {u"RA", &CztmlParser::ParseRotationAxis},
        {u"S", &CztmlParser::ParseScaling},
        {u"SP", &CztmlParser::ParseScalingPivot},
        {u"SPC", &CztmlParser::ParseScalingCompensation},
        {u"PREFS", &CztmlParser::ParsePreferences},
        {u"EXPORT", &CztmlParser::ParseExportPreferences},
        {u"VINT", &CztmlParser::ParseIntegerValue},
        {u"VBOOL", &CztmlParser::ParseBooleanValue},
        {u"VREAL", &CztmlParser::ParseRealValue},
        {u"VSTR", &CztmlParser::ParseStringValue},
        {u"VCLR", &CztmlParser::ParseColorValue},
        {u"VBLOB", &CztmlParser::ParseBinaryObject},
    };
    return table;
}

} // namespace

CxmlElement* CztmlParser::OnElement(CxmlElement* element, CxmlElement* parent) {
    if (parent == nullptr) {
        m_nIndexValuesLeft = kMaxDocumentIndexValues; // a top-level element starts a new document
    }
    const auto& dispatch = Dispatch();
    const auto found = dispatch.find(element->GetTag());
    if (found == dispatch.end()) {
        return CxmlParser::OnElement(element, parent);
    }
    return (this->*found->second)(element, parent);
}

bool CztmlParser::ReadIndexList(const std::u16string& text, std::vector<int>& list) {
    if (m_nIndexValuesLeft <= 0) {
        return false;
    }
    const std::size_t before = list.size();
    const bool complete = ParseIndexList(text, list);
    const long long added = static_cast<long long>(list.size() - before);
    if (added > m_nIndexValuesLeft) {
        list.resize(before + static_cast<std::size_t>(m_nIndexValuesLeft));
        m_nIndexValuesLeft = 0;
        return false;
    }
    m_nIndexValuesLeft -= added;
    return complete;
}

template <typename T>
T* CztmlParser::Place(T* created, CxmlElement* parent) {
    if (created != nullptr) {
        return created;
    }
    if (parent != nullptr) {
        T* element = new (std::nothrow) T;
        parent->AddChild(element);
        return element;
    }
    if (m_pDocument == nullptr || m_pDocument->GetRoot() != nullptr) {
        return nullptr;
    }
    T* element = new (std::nothrow) T;
    m_pDocument->SetRoot(element);
    return element;
}

CxmlElement* CztmlParser::Fill(CztmlElement* typed, const CxmlElement& source) {
    if (typed == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < source.GetAttributeCount(); ++i) {
        const CxmlAttribute* attribute = source.GetAttribute(i);
        if (!typed->ReadAttribute(attribute->GetName(), attribute->GetValue())) {
            typed->AddAttribute(attribute->GetName(), attribute->GetValue());
        }
    }
    return typed;
}

CxmlElement* CztmlParser::ParseProject(CxmlElement* element, CxmlElement* parent) {
    CztmlProject* project = nullptr;
    if (parent != nullptr) {
        // A nested project is never the document's project.
        project = new (std::nothrow) CztmlProject;
        parent->AddChild(project);
    } else if (auto* document = dynamic_cast<CztmlDocument*>(m_pDocument)) {
        project = document->CreateProject();
    } else {
        project = Place<CztmlProject>(nullptr, nullptr);
    }
    return Fill(project, *element);
}

CxmlElement* CztmlParser::ParseCameraResponse(CxmlElement* element, CxmlElement* parent) {
    CztmlCameraResponse* created = nullptr;
    if (auto* info = Typed<CztmlCameraInfo>(parent, u"CINF")) {
        created = info->AddCameraResponse();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseCameraDistortion(CxmlElement* element, CxmlElement* parent) {
    CztmlCameraDistortion* created = nullptr;
    if (auto* info = Typed<CztmlCameraInfo>(parent, u"CINF")) {
        created = info->AddCameraDistortion();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseXref(CxmlElement* element, CxmlElement* parent) {
    CztmlXref* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddXref();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseExif(CxmlElement* element, CxmlElement* parent) {
    CztmlExif* created = nullptr;
    if (auto* plane = Typed<CztmlImagePlane>(parent, u"IPLN")) {
        created = plane->AddExif();
    }
    return Fill(Place(created, parent), *element);
}

// Its typed parents ("L", "PREL", "CCSTR") have no class yet: a "P" is a plain child everywhere.
CxmlElement* CztmlParser::ParsePosition(CxmlElement* element, CxmlElement* parent) {
    return Fill(Place<CztmlPosition>(nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseCameraInfo(CxmlElement* element, CxmlElement* parent) {
    CztmlCameraInfo* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddCameraInfo();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseShot(CxmlElement* element, CxmlElement* parent) {
    CztmlShot* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddShot();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseImagePlane(CxmlElement* element, CxmlElement* parent) {
    CztmlImagePlane* created = nullptr;
    if (auto* shot = Typed<CztmlShot>(parent, u"SHOT")) {
        created = shot->AddImagePlane();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseMaskPlane(CxmlElement* element, CxmlElement* parent) {
    CztmlMaskPlane* created = nullptr;
    if (auto* shot = Typed<CztmlShot>(parent, u"SHOT")) {
        created = shot->AddMaskPlane();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseImageFrame(CxmlElement* element, CxmlElement* parent) {
    CztmlImageFrame* created = nullptr;
    if (auto* plane = Typed<CztmlImagePlane>(parent, u"IPLN")) {
        created = plane->AddImageFrame();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseMarker(CxmlElement* element, CxmlElement* parent) {
    CztmlMarker* created = nullptr;
    if (auto* frame = Typed<CztmlImageFrame>(parent, u"IFRM")) {
        created = frame->AddMarker();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseTrackingPattern(CxmlElement* element, CxmlElement* parent) {
    CztmlTrackingPattern* created = nullptr;
    if (auto* marker = Typed<CztmlMarker>(parent, u"M")) {
        created = marker->AddTrackingPattern();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseTrackingArea(CxmlElement* element, CxmlElement* parent) {
    CztmlTrackingArea* created = nullptr;
    if (auto* marker = Typed<CztmlMarker>(parent, u"M")) {
        created = marker->AddTrackingArea();
    }
    return Fill(Place(created, parent), *element);
}

// The render area "RDA" that also holds one has no class yet.
CxmlElement* CztmlParser::ParseRectangle(CxmlElement* element, CxmlElement* parent) {
    CztmlRectangle* created = nullptr;
    if (auto* pattern = Typed<CztmlTrackingPattern>(parent, u"TKP")) {
        created = pattern->AddRectangle();
    } else if (auto* area = Typed<CztmlTrackingArea>(parent, u"TKA")) {
        created = area->AddRectangle();
    }
    return Fill(Place(created, parent), *element);
}

// The hot spot "HS" that also holds one has no class yet.
CxmlElement* CztmlParser::ParseContourMask(CxmlElement* element, CxmlElement* parent) {
    CztmlContourMask* created = nullptr;
    if (auto* frame = Typed<CztmlImageFrame>(parent, u"IFRM")) {
        created = frame->AddContourMask();
    }
    return Fill(Place(created, parent), *element);
}

// Of its typed parents, "RDA", "MOSAIC" and "ANIM" have no class yet.
CxmlElement* CztmlParser::ParseCameraFrame(CxmlElement* element, CxmlElement* parent) {
    CztmlCameraFrame* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddCameraFrame();
    } else if (auto* shot = Typed<CztmlShot>(parent, u"SHOT")) {
        created = shot->AddCameraFrame();
    } else if (auto* preferences = Typed<CztmlPreferences>(parent, u"PREFS")) {
        created = preferences->AddCameraFrame();
    } else if (auto* exportPreferences = Typed<CztmlExportPreferences>(parent, u"EXPORT")) {
        created = exportPreferences->AddCameraFrame();
    }
    return Fill(Place(created, parent), *element);
}

// Its typed parents ("RULER", "SOBJ") have no class yet: an "XF" is a plain child everywhere.
CxmlElement* CztmlParser::ParseTransform(CxmlElement* element, CxmlElement* parent) {
    return Fill(Place<CztmlTransform>(nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseTranslation(CxmlElement* element, CxmlElement* parent) {
    CztmlTranslation* created = nullptr;
    if (auto* frame = Typed<CztmlCameraFrame>(parent, u"CFRM")) {
        created = frame->AddTranslation();
    } else if (auto* transform = Typed<CztmlTransform>(parent, u"XF")) {
        created = transform->AddTranslation();
    }
    return Fill(Place(created, parent), *element);
}

// The horizon "HZ" that also holds one has no class yet.
CxmlElement* CztmlParser::ParseRotation(CxmlElement* element, CxmlElement* parent) {
    CztmlRotation* created = nullptr;
    if (auto* frame = Typed<CztmlCameraFrame>(parent, u"CFRM")) {
        created = frame->AddRotation();
    } else if (auto* transform = Typed<CztmlTransform>(parent, u"XF")) {
        created = transform->AddRotation();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseRotationPivot(CxmlElement* element, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddRotationPivot() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseRotationCompensation(CxmlElement* element, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddRotationCompensation() : nullptr, parent),
                *element);
}

CxmlElement* CztmlParser::ParseRotationAxis(CxmlElement* element, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddRotationAxis() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseScaling(CxmlElement* element, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddScaling() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseScalingPivot(CxmlElement* element, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddScalingPivot() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseScalingCompensation(CxmlElement* element, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddScalingCompensation() : nullptr, parent),
                *element);
}

CxmlElement* CztmlParser::ParsePreferences(CxmlElement* element, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddPreferences() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseExportPreferences(CxmlElement* element, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddExportPreferences() : nullptr, parent), *element);
}

namespace {

// The "PREFS" or "EXPORT" that holds a value element.
CztmlValueContainer* ValueParent(CxmlElement* parent) {
    if (auto* preferences = Typed<CztmlValueContainer>(parent, u"PREFS")) {
        return preferences;
    }
    return Typed<CztmlValueContainer>(parent, u"EXPORT");
}

} // namespace

CxmlElement* CztmlParser::ParseIntegerValue(CxmlElement* element, CxmlElement* parent) {
    CztmlIntegerValue* created = nullptr;
    if (auto* exif = Typed<CztmlExif>(parent, u"EXIF")) {
        created = exif->AddIntegerValue();
    } else if (auto* values = ValueParent(parent)) {
        created = values->AddIntegerValue();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseBooleanValue(CxmlElement* element, CxmlElement* parent) {
    auto* values = ValueParent(parent);
    return Fill(Place(values != nullptr ? values->AddBooleanValue() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseRealValue(CxmlElement* element, CxmlElement* parent) {
    CztmlRealValue* created = nullptr;
    if (auto* exif = Typed<CztmlExif>(parent, u"EXIF")) {
        created = exif->AddRealValue();
    } else if (auto* values = ValueParent(parent)) {
        created = values->AddRealValue();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseStringValue(CxmlElement* element, CxmlElement* parent) {
    CztmlStringValue* created = nullptr;
    if (auto* exif = Typed<CztmlExif>(parent, u"EXIF")) {
        created = exif->AddStringValue();
    } else if (auto* values = ValueParent(parent)) {
        created = values->AddStringValue();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseColorValue(CxmlElement* element, CxmlElement* parent) {
    auto* values = ValueParent(parent);
    return Fill(Place(values != nullptr ? values->AddColorValue() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseBinaryObject(CxmlElement* element, CxmlElement* parent) {
    auto* values = ValueParent(parent);
    return Fill(Place(values != nullptr ? values->AddBinaryObject() : nullptr, parent), *element);
}
