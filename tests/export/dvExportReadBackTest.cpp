// Every OBJ the export roads write is read back by an independent reader, "assimp info".
#include "exportDialogTestSupport.h"

#include "../scenegraph/objTestSupport.h"
#include "scenegraph/mesh/sgCompactMesh.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/widgets/ztQLineEdit.h"

#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

namespace {

// What "assimp info" tells of an OBJ. Its default post-processing splits polygons into triangles.
struct ReadBack {
    QString file;
    int faces = -1; // -1: the reader did not load it
    // A set, so neither the order nor a repeated name matters in a comparison.
    std::set<QString> materials;
    QStringList textures;
    bool texturesBeside = true; // every texture it names lies beside the file
};

ReadBack Read(const QString& obj) {
    ReadBack back;
    back.file = obj;
    QProcess assimp;
    assimp.start(QStringLiteral("assimp"), {QStringLiteral("info"), obj});
    // After a minute, or when the program does not start, faces keeps its -1 and the caller's
    // count check fails.
    if (!assimp.waitForFinished(60000)) {
        return back;
    }
    // An unreadable file can still exit with 0, so only the lines count.
    const QStringList lines = QString::fromUtf8(assimp.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Entries are indented by four spaces and quoted, so the line "    'paint'" yields paint.
    const QRegularExpression quoted(QStringLiteral("^    '(.*)'"));
    // Materials and textures are listed in the same form, so the last unindented line decides
    // which list an entry belongs to.
    QString section;
    for (const QString& line : lines) {
        // Tested before the section case, because this line is not indented either and would be
        // taken for a heading. The 6 skips "Faces:".
        if (line.startsWith(QStringLiteral("Faces:"))) {
            back.faces = line.mid(6).trimmed().toInt();
        } else if (!line.startsWith(QLatin1Char(' '))) {
            section = line;
        } else if (const QRegularExpressionMatch match = quoted.match(line); match.hasMatch()) {
            if (section == QStringLiteral("Named Materials:")) {
                back.materials.insert(match.captured(1));
            } else if (section == QStringLiteral("Texture Refs:")) {
                back.textures << match.captured(1);
                // Names are resolved against the folder of the OBJ, not the working directory, and
                // one missing texture keeps the flag false for good.
                back.texturesBeside = back.texturesBeside &&
                                      QFileInfo(QFileInfo(obj).dir().filePath(match.captured(1))).isFile();
            }
        }
    }
    return back;
}

// The project with a real compact mesh; each OBJ its mesh writes is read back where it lies, while
// its MTL and textures are still beside it.
class MeshHost : public FakeHost {
public:
    MeshHost(const FakeIo& io, CsgCompactMesh& mesh) : FakeHost(io), m_mesh(mesh) {}
    bool WriteObj(const CztString& path, bool welded, bool groups) override {
        writes.push_back({welded, groups});
        // The groups flag reaches only the welded export; the plain one has no parameter for it.
        const bool written = welded ? m_mesh.ExportObjMesh(path, true, true, groups ? 1 : 0)
                                    : m_mesh.ExportObj(path, true, true);
        backs.push_back(Read(Text(path)));
        return written;
    }
    // Grows in step with writes, one entry for each OBJ.
    std::vector<ReadBack> backs;

private:
    CsgCompactMesh& m_mesh;
};

TEST(ExportReadBack, EveryRoadWritesAnObjTheReaderTakes) {
    // Leaves before the message box runner is replaced, so there is nothing to restore on this way
    // out.
    if (QStandardPaths::findExecutable(QStringLiteral("assimp")).isEmpty()) {
        GTEST_SKIP() << "assimp-utils is not installed";
    }
    FakeApplication app;
    FakeIo io(app.dataServer);
    const ZtMessageBoxRunner previous =
        ZtSetMessageBoxRunner([](QMessageBox&) { return int(QMessageBox::Ok); });
    struct Road {
        const char* name;
        int format;
        const char* typed;
        // The two flags are what the dialog is expected to ask of the host, not settings given to
        // it.
        bool welded;
        bool groups;
    };
    // The converter road takes the plain mesh, the other two the welded one, and only zwk needs
    // groups.
    const Road roads[] = {
        {"obj", 0, "my house.obj", true, false},
        {"zwk", 3, "my house.zwk", true, true},
        {"las", 1, "my house.las", false, false},
    };
    // Both MTL variants must yield the materials paint and photo; only the number of textures
    // differs, 1 against 0.
    for (const bool textured : {true, false}) {
        QTemporaryDir source;
        const QString mtl = textured
                                ? QString::fromStdString(objtest::CubeMtl())
                                : QStringLiteral("newmtl paint\nKd 0.5 0.25 0.125\nnewmtl photo\nKd 1 1 1\n");
        ASSERT_TRUE(WriteFile(source.filePath(QStringLiteral("cube.obj")),
                              QByteArray::fromStdString(objtest::CubeObj())));
        ASSERT_TRUE(WriteFile(source.filePath(QStringLiteral("cube.mtl")), mtl.toUtf8()));
        // The checks only ask whether the file is there, so its bytes need not be a picture.
        ASSERT_TRUE(WriteFile(source.filePath(QStringLiteral("photo.png")), "png"));
        // One mesh serves all three roads, so an export that altered it would show up in the
        // counts of the next road.
        CsgCompactMesh mesh;
        ASSERT_TRUE(mesh.Load(CztString(source.filePath(QStringLiteral("cube.obj")).toStdU16String())));
        const int triangles = mesh.GetModel().GetTriangleCount();
        // A cube has 6 square sides of 2 triangles each. A fixed number also rules out an empty
        // mesh that would agree with an empty export.
        ASSERT_EQ(triangles, 12);

        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(road.name) + (textured ? " textured" : " untextured"));
            QTemporaryDir target;
            io.format = road.format;
            // A new host for each road, so that its records start empty.
            MeshHost host(io, mesh);
            CdvExportDialog dialog(host);
            dialog.SetProgramFolder(QStringLiteral(KILVO_CONVERTER_DIR));
            dialog.SetTitle(false);
            dialog.m_pLEPath->SetTextAndSend(target.filePath(QString::fromLatin1(road.typed)));
            dialog.accept();

            ASSERT_EQ(host.writes.size(), 1u);
            EXPECT_EQ(host.writes[0], std::make_pair(road.welded, road.groups));
            std::vector<ReadBack> backs = host.backs;
            if (road.format == 0) {
                // On this road the target is itself an OBJ, so it is read once more where it
                // finally lies, with its MTL and textures beside it.
                backs.push_back(Read(target.filePath(QString::fromLatin1(road.typed))));
            }
            for (const ReadBack& back : backs) {
                SCOPED_TRACE(back.file.toStdString());
                EXPECT_EQ(back.faces, triangles);
                EXPECT_EQ(back.materials,
                          (std::set<QString>{QStringLiteral("paint"), QStringLiteral("photo")}));
                EXPECT_EQ(back.textures.size(), textured ? 1 : 0);
                EXPECT_TRUE(back.texturesBeside);
            }
            if (road.format == 1) {
                // The stand-in converter copied the plain OBJ it was given.
                const QString copy = target.filePath(QStringLiteral("copy.obj"));
                // The copy gets an .obj name because the reader looks at the extension first. Only
                // its faces are compared, since the MTL did not come along to the target.
                ASSERT_TRUE(QFile::copy(target.filePath(QString::fromLatin1(road.typed)), copy));
                EXPECT_EQ(Read(copy).faces, triangles);
            }
        }
    }
    ZtSetMessageBoxRunner(previous);
}

} // namespace
