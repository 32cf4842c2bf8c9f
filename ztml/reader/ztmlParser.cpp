/*
 * Turns the start tags of a document into typed elements and hangs each one in the tree. Lookup
 * finds the Parse method for a tag, that method asks a typed parent to create the child, Place
 * supplies an element when no such parent fits, and Fill reads the attributes into it. Tags
 * without a method go to the base parser. Two things are tracked per document across these calls:
 * how many index values may still be read, and the first attribute with a number out of range.
 * Both start afresh when an element without a parent is looked up.
 */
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
    // The tag test is needed because one class can serve two tags, as in ParseFunc and
    // ValueParent; the cast then rejects an element that has the tag but was not built as the
    // typed class. A null parent gives null, so top-level elements fall through to Place.
    return parent != nullptr && parent->GetTag() == tag ? dynamic_cast<Parent*>(parent) : nullptr;
}

using ParseMethod = CxmlElement* (CztmlParser::*)(CztmlAttributes, CxmlElement*);

// Built once, on the first call, and shared by all parsers. Tags are matched whole and with their
// case. A new element type needs an entry here, or its tag goes to the base parser.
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

// Must run for each element before its Parse method, because it also resets the per-document
// state. A null result means that the tag has no method.
CztmlParser::ParseMethod CztmlParser::Lookup(std::u16string_view tag, const CxmlElement* parent) {
    if (parent == nullptr) {
        // A top-level element starts a new document.
        m_nIndexValuesLeft = m_nIndexValueBudget;
        // The count keeps running from one document to the next, so its present value is the base
        // that NumberOutOfRange compares with.
        m_nOutOfRangeAtStart = ZtmlNumbersOutOfRange();
        m_sOutOfRange.clear();
    }
    // A run of the same tag, such as the vertices of a mesh, reuses the previous answer without a
    // search. m_bLastKnown guards the time before any answer has been stored.
    if (!m_bLastKnown || tag != m_sLastTag) {
        const auto& dispatch = Dispatch();
        // Also serves as the search key, since the table is keyed by std::u16string; the string's
        // buffer is reused from tag to tag.
        m_sLastTag.assign(tag);
        const auto found = dispatch.find(m_sLastTag);
        // An unknown tag is remembered too, as null, so a run of them costs one search.
        m_pLastMethod = found != dispatch.end() ? found->second : nullptr;
        m_bLastKnown = true;
    }
    return m_pLastMethod;
}

CxmlElement* CztmlParser::OnStartTag(std::u16string_view tag, CztmlAttributes attributes,
                                     CxmlElement* parent) {
    const ParseMethod method = Lookup(tag, parent);
    if (method == nullptr) {
        // A known element below an unknown one still reaches its own Parse method, and Place then
        // adds it as a plain child.
        return CxmlParser::OnStartTag(tag, attributes, parent);
    }
    // The typed elements of the document being read live and go with it.
    CxmlElementPool* pool = nullptr;
    if (m_pDocument != nullptr) {
        try {
            pool = &m_pDocument->ElementPool();
        } catch (const std::bad_alloc&) {
            pool = nullptr; // from the heap then
        }
    }
    // A named object, so that it lasts until the Parse method has returned and covers the elements
    // made in that call; a temporary would end before the next line.
    const CxmlElementPoolScope scope(pool);
    return (this->*method)(attributes, parent);
}

// Does the same for an element that already exists in generic form: a typed one is made from its
// tag and attributes and returned. Children and text of the given element are not copied here.
CxmlElement* CztmlParser::OnElement(CxmlElement* element, CxmlElement* parent) {
    const ParseMethod method = Lookup(element->GetTag(), parent);
    if (method == nullptr) {
        return CxmlParser::OnElement(element, parent);
    }
    // The buffer is a member so that its memory can be reused; without the clearing, attributes of
    // the previous element would be read into this one.
    m_elementAttributes.clear();
    for (int i = 0; i < element->GetAttributeCount(); ++i) {
        const CxmlAttribute* attribute = element->GetAttribute(i);
        m_elementAttributes.push_back({attribute->GetName(), attribute->GetValue()});
    }
    return (this->*method)(m_elementAttributes, parent);
}

