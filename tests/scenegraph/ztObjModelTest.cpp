// The OBJ/MTL model: the tolerant reader's cases as one table, the material reader, the plain and
// welded writers, the copy of unchanged files and failed writes, all on generated files.
#include "scenegraph/mesh/ztObjModel.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/scenegraph/objTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace {

// Keeps the result of loadObj beside the model, so a test can check a load that is meant to fail.
// The flag starts as false, so a helper that stops early also reads as a failed load.
struct Loaded {
    CztObjModel model;
    bool ok = false;
};

// Writes the files into the folder and loads the first as OBJ.
void LoadFrom(const ZtTestFolder& dir, const std::string& obj, Loaded& out,
              const std::vector<std::pair<std::string, std::string>>& more = {}) {
    // The extra files go first because loadObj opens the material library while it reads the OBJ.
    // An ASSERT in this function leaves only this function, not the calling test, so callers check
    // the ok flag themselves.
    for (const auto& [name, text] : more) {
        ASSERT_TRUE(ZtTestWrite(dir / CztString(name), text));
    }
    ASSERT_TRUE(ZtTestWrite(dir / u"model.obj", obj));
    // The folder must be set before the load, since library and texture names are looked up in it
    // and not beside the path given to loadObj.
    out.model.SetFolder(dir.Path());
    out.ok = out.model.loadObj(dir / u"model.obj");
}

