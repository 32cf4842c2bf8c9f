#pragma once

#include "foundation/xmlParser.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CxmlElement;
class CztmlElement;

using CztmlAttributes = std::span<const CxmlAttributeView>;

// Reads a project document: each start tag becomes the element of its tag's class, stored in its
// parent's typed list or slot where the parent is of the kind that holds it, a plain child
// elsewhere. Tags of no class stay plain elements with their attributes and subtree. One parser
// serves one parse at a time.
class CztmlParser : public CxmlParser {
public:
    // The most values that the index lists of one document may expand to together: one list is
    // capped already, but a document holds thousands of them.
    static constexpr long long kMaxDocumentIndexValues = 1LL << 26;

    CztmlParser() = default;
    ~CztmlParser() override = default;

    // Typed elements are made straight from the attributes; tags of no class go the plain way.
    CxmlElement* OnStartTag(std::u16string_view tag, CztmlAttributes attributes,
                            CxmlElement* parent) override;
    // The same for an element already made: its attributes go to the typed element of its tag,
    // which is returned in its place.
    CxmlElement* OnElement(CxmlElement* element, CxmlElement* parent) override;

    // Where the document being read holds a number beyond the range of a double, the first one:
    // "element "T" attribute "x"" (or the element whose text holds it); empty when there is none.
    // A reader that must not carry infinities refuses the document then.
    std::string NumberOutOfRange() const;

    // Appends the values of one index list attribute. False, with nothing more appended, once the
    // lists of this document would expand beyond their budget.
    bool ReadIndexList(std::u16string_view text, std::vector<int>& list);
    // The budget of the next documents' index lists together, in values: kMaxDocumentIndexValues
    // unless a reader that knows the file's size sets less.
    void SetIndexValueBudget(long long values) {
        m_nIndexValueBudget = std::clamp(values, 0LL, kMaxDocumentIndexValues);
    }

    CxmlElement* ParseProject(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseCameraResponse(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseCameraDistortion(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseXref(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseExif(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParsePosition(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseCameraInfo(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseShot(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseImagePlane(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseMaskPlane(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseImageFrame(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseMarker(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseTrackingPattern(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseTrackingArea(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseRectangle(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseContourMask(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseCameraFrame(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseTransform(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseTranslation(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseRotation(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseRotationPivot(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseRotationCompensation(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseRotationAxis(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseScaling(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseScalingPivot(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseScalingCompensation(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParsePreferences(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseExportPreferences(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseIntegerValue(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseBooleanValue(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseRealValue(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseStringValue(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseColorValue(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseBinaryObject(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseLocator(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParsePointRelation(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseCameraConstraint(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseReferenceSystem(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseCalibrationSystem(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseReferenceAxis(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseReferenceDistance(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseLine(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseRuler(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseSceneObject(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseMesh(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseCompactMesh(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseVertex(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseNormal(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseTextureCoordinate(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseFace(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseSharpEdge(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseMaterialGroup(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseColor(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseMaterial(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseTextureMap(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseMappingGroup(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseFaceGroup(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseMosaic(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseStitching(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParsePanorama(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseRenderArea(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseHorizon(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseHotSpot(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseURLAddress(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseEqualizationFunction(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParsePairEqualizationFunc(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseLookupTable(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseFunc(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseAnimationPath(CztmlAttributes attributes, CxmlElement* parent);
    CxmlElement* ParseTimeRange(CztmlAttributes attributes, CxmlElement* parent);

private:
    using ParseMethod = CxmlElement* (CztmlParser::*)(CztmlAttributes, CxmlElement*);

    // The typed element the parent's creator made, or else a new one attached as a plain child, or
    // made the root when there is none yet; null when none can be placed.
    template <typename T>
    T* Place(T* created, CxmlElement* parent);
    // Copies the read attributes into the typed element, keeping the unknown ones in order; index
    // lists are read under the document's bound.
    CxmlElement* Fill(CztmlElement* typed, CztmlAttributes attributes);
    // The method of the tag, null for a tag of no class; a new document begins at a top-level one.
    ParseMethod Lookup(std::u16string_view tag, const CxmlElement* parent);

    // The last tag looked up and its method (null for a plain element): documents repeat one tag
    // thousands of times in a row (markers, locators, vertices).
    std::u16string m_sLastTag;
    ParseMethod m_pLastMethod = nullptr;
    bool m_bLastKnown = false;
    std::vector<CxmlAttributeView> m_elementAttributes; // those of an element offered whole

    long long m_nIndexValuesLeft = kMaxDocumentIndexValues;
    long long m_nIndexValueBudget = kMaxDocumentIndexValues;
    std::uint64_t m_nOutOfRangeAtStart = 0; // the thread's count when this document began
    std::string m_sOutOfRange;              // the first attribute whose number was out of range
};