// Appends the values of one attribute to those already in the list, within what is left of the
// document's allowance. Once that is used up, each further list is refused before its text is
// looked at.
bool CztmlParser::ReadIndexList(std::u16string_view text, std::vector<int>& list) {
    if (m_nIndexValuesLeft <= 0) {
        return false;
    }
    const std::size_t before = list.size();
    // One value more than allowed is asked for, so that a list that is too long shows itself. With
    // 10 left, a list of 10 is taken whole and leaves 0; a list of 12 yields 11, is cut to 10 and
    // returns false.
    const bool complete = ParseIndexList(text, list, m_nIndexValuesLeft + 1);
    const long long added = static_cast<long long>(list.size() - before);
    if (added > m_nIndexValuesLeft) {
        // Cuts the surplus of this call; values that were in the list before it stay.
        list.resize(before + static_cast<std::size_t>(m_nIndexValuesLeft));
        m_nIndexValuesLeft = 0;
        return false;
    }
    m_nIndexValuesLeft -= added;
    return complete;
}

// Settles where an element goes. One already made by a typed parent is returned as it is;
// otherwise a new T becomes a plain child of the parent, and without a parent it becomes the
// document's root.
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
    // A document has one root, so a second top-level element gets null, as does one read with no
    // document set.
    if (m_pDocument == nullptr || m_pDocument->GetRoot() != nullptr) {
        return nullptr;
    }
    T* element = new (std::nothrow) T;
    m_pDocument->SetRoot(element);
    return element;
}

// Each attribute ends in one of three places: an index list, a member set by ReadAttribute, or the
// element's generic attributes when the typed class does not know the name.
CxmlElement* CztmlParser::Fill(CztmlElement* typed, CztmlAttributes attributes) {
    // Place gives null when the element has nowhere to go or could not be allocated.
    if (typed == nullptr) {
        return nullptr;
    }
    for (const CxmlAttributeView& attribute : attributes) {
        // Index lists are asked for first, so that their values are charged to the document's
        // allowance.
        if (std::vector<int>* list = typed->IndexListOf(attribute.name)) {
            // Past the document's bound the values are left out; the attribute is still known.
            ReadIndexList(attribute.value, *list);
        } else {
            // Taken before the read; a different count afterwards shows that this attribute held a
            // number out of range.
            const std::uint64_t outOfRange = ZtmlNumbersOutOfRange();
            if (!typed->ReadAttribute(attribute.name, attribute.value)) {
                typed->AddAttribute(attribute.name, attribute.value);
            } else if (ZtmlNumbersOutOfRange() != outOfRange && m_sOutOfRange.empty()) {
                // Only the first such attribute is recorded, in a form like: element "VREAL"
                // attribute "v".
                m_sOutOfRange = "element \"" + CztString(typed->GetTag()).ToUtf8() + "\" attribute \"" +
                                CztString(std::u16string(attribute.name)).ToUtf8() + "\"";
            }
        }
    }
    return typed;
}

// Describes the first number out of range in the current document, or gives an empty string when
// the count has not moved since the document's first element.
std::string CztmlParser::NumberOutOfRange() const {
    if (!m_sOutOfRange.empty() || ZtmlNumbersOutOfRange() == m_nOutOfRangeAtStart) {
        return m_sOutOfRange;
    }
    // Attributes are all accounted for: the number was in the only text that holds doubles.
    return "the text of an element \"FUNC\"";
}

// A top-level project is created by the document itself when that is a CztmlDocument. All three
// ways end in Fill, so the attributes are read alike.
CxmlElement* CztmlParser::ParseProject(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlProject* project = nullptr;
    if (parent != nullptr) {
        // A nested project is never the document's project.
        project = new (std::nothrow) CztmlProject;
        parent->AddChild(project);
    } else if (auto* document = dynamic_cast<CztmlDocument*>(m_pDocument)) {
        project = document->CreateProject();
    } else {
        // Any other document, or none, is left to Place, which makes the project the root if there
        // is none yet.
        project = Place<CztmlProject>(nullptr, nullptr);
    }
    return Fill(project, attributes);
}