// Returns a copy of the vertex indices, three per triangle and counted from 0. An unknown group
// gives the same empty list as a group without faces; faces read before any usemtl are under the
// name "".
std::vector<std::int32_t> Faces(const CztObjModel& model, const std::string& group) {
    for (const auto& g : model.Groups()) {
        if (g->name == group) {
            return g->faces;
        }
    }
    return {};
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // With a start position of 0, rfind can match only at the beginning of the line. The
        // prefix has to carry its blank where it matters: "v " leaves out the vt and vn lines, "v"
        // would take them in.
        if (line.rfind(prefix, 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

// Four corners of a unit square and no face, so each case adds its own. OBJ counts from 1 and the
// model from 0: "f 1 2 3" is stored as 0, 1, 2.
const char* const kTriangle = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST(CztObjModel, ReaderCases) {
    struct Case {
        const char* what;
        std::string obj;
        bool ok;
        // Checked after failed loads too, where it shows what is left behind. A bad m line or a
        // nameless usemtl leaves 0, even with four good vertices before it, while a bad face
        // leaves all 4 and a bad vertex line is still counted.
        int vertices;
        std::vector<std::int32_t> faces; // of the group named ""
        // Faces left out because of an index that names no vertex. Such a face does not fail the
        // load, unlike one that cannot be parsed.
        int dropped;
    };
    const std::string v4 = kTriangle;
    // Two limits are easy to break here. Negative indices are not resolved from the end of the
    // list as OBJ allows, so "f -1 -2 -3" is dropped. 99999999999 does not fit in 32 bits and must
    // be dropped as well, not wrapped round to an index that happens to be valid.
    const Case cases[] = {
        {"quad keeps its first triangle", v4 + "f 1 2 3 4\n", true, 4, {0, 1, 2}, 0},
        {"v/vt drops the texture index", v4 + "vt 0 0\nf 1/1 2/1 3/1\n", true, 4, {0, 1, 2}, 0},
        {"v//vn", v4 + "f 2//1 3//1 4//1\n", true, 4, {1, 2, 3}, 0},
        {"v/vt/vn", v4 + "f 4/1/1 3/1/1 1/1/1\n", true, 4, {3, 2, 0}, 0},
        {"blanks and signs", v4 + "f\t+1   2 \t3\r\n", true, 4, {0, 1, 2}, 0},
        {"tab after v is no vertex", v4 + "v\t5 5 5\nf 1 2 4\n", true, 4, {0, 1, 3}, 0},
        {"commented mtllib is ignored", "#mtllib gone.mtl\n" + v4 + "f 1 2 3\n", true, 4, {0, 1, 2}, 0},
        {"m line other than mtllib fails", "maplib x\n" + v4 + "f 1 2 3\n", false, 0, {}, 0},
        {"mtllib without a name fails", "mtllib\n" + v4, false, 0, {}, 0},
        {"usemtl without a name fails", v4 + "usemtl\nf 1 2 3\n", false, 0, {}, 0},
        {"face of letters fails", v4 + "f a b c\n", false, 4, {}, 0},
        {"face of two corners fails", v4 + "f 1 2\n", false, 4, {}, 0},
        {"vertex of two values fails", "v 1 2\n", false, 1, {}, 0},
        {"index 0 is dropped", v4 + "f 0 1 2\nf 1 2 3\n", true, 4, {0, 1, 2}, 1},
        {"negative index is dropped", v4 + "f -1 -2 -3\nf 2 3 4\n", true, 4, {1, 2, 3}, 1},
        {"index past the count is dropped",
         v4 + "f 1 2 5\nf 99999999999 1 2\nf 1 3 4\n",
         true,
         4,
         {0, 2, 3},
         2},
        {"faces without vertices are dropped", "f 1 2 3\n", true, 0, {}, 1},
        {"empty file", "", true, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new folder and a new model, because groups outlive a second load on the
        // same model and would carry over into the next case.
        ZtTestFolder dir;
        Loaded loaded;
        LoadFrom(dir, c.obj, loaded);
        EXPECT_EQ(loaded.ok, c.ok);
        EXPECT_EQ(loaded.model.GetVertexCount(), c.vertices);
        // After a failed load the content of the groups is left open; only the range of their
        // indices is checked below.
        if (c.ok) {
            EXPECT_EQ(Faces(loaded.model, ""), c.faces);
        }
        EXPECT_EQ(loaded.model.GetDroppedFaceCount(), c.dropped);
        // Whatever the load did, every stored index names a vertex.
        for (const auto& g : loaded.model.Groups()) {
            for (const std::int32_t v : g->faces) {
                EXPECT_TRUE(v >= 0 && v < loaded.model.GetVertexCount());
            }
        }
    }
}

TEST(CztObjModel, ReadsValuesGroupsAndNormals) {
    ZtTestFolder dir;
    Loaded loaded;
    LoadFrom(dir, objtest::CubeObj(), loaded, {{"cube.mtl", objtest::CubeMtl()}});
    ASSERT_TRUE(loaded.ok);
    const CztObjModel& m = loaded.model;
    EXPECT_EQ(m.GetVertexCount(), 8);
    EXPECT_EQ(m.GetNormalCount(), 8);
    EXPECT_EQ(m.GetTextureCoordinateCount(), 8);
    EXPECT_EQ(m.GetTriangleCount(), 12);
    ASSERT_EQ(m.Groups().size(), 2u);
    EXPECT_EQ(m.Groups()[0]->name, "paint");
    // The index is the material's position in Materials(), found by matching the group's name with
    // the material's name.
    EXPECT_EQ(m.Groups()[0]->materialIndex, 0);
    EXPECT_EQ(m.Groups()[1]->name, "photo");
    EXPECT_EQ(m.Groups()[1]->materialIndex, 1);
    // The arrays are flat with three floats per entry, so 3 * 6 + 2 = 20 is the z of the seventh
    // vertex.
    EXPECT_EQ(m.Positions()[3 * 6 + 2], 1.0f);
    EXPECT_EQ(m.Normals()[3 * 6 + 0], 1.0f);
    EXPECT_EQ(m.Normals()[3 * 0 + 1], -1.0f);
    EXPECT_TRUE(m.IsTextured());
    EXPECT_EQ(m.GetMaterialLibrary(), "cube.mtl");
    EXPECT_EQ(m.Materials()[1].texturePath, (dir / u"photo.png").ToUtf8());

    // A second load replaces arrays and materials; a group it does not name stays, empty.
    Loaded& again = loaded;
    ASSERT_TRUE(ZtTestWrite(dir / u"model.obj", std::string(kTriangle) + "usemtl other\nf 1 2 3\n"));
    EXPECT_TRUE(again.model.loadObj(dir / u"model.obj"));
    EXPECT_EQ(again.model.GetVertexCount(), 4);
    EXPECT_EQ(again.model.GetTriangleCount(), 1);
    // The groups paint and photo from the first load, now without faces, and the new group other,
    // which holds the only triangle.
    EXPECT_EQ(again.model.Groups().size(), 3u);
    // The new text has no mtllib line, so the materials and the library name of the first load
    // must not linger.
    EXPECT_TRUE(again.model.Materials().empty());
    EXPECT_TRUE(again.model.GetMaterialLibrary().empty());
}

TEST(CztObjModel, MaterialLibraryCases) {
    ZtTestFolder dir;
    Loaded loaded;
    LoadFrom(dir, "mtllib m.mtl\n" + std::string(kTriangle), loaded,
             {{"m.mtl", "Kd 9 9 9\nNs 7\n" // before any material: ignored
                        "newmtl a\nKd 0.5 0.25 1\nKa 0.1 0.2 0.3\nNs 10\nNi 1.5\n"
                        "newmtl b\nmap_Kd ../../etc/x.png\nmap_Ks first.png\nmap_Kd tex\\y.png\n"}});
    ASSERT_TRUE(loaded.ok);
    const auto& materials = loaded.model.Materials();
    // Materials keep the order of the file. The Kd and Ns lines ahead of the first newmtl neither
    // create a material nor leak into the first one.
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0].name, "a");
    EXPECT_EQ(materials[0].diffuse[0], 0.5f);
    EXPECT_EQ(materials[0].diffuse[2], 1.0f);
    // Kd gives three values; the fourth component is filled with 1.
    EXPECT_EQ(materials[0].diffuse[3], 1.0f);
    EXPECT_EQ(materials[0].ambient[2], 0.3f);
    EXPECT_EQ(materials[0].shininess, 1.5f); // "Ni" after "Ns" wins
    EXPECT_TRUE(materials[0].texturePath.empty());
    // Every "m" line sets the texture, the last one winning; only the file name is kept.
    EXPECT_EQ(materials[1].texturePath, (dir / u"y.png").ToUtf8());
    // Material b has no Kd line, so it shows the default and not the value of material a.
    EXPECT_EQ(materials[1].diffuse[0], 0.8f);

    struct Bad {
        const char* what;
        std::string mtl;
    };
    // loadMtl is called directly here, on a fresh model each time, so its own result is seen
    // rather than that of an OBJ load.
    for (const Bad& bad :
         {Bad{"newmtl without a name", "newmtl\n"}, Bad{"Kd of two values", "newmtl a\nKd 1 2\n"},
          Bad{"map without a name", "newmtl a\nmap_Kd\n"}}) {
        SCOPED_TRACE(bad.what);
        CztObjModel model;
        ASSERT_TRUE(ZtTestWrite(dir / u"bad.mtl", bad.mtl));
        EXPECT_FALSE(model.loadMtl(dir / u"bad.mtl"));
    }
}

// Names from the files never reach outside the model's folder, and a missing library is no failure.
TEST(CztObjModel, LibraryAndTextureStayBesideTheModel) {
    ZtTestFolder outer;
    const CztString inner = outer / u"inner/";
    ASSERT_TRUE(std::filesystem::create_directory(inner.ToUtf8()));
    // Two libraries with the same file name, one in the parent folder and one beside the model.
    // The name of the loaded material tells which of them was read for "../x.mtl".
    ASSERT_TRUE(ZtTestWrite(outer / u"x.mtl", "newmtl outside\n"));
    ASSERT_TRUE(ZtTestWrite(inner + u"x.mtl", "newmtl inside\nmap_Kd ../x.png\n"));
    ASSERT_TRUE(
        ZtTestWrite(inner + u"model.obj", "mtllib ../x.mtl\n" + std::string(kTriangle) + "f 1 2 3\n"));
    CztObjModel model;
    model.SetFolder(inner);
    ASSERT_TRUE(model.loadObj(inner + u"model.obj"));
    // The library name is stored already cut down to its file name, so writers that repeat it
    // cannot point outside the folder either.
    EXPECT_EQ(model.GetMaterialLibrary(), "x.mtl");
    ASSERT_EQ(model.Materials().size(), 1u);
    EXPECT_EQ(model.Materials()[0].name, "inside");
    EXPECT_EQ(model.Materials()[0].texturePath, (inner + u"x.png").ToUtf8());

    CztObjModel missing;
    missing.SetFolder(outer.Path());
    ASSERT_TRUE(ZtTestWrite(outer / u"m.obj", "mtllib none.mtl\n" + std::string(kTriangle) + "f 1 2 3\n"));
    EXPECT_TRUE(missing.loadObj(outer / u"m.obj"));
    EXPECT_EQ(missing.GetTriangleCount(), 1);
    EXPECT_TRUE(missing.Materials().empty());
}

TEST(CztObjModel, PlainWriterRoundTrip) {
    ZtTestFolder dir;
    Loaded loaded;
    LoadFrom(dir, objtest::CubeObj(), loaded, {{"cube.mtl", objtest::CubeMtl()}});
    ASSERT_TRUE(loaded.ok);
    CztObjModel& m = loaded.model;
    // Without the modified flag saveObj would copy the source file, and the checks below would
    // look at the input text instead of the writer's output.
    m.SetModified(true);
    m.SetBuildText(u"7.1");
    ASSERT_TRUE(m.saveObj(dir / u"out.obj"));
    const std::string text = *ZtTestRead(dir / u"out.obj");
    EXPECT_EQ(text.rfind("# OBJ File Generated by Tressane Build 7.1\n" + std::string(57, '#') +
                             "\nmtllib cube.mtl\n",
                         0),
              0u);
    EXPECT_EQ(LinesStartingWith(text, "v ").size(), 8u);
    EXPECT_EQ(LinesStartingWith(text, "vt ").size(), 8u);
    EXPECT_EQ(LinesStartingWith(text, "vt ")[1], "vt 1.000000 0.000000 0");
    // The cube has eight normals, but the plain writer does not write them; the round trip below
    // therefore compares triangles and texture coordinates only.
    EXPECT_TRUE(LinesStartingWith(text, "vn").empty());
    EXPECT_EQ(LinesStartingWith(text, "usemtl "), (std::vector<std::string>{"usemtl paint", "usemtl photo"}));
    EXPECT_EQ(LinesStartingWith(text, "g "), (std::vector<std::string>{"g paint", "g photo"}));
    // Untextured material: no "/"; textured: vertex index twice.
    EXPECT_EQ(LinesStartingWith(text, "f ")[0], "f 1 3 2");
    EXPECT_EQ(LinesStartingWith(text, "f ")[4], "f 5/5 6/6 7/7");
    // A successful save makes the new file the source, so a later save without changes copies from
    // here.
    EXPECT_EQ(m.GetSourceObjPath(), dir / u"out.obj");

    CztObjModel back;
    back.SetFolder(dir.Path());
    ASSERT_TRUE(back.loadObj(dir / u"out.obj"));
    EXPECT_EQ(objtest::Triangles(back), objtest::Triangles(m));
    // Exact equality holds as long as the coordinates survive being printed with six decimals.
    EXPECT_EQ(back.TextureCoordinates(), m.TextureCoordinates());

    // A group whose name matches no material writes the first material's name.
    m.GetGroup("nomatch").faces = {0, 1, 2};
    ASSERT_TRUE(m.saveObj(dir / u"out.obj"));
    const std::string more = *ZtTestRead(dir / u"out.obj");
    EXPECT_EQ(LinesStartingWith(more, "usemtl ").back(), "usemtl paint");
    EXPECT_EQ(LinesStartingWith(more, "g ").back(), "g nomatch");
    EXPECT_EQ(LinesStartingWith(more, "f ").back(), "f 1 2 3");
}

TEST(CztObjModel, WritersWithoutLibraryOrCoordinates) {
    ZtTestFolder dir;
    Loaded loaded;
    LoadFrom(dir, std::string(kTriangle) + "vt 0 0\nusemtl bare\nf 1 2 3\n", loaded);
    ASSERT_TRUE(loaded.ok);
    // Only saveObj needs the flag to write from the arrays; saveObjMesh writes from them in any
    // case.
    loaded.model.SetModified(true);
    ASSERT_TRUE(loaded.model.saveObj(dir / u"plain.obj"));
    ASSERT_TRUE(loaded.model.saveObjMesh(dir / u"welded.obj", nullptr, true));
    for (const char16_t* name : {u"plain.obj", u"welded.obj"}) {
        SCOPED_TRACE(CztString(name).ToUtf8());
        const std::string text = *ZtTestRead(dir / name);
        EXPECT_TRUE(LinesStartingWith(text, "mtllib").empty());
        // No material: the group's own name; fewer coordinates than vertices: no texture indices.
        EXPECT_EQ(LinesStartingWith(text, "usemtl "), std::vector<std::string>{"usemtl bare"});
        EXPECT_EQ(LinesStartingWith(text, "f "), std::vector<std::string>{"f 1 2 3"});
    }
    // One coordinate for four vertices cannot be matched up by index, so the plain writer leaves
    // out the vt lines altogether.
    EXPECT_TRUE(LinesStartingWith(*ZtTestRead(dir / u"plain.obj"), "vt").empty());
}

TEST(CztObjModel, WeldedWriterMergesExactlyEqualPositions) {
    ZtTestFolder dir;
    Loaded loaded;
    // Vertices 1 and 4 share a position, 5 is -0 where 1 has 0 (equal), 6 differs in the last bit of x.
    LoadFrom(dir,
             "mtllib w.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 0\nv -0 0 0\nv 1.0000001 0 0\n"
             "vt 0 0\nvt 1 0\nvt 0 1\nvt 0 0\nvt 0 0\nvt 1 0\n"
             "usemtl tex\nf 1/1 2/2 3/3\nf 4/4 6/6 3/3\nusemtl flat\nf 5 2 3\n",
             loaded, {{"w.mtl", "newmtl tex\nmap_Kd t.png\nnewmtl flat\n"}});
    ASSERT_TRUE(loaded.ok);
    // The last argument only switches the g lines on or off. Vertices, faces and usemtl lines must
    // be the same both ways.
    for (const bool groups : {false, true}) {
        SCOPED_TRACE(groups);
        ASSERT_TRUE(loaded.model.saveObjMesh(dir / u"welded.obj", nullptr, groups));
        const std::string text = *ZtTestRead(dir / u"welded.obj");
        // Positions 1, 4 and 5 become 1, while 2 and 3 keep their numbers and 6 becomes 4. Texture
        // coordinates are not merged, so all six stay and a corner's two indices can differ: "f
        // 4/4 6/6 3/3" turns into "f 1/4 4/6 3/3", and "f 5 2 3" into "f 1 2 3".
        EXPECT_EQ(LinesStartingWith(text, "v ").size(), 4u);
        EXPECT_EQ(LinesStartingWith(text, "vt ").size(), 6u);
        EXPECT_EQ(LinesStartingWith(text, "f "),
                  (std::vector<std::string>{"f 1/1 2/2 3/3", "f 1/4 4/6 3/3", "f 1 2 3"}));
        EXPECT_EQ(LinesStartingWith(text, "g "),
                  groups ? (std::vector<std::string>{"g tex", "g flat"}) : std::vector<std::string>{});
        EXPECT_EQ(LinesStartingWith(text, "usemtl "),
                  (std::vector<std::string>{"usemtl tex", "usemtl flat"}));
    }
    // The welded writer never copies and changes no source path.
    EXPECT_EQ(loaded.model.GetSourceObjPath(), dir / u"model.obj");
}

TEST(CztObjModel, TransformIsRowMajorOnColumnVectors) {
    ZtTestFolder dir;
    Loaded loaded;
    LoadFrom(dir, "v 1 2 3\n", loaded);
    // For the point (1, 2, 3) the rows give x = 2 + 10 = 12, y = -1 + 20 = 19 and z = 2 * 3 + 30 =
    // 36. Read as columns, x would be -2. The 7 in the last row must have no effect: the result is
    // not divided by it.
    const double m[16] = {0, 1, 0, 10, -1, 0, 0, 20, 0, 0, 2, 30, 0, 0, 0, 7};
    ASSERT_TRUE(loaded.model.saveObj(dir / u"t.obj", m));
    EXPECT_EQ(LinesStartingWith(*ZtTestRead(dir / u"t.obj"), "v "),
              std::vector<std::string>{"v 12.000000 19.000000 36.000000"});
}

TEST(CztObjModel, UnchangedSavesCopyTheSource) {
    ZtTestFolder dir;
    Loaded loaded;
    // Comment, uneven blanks and the o and s lines would be lost if the file were written from the
    // arrays, so equal text proves a copy.
    const std::string source = "# odd   spacing kept\n" + objtest::CubeObj() + "o ignored\ns 1\n";
    LoadFrom(dir, source, loaded, {{"cube.mtl", objtest::CubeMtl()}});
    ASSERT_TRUE(loaded.ok);
    CztObjModel& m = loaded.model;
    ASSERT_TRUE(m.saveObj(dir / u"copy.obj"));
    EXPECT_EQ(*ZtTestRead(dir / u"copy.obj"), source);
    // The second argument asks for the texture copies, the third for the library file itself.
    ASSERT_TRUE(m.saveMat(dir / u"copy.mtl", false, true));
    EXPECT_EQ(*ZtTestRead(dir / u"copy.mtl"), objtest::CubeMtl());

    // With a transform the arrays are written, and the next unchanged save copies that file.
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Even an identity matrix counts as a transform, so passing one forces a write although
    // nothing was modified.
    ASSERT_TRUE(m.saveObj(dir / u"written.obj", identity));
    const std::string written = *ZtTestRead(dir / u"written.obj");
    EXPECT_NE(written, source);
    ASSERT_TRUE(m.saveObj(dir / u"again.obj"));
    EXPECT_EQ(*ZtTestRead(dir / u"again.obj"), written);

    // The source under another spelling, or through a link, is left as it is.
    const std::string before = *ZtTestRead(dir / u"written.obj");
    // All three targets below are the source file itself. Opening one of them for writing before
    // reading would empty the file, so the save has to recognise the same file by more than its
    // path text.
    ASSERT_EQ(::symlink(dir.Native(u"written.obj").c_str(), dir.Native(u"link.obj").c_str()), 0);
    for (const CztString& target : {dir / u"written.obj", dir.Path() + u"./written.obj", dir / u"link.obj"}) {
        EXPECT_TRUE(m.saveObj(target));
        EXPECT_EQ(*ZtTestRead(dir / u"written.obj"), before);
    }

    // A source that went away: the copy fails and says so.
    ASSERT_TRUE(std::filesystem::remove(dir.Native(u"written.obj")));
    // No target may be left behind by the failed copy, not even an empty one.
    EXPECT_FALSE(m.saveObj(dir / u"lost.obj"));
    EXPECT_FALSE(ZtTestExists(dir / u"lost.obj"));
}

TEST(CztObjModel, FailedWritesKeepTheOldFile) {
    ZtTestFolder dir;
    Loaded loaded;
    LoadFrom(dir, objtest::GridObj(20), loaded, {{"grid.mtl", "newmtl grid\nmap_Kd grid.png\n"}});
    ASSERT_TRUE(loaded.ok);
    // 4096 bytes are above the cap of 1024 set below, so copying the texture has to fail part of
    // the way through.
    ASSERT_TRUE(ZtTestWrite(dir / u"grid.png", std::string(4096, 'p')));
    CztObjModel& m = loaded.model;
    m.SetModified(true);
    const std::string old = "old contents\n";
    for (const char16_t* name : {u"a.obj", u"b.obj", u"a.mtl", u"c.mtl"}) {
        ASSERT_TRUE(ZtTestWrite(dir / name, old));
    }
    {
        // The cap lasts only for this block; the checks and the files written after it are not
        // limited.
        ZtTestFileSizeCap cap(1024);
        EXPECT_FALSE(m.saveObj(dir / u"a.obj"));
        EXPECT_FALSE(m.saveObjMesh(dir / u"b.obj", nullptr, false));
        m.SetModified(false);
        EXPECT_FALSE(m.saveObj(dir / u"c.obj")); // the copy of the source fails
        // Source and target folder are the same here. The prefix makes the target a_grid.png, so
        // that a real copy is attempted instead of the texture meeting itself.
        m.SetFilePrefix(u"a_");
        EXPECT_FALSE(m.saveMat(dir / u"a.mtl", true, false)); // the texture copy fails
        m.SetFilePrefix(u"");
        m.SetModified(true);
    }
    EXPECT_EQ(*ZtTestRead(dir / u"a.obj"), old);
    EXPECT_EQ(*ZtTestRead(dir / u"b.obj"), old);
    EXPECT_FALSE(ZtTestExists(dir / u"c.obj"));
    EXPECT_FALSE(ZtTestExists(dir / u"a_grid.png"));
    // A failed save must not move the source path, or the next unchanged save would copy from a
    // file that was never completed.
    EXPECT_EQ(m.GetSourceObjPath(), dir / u"model.obj");

    if (::geteuid() != 0) { // root writes into read-only folders
        const CztString locked = dir / u"locked/";
        ASSERT_TRUE(std::filesystem::create_directory(locked.ToUtf8()));
        ASSERT_TRUE(ZtTestWrite(locked + u"a.obj", old));
        // Only the folder loses its write permission, the file in it is left alone. The save is
        // expected to fail because no new file can be created there, and the old a.obj must stay
        // whole.
        std::filesystem::permissions(locked.ToUtf8(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(m.saveObj(locked + u"a.obj"));
        EXPECT_FALSE(m.saveMat(locked + u"a.mtl", false, true));
        // Write permission has to come back before the test ends, since entries of a read-only
        // folder cannot be removed.
        std::filesystem::permissions(locked.ToUtf8(), std::filesystem::perms::owner_all);
        EXPECT_EQ(*ZtTestRead(locked + u"a.obj"), old);
    }
}

TEST(CztObjModel, MaterialWriterAndTextureCopies) {
    ZtTestFolder dir;
    Loaded loaded;
    LoadFrom(dir, objtest::CubeObj(), loaded, {{"cube.mtl", objtest::CubeMtl()}, {"photo.png", "png bytes"}});
    ASSERT_TRUE(loaded.ok);
    CztObjModel& m = loaded.model;
    m.SetModified(true);
    m.SetFilePrefix(u"my_");
    ASSERT_TRUE(m.saveMat(dir / u"out.mtl", true, true));
    // The whole text is compared, so the order of lines and the six decimals are fixed as well.
    // The prefix must appear both in map_Kd and in the name of the copied file, or the library
    // would point at a missing texture. The untextured material gets no map_Kd line.
    EXPECT_EQ(*ZtTestRead(dir / u"out.mtl"),
              "newmtl paint\nKa 0.100000 0.100000 0.100000\nKd 0.500000 0.250000 0.125000\n"
              "Ks 0.000000 0.000000 0.000000\nd 1\nNs 5.000000\nillum 1\n"
              "newmtl photo\nKa 0.200000 0.200000 0.200000\nKd 1.000000 1.000000 1.000000\n"
              "Ks 0.000000 0.000000 0.000000\nd 1\nNs 1.000000\nillum 1\nmap_Kd my_photo.png\n");
    EXPECT_EQ(*ZtTestRead(dir / u"my_photo.png"), "png bytes");
    EXPECT_EQ(m.GetSourceMtlPath(), dir / u"out.mtl");

    // A missing texture is reported, not a failure.
    ASSERT_TRUE(std::filesystem::remove(dir.Native(u"photo.png")));
    m.SetFilePrefix(u"");
    // This call asks for textures only, so no library file may appear even though the result is
    // true.
    EXPECT_TRUE(m.saveMat(dir / u"again.mtl", true, false));
    EXPECT_FALSE(ZtTestExists(dir / u"again.mtl"));
}

TEST(CztObjModel, ExportForCommandWritesBothAndClearsModified) {
    ZtTestFolder dir;
    Loaded loaded;
    LoadFrom(dir, objtest::CubeObj(), loaded, {{"cube.mtl", objtest::CubeMtl()}, {"photo.png", "png"}});
    ASSERT_TRUE(loaded.ok);
    // A folder of its own, so the texture can be copied under its unchanged name without meeting
    // the source. The library keeps the name from the mtllib line, cube.mtl, and does not follow
    // mesh.obj.
    const CztString out = dir / u"out/";
    ASSERT_TRUE(std::filesystem::create_directory(out.ToUtf8()));
    loaded.model.SetModified(true);
    EXPECT_TRUE(loaded.model.ExportForCommand(out + u"mesh.obj"));
    EXPECT_FALSE(loaded.model.IsModified());
    EXPECT_TRUE(ZtTestExists(out + u"mesh.obj"));
    EXPECT_TRUE(ZtTestExists(out + u"cube.mtl"));
    EXPECT_EQ(*ZtTestRead(out + u"photo.png"), "png");
}

} // namespace
