#pragma once

#include "foundation/xmlParser.h"

#include <cstdint>
#include <string>
#include <vector>

class CxmlElement;
class CztmlElement;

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

    CxmlElement* OnElement(CxmlElement* element, CxmlElement* parent) override;

    // Where the document being read holds a number beyond the range of a double, the first one:
    // "element "T" attribute "x"" (or the element whose text holds it); empty when there is none.
    // A reader that must not carry infinities refuses the document then.
    std::string NumberOutOfRange() const;

    // Appends the values of one index list attribute. False, with nothing more appended, once the
    // lists of this document would expand beyond kMaxDocumentIndexValues.
    bool ReadIndexList(const std::u16string& text, std::vector<int>& list);

    CxmlElement* ParseProject(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseCameraResponse(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseCameraDistortion(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseXref(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseExif(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParsePosition(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseCameraInfo(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseShot(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseImagePlane(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseMaskPlane(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseImageFrame(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseMarker(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseTrackingPattern(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseTrackingArea(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseRectangle(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseContourMask(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseCameraFrame(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseTransform(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseTranslation(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseRotation(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseRotationPivot(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseRotationCompensation(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseRotationAxis(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseScaling(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseScalingPivot(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseScalingCompensation(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParsePreferences(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseExportPreferences(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseIntegerValue(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseBooleanValue(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseRealValue(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseStringValue(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseColorValue(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseBinaryObject(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseLocator(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParsePointRelation(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseCameraConstraint(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseReferenceSystem(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseCalibrationSystem(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseReferenceAxis(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseReferenceDistance(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseLine(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseRuler(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseSceneObject(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseMesh(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseCompactMesh(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseVertex(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseNormal(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseTextureCoordinate(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseFace(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseSharpEdge(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseMaterialGroup(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseColor(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseMaterial(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseTextureMap(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseMappingGroup(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseFaceGroup(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseMosaic(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseStitching(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParsePanorama(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseRenderArea(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseHorizon(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseHotSpot(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseURLAddress(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseEqualizationFunction(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParsePairEqualizationFunc(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseLookupTable(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseFunc(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseAnimationPath(CxmlElement* element, CxmlElement* parent);
    CxmlElement* ParseTimeRange(CxmlElement* element, CxmlElement* parent);

private:
    // The typed element the parent's creator made, or else a new one attached as a plain child, or
    // made the root when there is none yet; null when none can be placed.
    template <typename T>
    T* Place(T* created, CxmlElement* parent);
    // Copies the read attributes into the typed element, keeping the unknown ones in order; index
    // lists are read under the document's bound.
    CxmlElement* Fill(CztmlElement* typed, const CxmlElement& source);

    using ParseMethod = CxmlElement* (CztmlParser::*)(CxmlElement*, CxmlElement*);
    // The last tag looked up and its method (null for a plain element): documents repeat one tag
    // thousands of times in a row (markers, locators, vertices).
    std::u16string m_sLastTag;
    ParseMethod m_pLastMethod = nullptr;
    bool m_bLastKnown = false;

    long long m_nIndexValuesLeft = kMaxDocumentIndexValues;
    std::uint64_t m_nOutOfRangeAtStart = 0; // the thread's count when this document began
    std::string m_sOutOfRange;              // the first attribute whose number was out of range
};
