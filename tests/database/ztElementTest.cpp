/*
 * Checks how elements are identified: packed ids, the name server that keeps names unique,
 * cross-reference codes and typed properties. The name server tests depend on call order, because
 * each request may register a name and advance the suffix remembered for its base. Releasing a
 * name frees it but does not turn that counter back; ResetSuffixes does.
 */
#include "database/elements/ztElement.h"
#include "database/core/ztDocumentCodes.h"
#include "database/elements/ztNameServer.h"
#include "database/elements/ztProperty.h"
#include "database/elements/ztXreference.h"

#include <gtest/gtest.h>

#include <memory>

TEST(ElementId, LayoutAndNoId) {
    // The kind sits in the top byte and the serial in the low 24 bits, so kind 1 with serial 5
    // gives 0x01000005. The largest serial, 0xFFFFFF, leaves the kind intact.
    EXPECT_EQ(ZtMakeElementId(kKindShot, 5), 0x01000005);
    EXPECT_EQ(ZtElementKind(0x0D000001), kKindMaterial);
    EXPECT_EQ(ZtElementSerial(0x0D0000FF), 0xFF);
    EXPECT_EQ(ZtElementKind(kNoElementId), -1);
    EXPECT_EQ(ZtMakeElementId(kKindMappingGroup, 0xFFFFFF), 0x0EFFFFFF);
}

TEST(CztElementNamed, FreshElementHasNoIdAndIsSaved) {
    CztXreference x;
    EXPECT_EQ(x.m_nId, kNoElementId);
    EXPECT_TRUE(x.m_sName.IsEmpty());
    EXPECT_EQ(x.m_nSaveFlag, 1);
    EXPECT_EQ(x.GetPartKind(), 0);
    EXPECT_TRUE(x.GetUrl().IsEmpty());
    EXPECT_TRUE(x.GetReferenceId().IsEmpty());
}

TEST(CztXreference, LocatorColoursRoundTripThroughTheDocumentCode) {
    CztXreference x;
    x.SetPartKind(ZtXrefKindFromDocument(4)); // "l_colors"
    EXPECT_EQ(x.GetPartKind(), CztXreference::kPartLocatorColors);
    // The writer applies the same permutation.
    EXPECT_EQ(ZtXrefKindFromDocument(x.GetPartKind()), 4);
}

TEST(CztNameServer, DuplicatesGetIncreasingSuffixesThatAreNotReused) {
    CztNameServer s;
    EXPECT_EQ(s.MakeUniqueName(u"A"), CztString(u"A"));
    EXPECT_EQ(s.MakeUniqueName(u"A"), CztString(u"A_2"));
    EXPECT_EQ(s.MakeUniqueName(u"A"), CztString(u"A_3"));
    EXPECT_TRUE(s.ReleaseName(u"A_2"));
    // The name was already released, so there is nothing to remove and the result is false.
    EXPECT_FALSE(s.ReleaseName(u"A_2"));
    EXPECT_EQ(s.MakeUniqueName(u"A"), CztString(u"A_4"));
}

TEST(CztNameServer, ANumberedNameIsABaseOfItsOwn) {
    CztNameServer s;
    s.MakeUniqueName(u"A");
    s.MakeUniqueName(u"A_2");
    // A_2 was requested directly and is a base like any other, so the suffix is added to the whole
    // name and does not continue A's series as A_3.
    EXPECT_EQ(s.MakeUniqueName(u"A_2"), CztString(u"A_2_2"));
}

TEST(CztNameServer, ResetSuffixesStartsAgainFromTwoSkippingTakenNames) {
    CztNameServer s;
    s.MakeUniqueName(u"A");
    s.MakeUniqueName(u"A");
    s.MakeUniqueName(u"A");
    s.ReleaseName(u"A_2");
    // A and A_3 are still registered at this point. Counting restarts at 2, which is free, and the
    // next request finds 3 taken and moves on to 4.
    s.ResetSuffixes();
    EXPECT_EQ(s.MakeUniqueName(u"A"), CztString(u"A_2"));
    EXPECT_EQ(s.MakeUniqueName(u"A"), CztString(u"A_4"));
}

TEST(CztNameServer, NamesAreCaseSensitive) {
    CztNameServer s;
    s.MakeUniqueName(u"Wall");
    EXPECT_EQ(s.MakeUniqueName(u"wall"), CztString(u"wall"));
    EXPECT_EQ(s.MakeUniqueName(u""), CztString(u""));
    // An empty name is registered like any other, so its duplicate is the bare suffix.
    EXPECT_EQ(s.MakeUniqueName(u""), CztString(u"_2"));
}

TEST(CztNameServer, NumberedNameFromAGivenStartIsNotRegistered) {
    CztNameServer s;
    s.MakeUniqueName(u"B_5");
    EXPECT_EQ(s.MakeNumberedName(u"B", 5), CztString(u"B_6"));
    // The same answer twice shows that the name is proposed without being reserved; a caller
    // wanting to hold it must register it.
    EXPECT_EQ(s.MakeNumberedName(u"B", 5), CztString(u"B_6"));
    // The remembered suffix continues past the number used.
    EXPECT_EQ(s.MakeNumberedName(u"B", -1), CztString(u"B_7"));
}

TEST(CztNameServer, NameAtTheFormatterLimitStillBecomesUnique) {
    CztNameServer s;
    const CztString longName(CztString::kMaxLength, u'x');
    s.MakeUniqueName(longName);
    const CztString second = s.MakeUniqueName(longName);
    // The suffix must be added without cutting the text to the limit. If it were cut, the result
    // would equal the first name and no longer be unique.
    EXPECT_EQ(second.GetLength(), CztString::kMaxLength + 2);
    EXPECT_FALSE(second == longName);
}

TEST(CztProperty, ValueTypesStartPersistentWithTheirDefaults) {
    CztStringProperty s(u"label");
    EXPECT_TRUE(s.m_sValue.IsEmpty());
    EXPECT_TRUE(s.m_bPersistent);
    EXPECT_EQ(s.m_sName, CztString(u"label"));
    EXPECT_EQ(CztIntProperty(u"i").m_nValue, 0);
    EXPECT_EQ(CztDoubleProperty(u"d").m_dValue, 0.0);
    EXPECT_FALSE(CztBoolProperty(u"b").m_bValue);
}

TEST(CztProperty, DeletedThroughTheBaseFreesTheValueAndIsToldByType) {
    // Run under the address sanitizer: a leak of the value string fails the test.
    std::unique_ptr<CztProperty> p = std::make_unique<CztStringProperty>(u"n");
    static_cast<CztStringProperty&>(*p).m_sValue = CztString(200, u'v');
    EXPECT_NE(dynamic_cast<CztStringProperty*>(p.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CztIntProperty*>(p.get()), nullptr);
    // The deletion goes through a CztProperty pointer, so the base needs a virtual destructor for
    // the string member to be destroyed.
    p.reset();
}
