/*
 * Checks CdvDocumentExportHost against a document and a real IO kernel attached to it. The host
 * asks for its mesh through a callback that reads a fixture member, so a test can give it a mesh
 * after the host has been built. The overwrite question travels as a notification, which a
 * subscriber answers in place of a user.
 */
#include "export/dvDocumentExportHost.h"

#include "database/elements/ztXreference.h"
#include "database/kernels/ztIOKernel.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "tests/modelling/kernel/dravikTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

CztString ToCzt(const QString& text) { return CztString(text.toStdU16String()); }

// Answers the overwrite question as the test says.
class OverwriteAnswer : public CztSubscriber {
public:
    explicit OverwriteAnswer(bool answer) : m_bAnswer(answer) {
        Subscribe(kPromptOverwriteFileNotification, 0);
    }
    // The cast does not check the type, so this class must not subscribe to any other
    // notification. The answer goes back to the asker inside the notifier.
    void OnNotify(CztNotifier& n) override {
        static_cast<CztPromptOverwriteFileNotifier&>(n).m_bOverwrite = m_bAnswer;
        ++asked;
    }
    // Lets a test tell a question that was really asked once from a result that merely happens to
    // match.
    int asked = 0;

private:
    bool m_bAnswer;
};

class DocumentExportHost : public testing::Test {
protected:
    DocumentExportHost() { io.Attach(&doc, &doc.server, &doc.preferences); }

    // The host is built from doc and io, so it has to be declared after them, and it is destroyed
    // before them.
    DravikDocument doc;
    CztIOKernel io;
    // Null stands for a project without a mesh. The callback reads this member at every call, so
    // setting it later is enough.
    CsgCompactMesh* mesh = nullptr;
    CdvDocumentExportHost host{doc, io, doc, [this] {
                                   return mesh;
                               }};
    QTemporaryDir folder;
};

TEST_F(DocumentExportHost, ReadsTheDocument) {
    doc.SetDocumentPath(ToCzt(folder.filePath(QStringLiteral("house.zti"))));
    EXPECT_EQ(host.DocumentPath(), folder.filePath(QStringLiteral("house.zti")));
    EXPECT_EQ(host.CurrentExtension(), QString::fromStdU16String(io.GetSelectedExportExtension().Text()));
    // Without this, two empty strings would satisfy the comparison above.
    EXPECT_FALSE(host.CurrentExtension().isEmpty());

    // Only a locator-colours reference lets the mesh formats run; a mesh reference does not.
    EXPECT_FALSE(host.HasColourReference());
    auto* meshReference = new CztXreference;
    meshReference->SetPartKind(CztXreference::kPartMesh);
    // If the reference were not added, the check that follows would pass without proving anything.
    ASSERT_GE(doc.Db().AddXreference(meshReference, false), 0);
    EXPECT_FALSE(host.HasColourReference());
    auto* colours = new CztXreference;
    colours->SetPartKind(CztXreference::kPartLocatorColors);
    ASSERT_GE(doc.Db().AddXreference(colours, false), 0);
    EXPECT_TRUE(host.HasColourReference());
}

TEST_F(DocumentExportHost, WritesTheMeshItHas) {
    const QString path = folder.filePath(QStringLiteral("m.obj"));
    EXPECT_FALSE(host.HasCompactMesh());
    EXPECT_FALSE(host.WriteObj(ToCzt(path), true, false));
    EXPECT_FALSE(QFileInfo::exists(path));
    // A mesh with nothing loaded still counts as a mesh; only the null pointer means none. It dies
    // before the fixture does, so the host must not be asked for its mesh after this test.
    CsgCompactMesh compact;
    mesh = &compact;
    EXPECT_TRUE(host.HasCompactMesh());
    EXPECT_TRUE(host.WriteObj(ToCzt(path), true, false));
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(DocumentExportHost, AsksBeforeOverwriting) {
    const QString path = folder.filePath(QStringLiteral("old.obj"));
    // No OverwriteAnswer exists yet, so the permission cannot have come from one.
    EXPECT_TRUE(host.MayWrite(ToCzt(path))) << "a new file";
    {
        // The inner scope closes the file before the host looks for it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old export");
    }
    for (const bool answer : {false, true}) {
        // A new subscriber for each answer starts its count at zero.
        OverwriteAnswer overwrite(answer);
        EXPECT_EQ(host.MayWrite(ToCzt(path)), answer);
        EXPECT_EQ(overwrite.asked, 1);
    }
}

} // namespace