// Shows the pattern of the methods below: a fitting typed parent creates the child through its own
// Add method. Under any other parent created stays null, and Place adds a typed element as a plain
// child, so an element in an unexpected position is still kept in the tree.
CxmlElement* CztmlParser::ParseCameraResponse(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlCameraResponse* created = nullptr;
    if (auto* info = Typed<CztmlCameraInfo>(parent, u"CINF")) {
        created = info->AddCameraResponse();
    }
    return Fill(Place(created, parent), attributes);
}

// Shares its parent with the camera response, but has its own class and Add method.
CxmlElement* CztmlParser::ParseCameraDistortion(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlCameraDistortion* created = nullptr;
    if (auto* info = Typed<CztmlCameraInfo>(parent, u"CINF")) {
        created = info->AddCameraDistortion();
    }
    return Fill(Place(created, parent), attributes);
}

// A reference under another parent than the project stays in the tree, but the project is not told
// of it through AddXref.
CxmlElement* CztmlParser::ParseXref(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlXref* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddXref();
    }
    return Fill(Place(created, parent), attributes);
}

// Both parents are asked for as CztmlCameraResponse, so the "DISTO" branch depends on its element
// being of a class derived from that one; the tag tells the two apart.
CxmlElement* CztmlParser::ParseFunc(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlFunc* created = nullptr;
    if (auto* response = Typed<CztmlCameraResponse>(parent, u"RESP")) {
        created = response->AddFunction();
    } else if (auto* distortion = Typed<CztmlCameraResponse>(parent, u"DISTO")) {
        created = distortion->AddFunction();
    }
    return Fill(Place(created, parent), attributes);
}

// The element made here is later the parent that integer, real and string values look for.
CxmlElement* CztmlParser::ParseExif(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlExif* created = nullptr;
    if (auto* plane = Typed<CztmlImagePlane>(parent, u"IPLN")) {
        created = plane->AddExif();
    }
    return Fill(Place(created, parent), attributes);
}

// The tags exclude each other, so at most one branch applies and their order does not matter; the
// same holds for the other chains of this kind.
CxmlElement* CztmlParser::ParsePosition(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlPosition* created = nullptr;
    if (auto* locator = Typed<CztmlLocator>(parent, u"L")) {
        created = locator->AddPosition();
    } else if (auto* relation = Typed<CztmlPointRelation>(parent, u"PREL")) {
        created = relation->AddPosition();
    } else if (auto* constraint = Typed<CztmlCameraConstraint>(parent, u"CCSTR")) {
        created = constraint->AddPosition();
    }
    return Fill(Place(created, parent), attributes);
}

// Camera data can belong to the project or to a single mosaic, and the immediate parent alone
// decides which.
CxmlElement* CztmlParser::ParseCameraInfo(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlCameraInfo* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddCameraInfo();
    } else if (auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC")) {
        created = mosaic->AddCameraInfo();
    }
    return Fill(Place(created, parent), attributes);
}

// The shot returned here is the parent that the methods for image planes, mask planes, camera
// frames and time ranges look for.
CxmlElement* CztmlParser::ParseShot(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlShot* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddShot();
    }
    return Fill(Place(created, parent), attributes);
}

// Image frames, "EXIF" and equalization functions attach to the plane made here, each through its
// own method.
CxmlElement* CztmlParser::ParseImagePlane(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlImagePlane* created = nullptr;
    if (auto* shot = Typed<CztmlShot>(parent, u"SHOT")) {
        created = shot->AddImagePlane();
    }
    return Fill(Place(created, parent), attributes);
}

// No method here looks for "MPLN" as a parent, so elements inside one are added as plain children
// by Place.
CxmlElement* CztmlParser::ParseMaskPlane(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlMaskPlane* created = nullptr;
    if (auto* shot = Typed<CztmlShot>(parent, u"SHOT")) {
        created = shot->AddMaskPlane();
    }
    return Fill(Place(created, parent), attributes);
}

// Needs an "IPLN" directly above it; an "IFRM" inside an "MPLN" becomes a plain child.
CxmlElement* CztmlParser::ParseImageFrame(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlImageFrame* created = nullptr;
    if (auto* plane = Typed<CztmlImagePlane>(parent, u"IPLN")) {
        created = plane->AddImageFrame();
    }
    return Fill(Place(created, parent), attributes);
}

