/*
 * Fills the project information dialog with fixed counts and checks which rows show and what they
 * say. Only the face count changes between cases: the point rows show for a project without faces
 * and give way as soon as there is one.
 */
#include "export/dvProjectInfoDlg.h"

#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace {

TEST(ProjectInfoDlg, RowsFollowTheMesh) {
    struct Case {
        int faces;
        bool pointsShown;
    };
    // One face is the smallest mesh, so 0 and 1 pin the switch exactly; 5000 is an ordinary case.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{5000, false}}) {
        CdvProjectInfoDlg dialog;
        CdvProjectInfoDlg::Counts counts;
        counts.usedPhotos = 12;
        counts.calibratedPhotos = 9;
        counts.faces = c.faces;
        counts.computedPoints = 35850;
        counts.manualPoints = 15;
        counts.lines = 3;
        counts.rulers = 2;
        dialog.Fill(counts);
        dialog.show();
        EXPECT_EQ(dialog.m_pLaNumberOfFaces->text(), QString::number(c.faces));
        EXPECT_EQ(dialog.m_pLaNumberOfAuto->isVisible(), c.pointsShown) << c.faces;
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("label"))->isVisible(), c.pointsShown);
        // The computing time and its label stay hidden with or without a mesh.
        EXPECT_FALSE(dialog.m_pLaComputingTime->isVisible());
        EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("label_3"))->isVisible());
        // 9 of 12 photos is 9 * 100 / 12 = 75 percent.
        EXPECT_EQ(dialog.m_pProgressNumberOfStitched->text(), QStringLiteral("9 on 12 (75%)"));
        EXPECT_EQ(dialog.m_pLaLines->text(), QStringLiteral("3"));
        EXPECT_EQ(dialog.m_pLaMeasures->text(), QStringLiteral("2"));
        EXPECT_EQ(dialog.size(), QSize(300, 200));
        // One picture is enough, and the case without faces shows the most rows.
        if (c.faces == 0) {
            ASSERT_TRUE(dialog.grab().save(QStringLiteral(KILVO_TEST_OUTPUT_DIR "/projectInfo.png")));
        }
    }
}

} // namespace
