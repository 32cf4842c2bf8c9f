#pragma once

#include "foundation/xmlParser.h"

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

private:
    // The typed element the parent's creator made, or else a new one attached as a plain child, or
    // made the root when there is none yet; null when none can be placed.
    template <typename T>
    T* Place(T* created, CxmlElement* parent);
    // Copies the read attributes into the typed element, keeping the unknown ones in order.
    static CxmlElement* Fill(CztmlElement* typed, const CxmlElement& source);

    long long m_nIndexValuesLeft = kMaxDocumentIndexValues;
};