// Image frames take markers here and contour masks in ParseContourMask.
CxmlElement* CztmlParser::ParseMarker(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlMarker* created = nullptr;
    if (auto* frame = Typed<CztmlImageFrame>(parent, u"IFRM")) {
        created = frame->AddMarker();
    }
    return Fill(Place(created, parent), attributes);
}

// Patterns and areas are built as separate classes, and ParseRectangle relies on that to find the
// right owner.
CxmlElement* CztmlParser::ParseTrackingPattern(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlTrackingPattern* created = nullptr;
    if (auto* marker = Typed<CztmlMarker>(parent, u"M")) {
        created = marker->AddTrackingPattern();
    }
    return Fill(Place(created, parent), attributes);
}

// Accepts the same parent as ParseTrackingPattern, so the tag alone decides which of the two a
// marker gets.
CxmlElement* CztmlParser::ParseTrackingArea(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlTrackingArea* created = nullptr;
    if (auto* marker = Typed<CztmlMarker>(parent, u"M")) {
        created = marker->AddTrackingArea();
    }
    return Fill(Place(created, parent), attributes);
}

// The three possible parents are different classes, so each needs its own cast and Add call.
CxmlElement* CztmlParser::ParseRectangle(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlRectangle* created = nullptr;
    if (auto* pattern = Typed<CztmlTrackingPattern>(parent, u"TKP")) {
        created = pattern->AddRectangle();
    } else if (auto* area = Typed<CztmlTrackingArea>(parent, u"TKA")) {
        created = area->AddRectangle();
    } else if (auto* renderArea = Typed<CztmlRenderArea>(parent, u"RDA")) {
        created = renderArea->AddRectangle();
    }
    return Fill(Place(created, parent), attributes);
}

// One contour class serves both image frames and hot spots; its vertices arrive later through
// ParseVertex.
CxmlElement* CztmlParser::ParseContourMask(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlContourMask* created = nullptr;
    if (auto* frame = Typed<CztmlImageFrame>(parent, u"IFRM")) {
        created = frame->AddContourMask();
    } else if (auto* hotSpot = Typed<CztmlHotSpot>(parent, u"HS")) {
        created = hotSpot->AddContourMask();
    }
    return Fill(Place(created, parent), attributes);
}

// Camera frames have more possible parents than any other element here. "PREFS" and "EXPORT" are
// tested by their own classes, though both inherit AddCameraFrame from CztmlValueContainer.
CxmlElement* CztmlParser::ParseCameraFrame(CztmlAttributes attributes, CxmlElement* parent) {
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
    return Fill(Place(created, parent), attributes);
}

// The component elements that follow as children fill the transform; a component that is absent
// leaves its pointer null there.
CxmlElement* CztmlParser::ParseTransform(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlTransform* created = nullptr;
    if (auto* ruler = Typed<CztmlRuler>(parent, u"RULER")) {
        created = ruler->AddTransform();
    } else if (auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ")) {
        created = object->AddTransform();
    }
    return Fill(Place(created, parent), attributes);
}

// A camera frame takes its translation directly, with no transform element in between.
CxmlElement* CztmlParser::ParseTranslation(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlTranslation* created = nullptr;
    if (auto* frame = Typed<CztmlCameraFrame>(parent, u"CFRM")) {
        created = frame->AddTranslation();
    } else if (auto* transform = Typed<CztmlTransform>(parent, u"XF")) {
        created = transform->AddTranslation();
    }
    return Fill(Place(created, parent), attributes);
}

// Unlike a translation, a rotation may also stand in a horizon.
CxmlElement* CztmlParser::ParseRotation(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlRotation* created = nullptr;
    if (auto* frame = Typed<CztmlCameraFrame>(parent, u"CFRM")) {
        created = frame->AddRotation();
    } else if (auto* horizon = Typed<CztmlHorizon>(parent, u"HZ")) {
        created = horizon->AddRotation();
    } else if (auto* transform = Typed<CztmlTransform>(parent, u"XF")) {
        created = transform->AddRotation();
    }
    return Fill(Place(created, parent), attributes);
}

// When Typed gives null, the conditional passes null to Place instead of calling through a null
// pointer; the other methods with a single possible parent do the same.
CxmlElement* CztmlParser::ParseRotationPivot(CztmlAttributes attributes, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddRotationPivot() : nullptr, parent), attributes);
}

