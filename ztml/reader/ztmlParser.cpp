#include "ztml/reader/ztmlParser.h"

#include "foundation/xmlElement.h"
#include "ztml/elements/ztmlAnimation.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlPanorama.h"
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
        {u"FUNC", &CztmlParser::ParseFunc},
        {u"L", &CztmlParser::ParseLocator},
        {u"C", &CztmlParser::ParseColor},
        {u"CSYS", &CztmlParser::ParseCalibrationSystem},
        {u"RSYS", &CztmlParser::ParseReferenceSystem},
        {u"RDST", &CztmlParser::ParseReferenceDistance},
        {u"RAXIS", &CztmlParser::ParseReferenceAxis},
        {u"PREL", &CztmlParser::ParsePointRelation},
        {u"CCSTR", &CztmlParser::ParseCameraConstraint},
        {u"TRNG", &CztmlParser::ParseTimeRange},
        {u"URL", &CztmlParser::ParseURLAddress},
        {u"EQLZ", &CztmlParser::ParseEqualizationFunction},
        {u"EQPR", &CztmlParser::ParsePairEqualizationFunc},
        {u"LUT", &CztmlParser::ParseLookupTable},
        {u"HS", &CztmlParser::ParseHotSpot},
        {u"RDA", &CztmlParser::ParseRenderArea},
        {u"MOSAIC", &CztmlParser::ParseMosaic},
        {u"STITCH", &CztmlParser::ParseStitching},
        {u"HZ", &CztmlParser::ParseHorizon},
        {u"PAN", &CztmlParser::ParsePanorama},
        {u"RULER", &CztmlParser::ParseRuler},
        {u"SOBJ", &CztmlParser::ParseSceneObject},
        {u"LINE", &CztmlParser::ParseLine},
        {u"CMESH", &CztmlParser::ParseCompactMesh},
        {u"MESH", &CztmlParser::ParseMesh},
        {u"V", &CztmlParser::ParseVertex},
        {u"N", &CztmlParser::ParseNormal},
        {u"TC", &CztmlParser::ParseTextureCoordinate},
        {u"F", &CztmlParser::ParseFace},
        {u"SE", &CztmlParser::ParseSharpEdge},
        {u"MG", &CztmlParser::ParseMaterialGroup},
        {u"MTL", &CztmlParser::ParseMaterial},
        {u"MAP", &CztmlParser::ParseTextureMap},
        {u"ANIM", &CztmlParser::ParseAnimationPath},
        {u"MGRP", &CztmlParser::ParseMappingGroup},
        {u"FG", &CztmlParser::ParseFaceGroup},
    };
    return table;
}

} // namespace

CxmlElement* CztmlParser::OnElement(CxmlElement* element, CxmlElement* parent) {
    if (parent == nullptr) {
        // A top-level element starts a new document.
        m_nIndexValuesLeft = kMaxDocumentIndexValues;
        m_nOutOfRangeAtStart = ZtmlNumbersOutOfRange();
        m_sOutOfRange.clear();
    }
    if (!m_bLastKnown || element->GetTag() != m_sLastTag) {
        const auto& dispatch = Dispatch();
        const auto found = dispatch.find(element->GetTag());
        m_sLastTag = element->GetTag();
        m_pLastMethod = found != dispatch.end() ? found->second : nullptr;
        m_bLastKnown = true;
    }
    if (m_pLastMethod == nullptr) {
        return CxmlParser::OnElement(element, parent);
    }
    return (this->*m_pLastMethod)(element, parent);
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
        if (std::vector<int>* list = typed->IndexListOf(attribute->GetName())) {
            // Past the document's bound the values are left out; the attribute is still known.
            ReadIndexList(attribute->GetValue(), *list);
        } else {
            const std::uint64_t outOfRange = ZtmlNumbersOutOfRange();
            if (!typed->ReadAttribute(attribute->GetName(), attribute->GetValue())) {
                typed->AddAttribute(attribute->GetName(), attribute->GetValue());
            } else if (ZtmlNumbersOutOfRange() != outOfRange && m_sOutOfRange.empty()) {
                m_sOutOfRange = "element \"" + CztString(typed->GetTag()).ToUtf8() + "\" attribute \"" +
                                CztString(attribute->GetName()).ToUtf8() + "\"";
            }
        }
    }
    return typed;
}

