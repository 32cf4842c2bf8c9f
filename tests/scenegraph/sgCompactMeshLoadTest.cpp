// The compact mesh's worker load. The OBJ file is a named pipe, so the worker waits inside the load
// until the test writes the file: what the node does meanwhile is seen deterministically.
#include "scenegraph/mesh/sgCompactMesh.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/scenegraph/objTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace {

void Feed(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary); // blocks until the worker opened the pipe
    out << text;
}

TEST(CsgCompactMeshLoad, NothingHappensUntilTheWorkerHasLoaded) {
    ZtTestFolder dir;
    ASSERT_EQ(::mkfifo(dir.Native(u"grid.obj").c_str(), 0600), 0);
    CsgCompactMesh mesh;
    ASSERT_TRUE(mesh.StartLoad(dir / u"grid.obj"));
    EXPECT_TRUE(mesh.IsLoading());
    EXPECT_FALSE(mesh.GetModel().IsReady());
    EXPECT_FALSE(mesh.StartLoad(dir / u"grid.obj"));
    EXPECT_FALSE(mesh.Load(dir / u"grid.obj"));
    EXPECT_FALSE(mesh.DeleteSelectedTriangles());
    EXPECT_FALSE(mesh.RemoveUnusedVertices());
    EXPECT_FALSE(mesh.ExportObj(dir / u"out.obj", true, true));
    EXPECT_TRUE(mesh.GetBoundingBox(false).IsEmpty());
    EXPECT_FALSE(ZtTestExists(dir / u"out.obj"));

    Feed(dir.Native(u"grid.obj"), objtest::GridObj(30));
    mesh.WaitForLoad();
    EXPECT_FALSE(mesh.IsLoading());
    EXPECT_TRUE(mesh.WasLoaded());
    EXPECT_TRUE(mesh.GetModel().IsReady());
    EXPECT_EQ(mesh.GetModel().GetTriangleCount(), 2 * 30 * 30);
    EXPECT_NEAR(mesh.GetBoundingBox(false).GetSize().x, 30, 1e-9);
    mesh.GetModel().GetGroup("grid").selected = {0};
    EXPECT_TRUE(mesh.DeleteSelectedTriangles());
}

TEST(CsgCompactMeshLoad, DestroyingTheNodeMidLoadWaits) {
    ZtTestFolder dir;
    ASSERT_EQ(::mkfifo(dir.Native(u"grid.obj").c_str(), 0600), 0);
    std::thread writer;
    {
        CsgCompactMesh mesh;
        ASSERT_TRUE(mesh.StartLoad(dir / u"grid.obj"));
        writer = std::thread([&dir] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Feed(dir.Native(u"grid.obj"), objtest::GridObj(20));
        });
    }
    writer.join();
}

} // namespace