// The new element starts with x, y and z at 0.0, and attributes that the writer left out keep that
// value.
CxmlElement* CztmlParser::ParseRotationCompensation(CztmlAttributes attributes, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddRotationCompensation() : nullptr, parent),
                attributes);
}

// The tag differs from "R", so the axis angles never land in the transform's rotation.
CxmlElement* CztmlParser::ParseRotationAxis(CztmlAttributes attributes, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddRotationAxis() : nullptr, parent), attributes);
}

// Scaling starts at 1.0 rather than 0.0, so an "S" that gives only an x of 2 holds 2, 1, 1.
CxmlElement* CztmlParser::ParseScaling(CztmlAttributes attributes, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddScaling() : nullptr, parent), attributes);
}

// The transform keeps this pivot apart from the one that "RP" sets.
CxmlElement* CztmlParser::ParseScalingPivot(CztmlAttributes attributes, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddScalingPivot() : nullptr, parent), attributes);
}

// Tags are compared whole, so "SPC" cannot be taken for "SP" or "S".
CxmlElement* CztmlParser::ParseScalingCompensation(CztmlAttributes attributes, CxmlElement* parent) {
    auto* transform = Typed<CztmlTransform>(parent, u"XF");
    return Fill(Place(transform != nullptr ? transform->AddScalingCompensation() : nullptr, parent),
                attributes);
}

// Value elements inside find this parent through ValueParent.
CxmlElement* CztmlParser::ParsePreferences(CztmlAttributes attributes, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddPreferences() : nullptr, parent), attributes);
}

// Unlike "PREFS", this element has attributes of its own, which Fill hands to
// CztmlExportPreferences::ReadAttribute.
CxmlElement* CztmlParser::ParseExportPreferences(CztmlAttributes attributes, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddExportPreferences() : nullptr, parent), attributes);
}

namespace {

// The "PREFS" or "EXPORT" that holds a value element.
CztmlValueContainer* ValueParent(CxmlElement* parent) {
    // Both casts are to the shared base class, so callers need a single Add call for either
    // parent; any other parent gives null.
    if (auto* preferences = Typed<CztmlValueContainer>(parent, u"PREFS")) {
        return preferences;
    }
    return Typed<CztmlValueContainer>(parent, u"EXPORT");
}

} // namespace

// "EXIF" is tested separately because ValueParent accepts only "PREFS" and "EXPORT".
CxmlElement* CztmlParser::ParseIntegerValue(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlIntegerValue* created = nullptr;
    if (auto* exif = Typed<CztmlExif>(parent, u"EXIF")) {
        created = exif->AddIntegerValue();
    } else if (auto* values = ValueParent(parent)) {
        created = values->AddIntegerValue();
    }
    return Fill(Place(created, parent), attributes);
}

// Booleans, like colours and binary objects, are not looked for under "EXIF"; one found there is
// added as a plain child.
CxmlElement* CztmlParser::ParseBooleanValue(CztmlAttributes attributes, CxmlElement* parent) {
    auto* values = ValueParent(parent);
    return Fill(Place(values != nullptr ? values->AddBooleanValue() : nullptr, parent), attributes);
}

// Accepts the same parents as an integer value. Without a "v" attribute the value stays 0.0.
CxmlElement* CztmlParser::ParseRealValue(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlRealValue* created = nullptr;
    if (auto* exif = Typed<CztmlExif>(parent, u"EXIF")) {
        created = exif->AddRealValue();
    } else if (auto* values = ValueParent(parent)) {
        created = values->AddRealValue();
    }
    return Fill(Place(created, parent), attributes);
}

// Name and string are both attributes of "VSTR", so Fill completes the value without waiting for
// text.
CxmlElement* CztmlParser::ParseStringValue(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlStringValue* created = nullptr;
    if (auto* exif = Typed<CztmlExif>(parent, u"EXIF")) {
        created = exif->AddStringValue();
    } else if (auto* values = ValueParent(parent)) {
        created = values->AddStringValue();
    }
    return Fill(Place(created, parent), attributes);
}

// Built as a different class from the colour of a locator or material, which ParseColor handles.
CxmlElement* CztmlParser::ParseColorValue(CztmlAttributes attributes, CxmlElement* parent) {
    auto* values = ValueParent(parent);
    return Fill(Place(values != nullptr ? values->AddColorValue() : nullptr, parent), attributes);
}

