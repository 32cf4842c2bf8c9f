/*
 * Checks how CztProject keeps its databases by index and which one is current. A new project
 * starts with one database under index 0; AddDatabase adds more under unused indexes, and
 * SetCurrentDatabase switches between those it holds. One test covers the naming of shots, another
 * the initial values of CztLoadingXrefNotifier.
 */
#include "database/core/ztProject.h"

#include <gtest/gtest.h>

TEST(CztProject, ANewProjectHoldsOneDatabaseUnderIndexZero) {
    CztProject project;
    EXPECT_EQ(project.m_sName, CztString(u"Project"));
    CztDatabase* db = project.GetActiveDatabase();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(project.GetCurrentDatabase(), db);
    // Index -1 yields a database rather than null; here it is the current one.
    EXPECT_EQ(project.GetDatabase(-1), db);
    EXPECT_EQ(project.GetDatabase(0), db);
    EXPECT_EQ(project.GetCurrentIndex(), 0);
    EXPECT_EQ(project.GetDatabase(1), nullptr);
    EXPECT_EQ(project.GetDatabases().size(), 1u);
}

TEST(CztProject, TheDatabaseKeepsUniqueNames) {
    CztProject project;
    CztDatabase* db = project.GetActiveDatabase();
    auto* a = new CztShot;
    a->m_sName = u"IMG";
    auto* b = new CztShot;
    b->m_sName = u"IMG";
    // Names are set before adding, because AddShot renames the shot itself when its name is taken.
    db->AddShot(a, false);
    db->AddShot(b, false);
    EXPECT_EQ(b->m_sName, CztString(u"IMG_2"));
}

TEST(CztProject, AnIndexTheProjectDoesNotHoldLeavesTheCurrentDatabase) {
    CztProject project;
    CztDatabase* db = project.GetActiveDatabase();
    // An unknown index is ignored, so the active database doesn't become null.
    project.SetCurrentDatabase(3);
    EXPECT_EQ(project.GetCurrentIndex(), 0);
    EXPECT_EQ(project.GetActiveDatabase(), db);
    project.SetCurrentDatabase(0);
    EXPECT_EQ(project.GetActiveDatabase(), db);
}

TEST(CztProject, FurtherDatabasesUnderFreeIndexesOnly) {
    CztProject project;
    CztDatabase* first = project.GetActiveDatabase();
    CztDatabase* second = project.AddDatabase(2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(project.AddDatabase(2), nullptr);
    EXPECT_EQ(project.AddDatabase(0), nullptr);
    // Adding doesn't switch to the new database. Indexes may leave gaps, as 0 and 2 do here.
    EXPECT_EQ(project.GetActiveDatabase(), first);
    EXPECT_EQ(project.GetDatabases().size(), 2u);
    project.SetCurrentDatabase(2);
    EXPECT_EQ(project.GetActiveDatabase(), second);
    EXPECT_EQ(project.GetCurrentIndex(), 2);
}

TEST(CztLoadingXrefNotifier, StartsEmpty) {
    CztLoadingXrefNotifier n;
    EXPECT_EQ(n.GetTypeId(), 1000034);
    EXPECT_EQ(n.GetSubId(), 0);
    EXPECT_TRUE(n.m_sText.IsEmpty());
    EXPECT_EQ(n.m_nPhase, 0);
    EXPECT_EQ(n.m_nTotal, 0);
    EXPECT_EQ(n.m_nDone, 0);
}
