// Exporting the open project from the window the program makes: File > Export Capture As... needs a
// signed-in member, warns once about a project without a mesh, and keeps one export dialog.
#include "tests/app/appProgramFixture.h"

#include "app/dvkKernel.h"
#include "cloud/web/jsinterop.h"
#include "commands/dvCommandHandler.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztXreference.h"
#include "export/dvExportDialog.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "scenegraph/sgLocator.h"
#include "tests/support/offscreenGl.h"
#include "tests/ui/mainwindow/dvAppTestSupport.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/widgets/ztQCheckBox.h"
#include "ui/widgets/ztQComboBox.h"
#include "ui/widgets/ztQLineEdit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The scene export reaches the account through the web dock's bridge.
class AppExport : public AppWindowTest {
protected:
    void AddPoint() {
        auto* record = new CztLocator;
        record->m_nKind = 1;
        record->m_bHasPosition = true;
        auto* node = new CsgLocator(&Db());
        node->SetPointId(Db().AddLocator(record, false));
        Db().AddEntity(node, false);
    }
    // A compact mesh of one square, read from an OBJ file the test writes.
    void AddSquareMesh() {
        const QString path = env.TempFolder() + QStringLiteral("square.obj");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3\nf 1 3 4\n");
        file.close();
        auto* mesh = new CsgCompactMesh;
        ASSERT_TRUE(mesh->Load(CztString(path.toStdU16String())));
        ASSERT_GE(Db().AddEntity(mesh, false), 0);
    }
    // Runs the command, answering the no-mesh notice when it shows; the notices' titles in order.
    QStringList RunAnsweringNotices(int id, bool tick) {
        QStringList titles;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<CwqMsDNSA*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            titles << box->windowTitle();
            if (tick) {
                box->findChild<QCheckBox*>()->setChecked(true);
            }
            box->accept();
        });
        poll.start(10);
        handler->Execute(id, -1);
        return titles;
    }
    CdvExportDialog* ExportDialog() const {
        CdvExportDialog* found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<CdvExportDialog*>(widget)) {
                EXPECT_EQ(found, nullptr) << "one export dialog";
                found = dialog;
            }
        }
        return found;
    }
};

TEST_F(AppExport, TheSceneExportWaitsForContentAndASignedInMember) {
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(app->WebBridge(), nullptr);
    EXPECT_FALSE(handler->UpdateCommand(kCmdExportCaptureAs, -1)) << "empty, signed out";
    AddPoint();
    EXPECT_FALSE(handler->UpdateCommand(kCmdExportCaptureAs, -1)) << "signed out";
    app->WebBridge()->SetAccountName(QStringLiteral("member"));
    EXPECT_TRUE(handler->UpdateCommand(kCmdExportCaptureAs, -1));
    app->WebBridge()->SetAccountName(QString());
    EXPECT_FALSE(handler->UpdateCommand(kCmdExportCaptureAs, -1)) << "signed out again";
}

TEST_F(AppExport, AProjectWithoutMeshWarnsUntilToldNotToAndTheDialogOpensAnyway) {
    AddPoint();
    EXPECT_EQ(RunAnsweringNotices(kCmdExportCaptureAs, false), QStringList{"No Mesh Found"});
    CdvExportDialog* dialog = ExportDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // Shown without a nested event loop: the command has returned.
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Scene As ..."));
    EXPECT_TRUE(dialog->m_pCBCam->isEnabled());
    dialog->hide();

    // Ticked and accepted: the notice stays away; the same dialog comes back for the selection.
    EXPECT_EQ(RunAnsweringNotices(kCmdExportSelection, true), QStringList{"No Mesh Found"});
    EXPECT_EQ(RunAnsweringNotices(kCmdExportCaptureAs, false), QStringList{});
    EXPECT_EQ(ExportDialog(), dialog);
    handler->Execute(kCmdExportSelection, -1);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Selection As ..."));
    EXPECT_FALSE(dialog->m_pCBCam->isEnabled());
}

TEST_F(AppExport, TheSquareExportsAsObjAtTheTypedPath) {
    AddSquareMesh();
    AddPoint();
    app->WebBridge()->SetAccountName(QStringLiteral("member"));
    ASSERT_TRUE(handler->UpdateCommand(kCmdExportCaptureAs, -1));
    EXPECT_EQ(RunAnsweringNotices(kCmdExportCaptureAs, false), QStringList{}) << "a mesh: no notice";
    CdvExportDialog* dialog = ExportDialog();
    ASSERT_NE(dialog, nullptr);
    const int obj = dialog->m_pCOFormat->findText(QStringLiteral("obj"), Qt::MatchContains);
    ASSERT_GE(obj, 0);
    dialog->m_pCOFormat->setCurrentIndex(obj);
    const QString target = env.TempFolder() + QStringLiteral("my square.obj");
    dialog->m_pLEPath->SetTextAndSend(target);
    ASSERT_TRUE(dialog->grab().save(OffscreenGl::OutputPath("appExportDialog.png")));
    dialog->accept();
    ASSERT_TRUE(QFileInfo::exists(target));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_EQ(text.count("\nf ") + (text.startsWith("f ") ? 1 : 0), 2) << text.constData();
    EXPECT_FALSE(dialog->isVisible()) << "closed after the export";
}

// A save after a mesh edit packs the scene's compact mesh beside the project and references the new
// pack: a mesh left out of the save would be lost at the next open.
TEST_F(AppExport, ASaveAfterAMeshEditPacksTheEditedMeshBesideTheProject) {
    AddSquareMesh();
    auto* reference = new CztXreference;
    reference->SetPartKind(CztXreference::kPartMesh);
    reference->SetReferenceId(CztString(u"opened.kpi"));
    const std::int32_t referenceId = Db().AddXreference(reference, false);
    ASSERT_GE(referenceId, 0);
    for (CztMapIterator<CztEntity*> it = Db().GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* mesh = dynamic_cast<CsgCompactMesh*>(it.Current())) {
            mesh->SetFileId(referenceId);
            mesh->GetModel().SetModified(true);
        }
    }
    const QString project = env.TempFolder() + QStringLiteral("edited.3dp");
    ASSERT_TRUE(handler->SaveProject(false, project));
    const QString key = QString::fromStdU16String(reference->GetReferenceId().Text());
    EXPECT_NE(key, QStringLiteral("opened.kpi")) << "the reference names the new pack";
    QDirIterator files(QFileInfo(project).absolutePath(), {key}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_TRUE(files.hasNext()) << "the pack " << key.toStdString() << " is not beside the project";
}

} // namespace