// Fill sets the name and the declared size; the bytes arrive later as text through AddText.
CxmlElement* CztmlParser::ParseBinaryObject(CztmlAttributes attributes, CxmlElement* parent) {
    auto* values = ValueParent(parent);
    return Fill(Place(values != nullptr ? values->AddBinaryObject() : nullptr, parent), attributes);
}

// The locator is then the parent that ParsePosition and ParseColor look for.
CxmlElement* CztmlParser::ParseLocator(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlLocator* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddLocator();
    } else if (auto* system = Typed<CztmlCalibrationSystem>(parent, u"CSYS")) {
        created = system->AddLocator();
    } else if (auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ")) {
        created = object->AddLocator();
    }
    return Fill(Place(created, parent), attributes);
}

// The position of the relation comes afterwards through ParsePosition, which knows "PREL".
CxmlElement* CztmlParser::ParsePointRelation(CztmlAttributes attributes, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddPointRelation() : nullptr, parent), attributes);
}

// A constraint below "CINF" is attached to that camera, one below "ZTML" to the project.
CxmlElement* CztmlParser::ParseCameraConstraint(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlCameraConstraint* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddCameraConstraint();
    } else if (auto* info = Typed<CztmlCameraInfo>(parent, u"CINF")) {
        created = info->AddCameraConstraint();
    }
    return Fill(Place(created, parent), attributes);
}

// Axes and distances inside are attached by ParseReferenceAxis and ParseReferenceDistance, which
// accept both kinds of system.
CxmlElement* CztmlParser::ParseReferenceSystem(CztmlAttributes attributes, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddReferenceSystem() : nullptr, parent), attributes);
}

// Takes axes and distances as a reference system does, and locators as well.
CxmlElement* CztmlParser::ParseCalibrationSystem(CztmlAttributes attributes, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddCalibrationSystem() : nullptr, parent), attributes);
}

// The two systems are different classes, so the axis goes to the one that directly encloses it.
CxmlElement* CztmlParser::ParseReferenceAxis(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlReferenceAxis* created = nullptr;
    if (auto* calibration = Typed<CztmlCalibrationSystem>(parent, u"CSYS")) {
        created = calibration->AddReferenceAxis();
    } else if (auto* reference = Typed<CztmlReferenceSystem>(parent, u"RSYS")) {
        created = reference->AddReferenceAxis();
    }
    return Fill(Place(created, parent), attributes);
}

// Accepts the same two parents as ParseReferenceAxis.
CxmlElement* CztmlParser::ParseReferenceDistance(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlReferenceDistance* created = nullptr;
    if (auto* calibration = Typed<CztmlCalibrationSystem>(parent, u"CSYS")) {
        created = calibration->AddReferenceDistance();
    } else if (auto* reference = Typed<CztmlReferenceSystem>(parent, u"RSYS")) {
        created = reference->AddReferenceDistance();
    }
    return Fill(Place(created, parent), attributes);
}

// The line's points are attached later, when ParseVertex sees "LINE" as the parent.
CxmlElement* CztmlParser::ParseLine(CztmlAttributes attributes, CxmlElement* parent) {
    auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ");
    return Fill(Place(object != nullptr ? object->AddLine() : nullptr, parent), attributes);
}

// A ruler takes vertices directly, where a scene object holds them through a line or a mesh.
CxmlElement* CztmlParser::ParseRuler(CztmlAttributes attributes, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddRuler() : nullptr, parent), attributes);
}

// Scene objects nest: below another "SOBJ" the new one is added to that object, not to the
// project.
CxmlElement* CztmlParser::ParseSceneObject(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlSceneObject* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddSceneObject();
    } else if (auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ")) {
        created = object->AddSceneObject();
    }
    return Fill(Place(created, parent), attributes);
}

// The mesh is the required parent for normals, texture coordinates, faces, sharp edges and
// material groups, and one of several for vertices.
CxmlElement* CztmlParser::ParseMesh(CztmlAttributes attributes, CxmlElement* parent) {
    auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ");
    return Fill(Place(object != nullptr ? object->AddMesh() : nullptr, parent), attributes);
}