std::string CztmlParser::NumberOutOfRange() const {
    if (!m_sOutOfRange.empty() || ZtmlNumbersOutOfRange() == m_nOutOfRangeAtStart) {
        return m_sOutOfRange;
    }
    // Attributes are all accounted for: the number was in the only text that holds doubles.
    return "the text of an element \"FUNC\"";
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

CxmlElement* CztmlParser::ParseFunc(CxmlElement* element, CxmlElement* parent) {
    CztmlFunc* created = nullptr;
    if (auto* response = Typed<CztmlCameraResponse>(parent, u"RESP")) {
        created = response->AddFunction();
    } else if (auto* distortion = Typed<CztmlCameraResponse>(parent, u"DISTO")) {
        created = distortion->AddFunction();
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

CxmlElement* CztmlParser::ParsePosition(CxmlElement* element, CxmlElement* parent) {
    CztmlPosition* created = nullptr;
    if (auto* locator = Typed<CztmlLocator>(parent, u"L")) {
        created = locator->AddPosition();
    } else if (auto* relation = Typed<CztmlPointRelation>(parent, u"PREL")) {
        created = relation->AddPosition();
    } else if (auto* constraint = Typed<CztmlCameraConstraint>(parent, u"CCSTR")) {
        created = constraint->AddPosition();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseCameraInfo(CxmlElement* element, CxmlElement* parent) {
    CztmlCameraInfo* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddCameraInfo();
    } else if (auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC")) {
        created = mosaic->AddCameraInfo();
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

CxmlElement* CztmlParser::ParseRectangle(CxmlElement* element, CxmlElement* parent) {
    CztmlRectangle* created = nullptr;
    if (auto* pattern = Typed<CztmlTrackingPattern>(parent, u"TKP")) {
        created = pattern->AddRectangle();
    } else if (auto* area = Typed<CztmlTrackingArea>(parent, u"TKA")) {
        created = area->AddRectangle();
    } else if (auto* renderArea = Typed<CztmlRenderArea>(parent, u"RDA")) {
        created = renderArea->AddRectangle();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseContourMask(CxmlElement* element, CxmlElement* parent) {
    CztmlContourMask* created = nullptr;
    if (auto* frame = Typed<CztmlImageFrame>(parent, u"IFRM")) {
        created = frame->AddContourMask();
    } else if (auto* hotSpot = Typed<CztmlHotSpot>(parent, u"HS")) {
        created = hotSpot->AddContourMask();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseCameraFrame(CxmlElement* element, CxmlElement* parent) {
    CztmlCameraFrame* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddCameraFrame();
    } else if (auto* shot = Typed<CztmlShot>(parent, u"SHOT")) {
        created = shot->AddCameraFrame();
    } else if (auto* renderArea = Typed<CztmlRenderArea>(parent, u"RDA")) {
        created = renderArea->AddCameraFrame();
    } else if (auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC")) {
        created = mosaic->AddCameraFrame();
    } else if (auto* preferences = Typed<CztmlPreferences>(parent, u"PREFS")) {
        created = preferences->AddCameraFrame();
    } else if (auto* exportPreferences = Typed<CztmlExportPreferences>(parent, u"EXPORT")) {
        created = exportPreferences->AddCameraFrame();
    } else if (auto* path = Typed<CztmlAnimationPath>(parent, u"ANIM")) {
        created = path->AddCameraFrame();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseTransform(CxmlElement* element, CxmlElement* parent) {
    CztmlTransform* created = nullptr;
    if (auto* ruler = Typed<CztmlRuler>(parent, u"RULER")) {
        created = ruler->AddTransform();
    } else if (auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ")) {
        created = object->AddTransform();
    }
    return Fill(Place(created, parent), *element);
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

CxmlElement* CztmlParser::ParseRotation(CxmlElement* element, CxmlElement* parent) {
    CztmlRotation* created = nullptr;
    if (auto* frame = Typed<CztmlCameraFrame>(parent, u"CFRM")) {
        created = frame->AddRotation();
    } else if (auto* horizon = Typed<CztmlHorizon>(parent, u"HZ")) {
        created = horizon->AddRotation();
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

CxmlElement* CztmlParser::ParseLocator(CxmlElement* element, CxmlElement* parent) {
    CztmlLocator* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddLocator();
    } else if (auto* system = Typed<CztmlCalibrationSystem>(parent, u"CSYS")) {
        created = system->AddLocator();
    } else if (auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ")) {
        created = object->AddLocator();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParsePointRelation(CxmlElement* element, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddPointRelation() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseCameraConstraint(CxmlElement* element, CxmlElement* parent) {
    CztmlCameraConstraint* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddCameraConstraint();
    } else if (auto* info = Typed<CztmlCameraInfo>(parent, u"CINF")) {
        created = info->AddCameraConstraint();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseReferenceSystem(CxmlElement* element, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddReferenceSystem() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseCalibrationSystem(CxmlElement* element, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddCalibrationSystem() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseReferenceAxis(CxmlElement* element, CxmlElement* parent) {
    CztmlReferenceAxis* created = nullptr;
    if (auto* calibration = Typed<CztmlCalibrationSystem>(parent, u"CSYS")) {
        created = calibration->AddReferenceAxis();
    } else if (auto* reference = Typed<CztmlReferenceSystem>(parent, u"RSYS")) {
        created = reference->AddReferenceAxis();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseReferenceDistance(CxmlElement* element, CxmlElement* parent) {
    CztmlReferenceDistance* created = nullptr;
    if (auto* calibration = Typed<CztmlCalibrationSystem>(parent, u"CSYS")) {
        created = calibration->AddReferenceDistance();
    } else if (auto* reference = Typed<CztmlReferenceSystem>(parent, u"RSYS")) {
        created = reference->AddReferenceDistance();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseLine(CxmlElement* element, CxmlElement* parent) {
    auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ");
    return Fill(Place(object != nullptr ? object->AddLine() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseRuler(CxmlElement* element, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddRuler() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseSceneObject(CxmlElement* element, CxmlElement* parent) {
    CztmlSceneObject* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddSceneObject();
    } else if (auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ")) {
        created = object->AddSceneObject();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseMesh(CxmlElement* element, CxmlElement* parent) {
    auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ");
    return Fill(Place(object != nullptr ? object->AddMesh() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseCompactMesh(CxmlElement* element, CxmlElement* parent) {
    auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ");
    return Fill(Place(object != nullptr ? object->AddCompactMesh() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseVertex(CxmlElement* element, CxmlElement* parent) {
    CztmlVertex* created = nullptr;
    if (auto* contour = Typed<CztmlContourMask>(parent, u"CTR")) {
        created = contour->AddVertex();
    } else if (auto* ruler = Typed<CztmlRuler>(parent, u"RULER")) {
        created = ruler->AddVertex();
    } else if (auto* line = Typed<CztmlLine>(parent, u"LINE")) {
        created = line->AddVertex();
    } else if (auto* mesh = Typed<CztmlMesh>(parent, u"MESH")) {
        created = mesh->AddVertex();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseNormal(CxmlElement* element, CxmlElement* parent) {
    auto* mesh = Typed<CztmlMesh>(parent, u"MESH");
    return Fill(Place(mesh != nullptr ? mesh->AddNormal() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseTextureCoordinate(CxmlElement* element, CxmlElement* parent) {
    auto* mesh = Typed<CztmlMesh>(parent, u"MESH");
    return Fill(Place(mesh != nullptr ? mesh->AddTextureCoordinate() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseFace(CxmlElement* element, CxmlElement* parent) {
    auto* mesh = Typed<CztmlMesh>(parent, u"MESH");
    return Fill(Place(mesh != nullptr ? mesh->AddFace() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseSharpEdge(CxmlElement* element, CxmlElement* parent) {
    auto* mesh = Typed<CztmlMesh>(parent, u"MESH");
    return Fill(Place(mesh != nullptr ? mesh->AddSharpEdge() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseMaterialGroup(CxmlElement* element, CxmlElement* parent) {
    auto* mesh = Typed<CztmlMesh>(parent, u"MESH");
    return Fill(Place(mesh != nullptr ? mesh->AddMaterialGroup() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseColor(CxmlElement* element, CxmlElement* parent) {
    CztmlColor* created = nullptr;
    if (auto* locator = Typed<CztmlLocator>(parent, u"L")) {
        created = locator->AddColor();
    } else if (auto* material = Typed<CztmlMaterial>(parent, u"MTL")) {
        created = material->AddColor();
    }
    return Fill(Place(created, parent), *element);
}

CxmlElement* CztmlParser::ParseMaterial(CxmlElement* element, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddMaterial() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseTextureMap(CxmlElement* element, CxmlElement* parent) {
    auto* material = Typed<CztmlMaterial>(parent, u"MTL");
    return Fill(Place(material != nullptr ? material->AddTextureMap() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseMappingGroup(CxmlElement* element, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddMappingGroup() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseFaceGroup(CxmlElement* element, CxmlElement* parent) {
    auto* group = Typed<CztmlMappingGroup>(parent, u"MGRP");
    return Fill(Place(group != nullptr ? group->AddFaceGroup() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseMosaic(CxmlElement* element, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddMosaic() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseStitching(CxmlElement* element, CxmlElement* parent) {
    auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC");
    return Fill(Place(mosaic != nullptr ? mosaic->AddStitching() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParsePanorama(CxmlElement* element, CxmlElement* parent) {
    auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC");
    return Fill(Place(mosaic != nullptr ? mosaic->AddPanorama() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseRenderArea(CxmlElement* element, CxmlElement* parent) {
    auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC");
    return Fill(Place(mosaic != nullptr ? mosaic->AddRenderArea() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseHorizon(CxmlElement* element, CxmlElement* parent) {
    auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC");
    return Fill(Place(mosaic != nullptr ? mosaic->AddHorizon() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseHotSpot(CxmlElement* element, CxmlElement* parent) {
    auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC");
    return Fill(Place(mosaic != nullptr ? mosaic->AddHotSpot() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseURLAddress(CxmlElement* element, CxmlElement* parent) {
    auto* hotSpot = Typed<CztmlHotSpot>(parent, u"HS");
    return Fill(Place(hotSpot != nullptr ? hotSpot->AddURLAddress() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseEqualizationFunction(CxmlElement* element, CxmlElement* parent) {
    auto* plane = Typed<CztmlImagePlane>(parent, u"IPLN");
    return Fill(Place(plane != nullptr ? plane->AddEqualizationFunction() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParsePairEqualizationFunc(CxmlElement* element, CxmlElement* parent) {
    auto* function = Typed<CztmlEqualizationFunction>(parent, u"EQLZ");
    return Fill(Place(function != nullptr ? function->AddPairEqualization() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseLookupTable(CxmlElement* element, CxmlElement* parent) {
    auto* pair = Typed<CztmlPairEqualizationFunc>(parent, u"EQPR");
    return Fill(Place(pair != nullptr ? pair->AddLookupTable() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseAnimationPath(CxmlElement* element, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddAnimationPath() : nullptr, parent), *element);
}

CxmlElement* CztmlParser::ParseTimeRange(CxmlElement* element, CxmlElement* parent) {
    CztmlTimeRange* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddTimeRange();
    } else if (auto* constraint = Typed<CztmlCameraConstraint>(parent, u"CCSTR")) {
        created = constraint->AddTimeRange();
    } else if (auto* shot = Typed<CztmlShot>(parent, u"SHOT")) {
        created = shot->AddTimeRange();
    }
    return Fill(Place(created, parent), *element);
}