// "CMESH" does not pass for "MESH" in the methods below, so vertex or face elements inside one
// become plain children.
CxmlElement* CztmlParser::ParseCompactMesh(CztmlAttributes attributes, CxmlElement* parent) {
    auto* object = Typed<CztmlSceneObject>(parent, u"SOBJ");
    return Fill(Place(object != nullptr ? object->AddCompactMesh() : nullptr, parent), attributes);
}

// Typed looks at the immediate parent and no further, so a vertex goes to the contour, ruler, line
// or mesh that directly encloses it.
CxmlElement* CztmlParser::ParseVertex(CztmlAttributes attributes, CxmlElement* parent) {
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
    return Fill(Place(created, parent), attributes);
}

// Normals hang directly under the mesh, beside the vertices and not inside them.
CxmlElement* CztmlParser::ParseNormal(CztmlAttributes attributes, CxmlElement* parent) {
    auto* mesh = Typed<CztmlMesh>(parent, u"MESH");
    return Fill(Place(mesh != nullptr ? mesh->AddNormal() : nullptr, parent), attributes);
}

CxmlElement* CztmlParser::ParseTextureCoordinate(CztmlAttributes attributes, CxmlElement* parent) {
    auto* mesh = Typed<CztmlMesh>(parent, u"MESH");
    return Fill(Place(mesh != nullptr ? mesh->AddTextureCoordinate() : nullptr, parent), attributes);
}

// If the face class offers an index list for an attribute, Fill charges its values to the
// document's allowance.
CxmlElement* CztmlParser::ParseFace(CztmlAttributes attributes, CxmlElement* parent) {
    auto* mesh = Typed<CztmlMesh>(parent, u"MESH");
    return Fill(Place(mesh != nullptr ? mesh->AddFace() : nullptr, parent), attributes);
}

CxmlElement* CztmlParser::ParseSharpEdge(CztmlAttributes attributes, CxmlElement* parent) {
    auto* mesh = Typed<CztmlMesh>(parent, u"MESH");
    return Fill(Place(mesh != nullptr ? mesh->AddSharpEdge() : nullptr, parent), attributes);
}

// Belongs to a mesh, while the materials themselves are created under the project by
// ParseMaterial.
CxmlElement* CztmlParser::ParseMaterialGroup(CztmlAttributes attributes, CxmlElement* parent) {
    auto* mesh = Typed<CztmlMesh>(parent, u"MESH");
    return Fill(Place(mesh != nullptr ? mesh->AddMaterialGroup() : nullptr, parent), attributes);
}

// One colour class serves both locators and materials.
CxmlElement* CztmlParser::ParseColor(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlColor* created = nullptr;
    if (auto* locator = Typed<CztmlLocator>(parent, u"L")) {
        created = locator->AddColor();
    } else if (auto* material = Typed<CztmlMaterial>(parent, u"MTL")) {
        created = material->AddColor();
    }
    return Fill(Place(created, parent), attributes);
}

CxmlElement* CztmlParser::ParseMaterial(CztmlAttributes attributes, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddMaterial() : nullptr, parent), attributes);
}

// Needs an "MTL" directly above it; a map placed in the project itself becomes a plain child
// there.
CxmlElement* CztmlParser::ParseTextureMap(CztmlAttributes attributes, CxmlElement* parent) {
    auto* material = Typed<CztmlMaterial>(parent, u"MTL");
    return Fill(Place(material != nullptr ? material->AddTextureMap() : nullptr, parent), attributes);
}

CxmlElement* CztmlParser::ParseMappingGroup(CztmlAttributes attributes, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddMappingGroup() : nullptr, parent), attributes);
}

// Looks for "MGRP", the mapping group of the project, and not for the "MG" groups of a mesh.
CxmlElement* CztmlParser::ParseFaceGroup(CztmlAttributes attributes, CxmlElement* parent) {
    auto* group = Typed<CztmlMappingGroup>(parent, u"MGRP");
    return Fill(Place(group != nullptr ? group->AddFaceGroup() : nullptr, parent), attributes);
}

// The mosaic is the parent for stitching, panorama, render area, horizon and hot spots, and can
// also hold camera data and camera frames.
CxmlElement* CztmlParser::ParseMosaic(CztmlAttributes attributes, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddMosaic() : nullptr, parent), attributes);
}

CxmlElement* CztmlParser::ParseStitching(CztmlAttributes attributes, CxmlElement* parent) {
    auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC");
    return Fill(Place(mosaic != nullptr ? mosaic->AddStitching() : nullptr, parent), attributes);
}

CxmlElement* CztmlParser::ParsePanorama(CztmlAttributes attributes, CxmlElement* parent) {
    auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC");
    return Fill(Place(mosaic != nullptr ? mosaic->AddPanorama() : nullptr, parent), attributes);
}

// Rectangles and camera frames inside the area are attached by their own methods, which know
// "RDA".
CxmlElement* CztmlParser::ParseRenderArea(CztmlAttributes attributes, CxmlElement* parent) {
    auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC");
    return Fill(Place(mosaic != nullptr ? mosaic->AddRenderArea() : nullptr, parent), attributes);
}

// Its rotation is a direct child, attached by ParseRotation.
CxmlElement* CztmlParser::ParseHorizon(CztmlAttributes attributes, CxmlElement* parent) {
    auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC");
    return Fill(Place(mosaic != nullptr ? mosaic->AddHorizon() : nullptr, parent), attributes);
}

// A hot spot gets its outline through ParseContourMask and its address through ParseURLAddress.
CxmlElement* CztmlParser::ParseHotSpot(CztmlAttributes attributes, CxmlElement* parent) {
    auto* mosaic = Typed<CztmlMosaic>(parent, u"MOSAIC");
    return Fill(Place(mosaic != nullptr ? mosaic->AddHotSpot() : nullptr, parent), attributes);
}

CxmlElement* CztmlParser::ParseURLAddress(CztmlAttributes attributes, CxmlElement* parent) {
    auto* hotSpot = Typed<CztmlHotSpot>(parent, u"HS");
    return Fill(Place(hotSpot != nullptr ? hotSpot->AddURLAddress() : nullptr, parent), attributes);
}

// Begins a chain of three levels: "EQLZ" holds "EQPR", which holds "LUT".
CxmlElement* CztmlParser::ParseEqualizationFunction(CztmlAttributes attributes, CxmlElement* parent) {
    auto* plane = Typed<CztmlImagePlane>(parent, u"IPLN");
    return Fill(Place(plane != nullptr ? plane->AddEqualizationFunction() : nullptr, parent), attributes);
}

// A pair without an "EQLZ" around it is still built as the typed class, so a "LUT" inside it finds
// its parent as usual.
CxmlElement* CztmlParser::ParsePairEqualizationFunc(CztmlAttributes attributes, CxmlElement* parent) {
    auto* function = Typed<CztmlEqualizationFunction>(parent, u"EQLZ");
    return Fill(Place(function != nullptr ? function->AddPairEqualization() : nullptr, parent), attributes);
}

CxmlElement* CztmlParser::ParseLookupTable(CztmlAttributes attributes, CxmlElement* parent) {
    auto* pair = Typed<CztmlPairEqualizationFunc>(parent, u"EQPR");
    return Fill(Place(pair != nullptr ? pair->AddLookupTable() : nullptr, parent), attributes);
}

// Camera frames inside the path are attached by ParseCameraFrame, which knows "ANIM".
CxmlElement* CztmlParser::ParseAnimationPath(CztmlAttributes attributes, CxmlElement* parent) {
    auto* project = Typed<CztmlProject>(parent, u"ZTML");
    return Fill(Place(project != nullptr ? project->AddAnimationPath() : nullptr, parent), attributes);
}

// The parent gives the range its owner: the project, one camera constraint or one shot.
CxmlElement* CztmlParser::ParseTimeRange(CztmlAttributes attributes, CxmlElement* parent) {
    CztmlTimeRange* created = nullptr;
    if (auto* project = Typed<CztmlProject>(parent, u"ZTML")) {
        created = project->AddTimeRange();
    } else if (auto* constraint = Typed<CztmlCameraConstraint>(parent, u"CCSTR")) {
        created = constraint->AddTimeRange();
    } else if (auto* shot = Typed<CztmlShot>(parent, u"SHOT")) {
        created = shot->AddTimeRange();
    }
    return Fill(Place(created, parent), attributes);
}
