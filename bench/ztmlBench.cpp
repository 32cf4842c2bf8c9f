// Reading and writing a project-sized document (1000 shots of 100 markers, UTF-16), and reading a
// mesh of 90000 vertices, beside libxml2 reading the same files into its tree and writing that tree
// back as UTF-16.
#include "bench/benchRatio.h"
#include "bench/benchShots.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlMesh.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/reader/ztmlParser.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <string>

namespace {

// Writes the project once with our own writer; both readers then load that same file. The folder
// is declared before the paths built from it.
struct Files {
    Files() {
        CztmlDocument document;
        CztmlProject* project = document.CreateProject();
        for (int s = 1; s <= 1000; ++s) {
            CztmlImageFrame* image = AddBenchShot(*project, s);
            for (int m = 1; m <= 100; ++m) {
                CztmlMarker* marker = image->AddMarker();
                // Unique over the whole project: shot 1 takes 101 to 200, shot 2 takes 201 to 300.
                marker->SetIndex(static_cast<std::uint32_t>(s * 100 + m));
                // Spreads the markers over 0 to 100 without a random generator, so every run
                // writes the same file. Shot 1, marker 1 gives 112648 % 6000 = 4648, so x is about
                // 77.4667. The tiny added term gives the numbers long fractions, which makes
                // writing and parsing them real work.
                marker->SetX(100.0 * ((s * 7919 + m * 104729) % 6000) / 6000.0 + 1e-7 * m);
                marker->SetY(100.0 * ((s * 104729 + m * 7919) % 4000) / 4000.0 + 1e-7 * s);
                marker->SetResidualError(0.01 * m);
            }
        }
        ZtWriteDocumentFile(document, CztString(path), true);
    }
    QTemporaryDir dir;
    std::string path = dir.path().toStdString() + "/scene.zti";
    std::string out = dir.path().toStdString() + "/out.zti";
};

Files& TheFiles() {
    static Files files;
    return files;
}

// A scene object holding a triangulated grid of 300 x 300 vertices: one element per vertex, texture
// coordinate and face, as a scanned mesh is stored.
constexpr int kGrid = 300;
// Two triangles for each of the 299 x 299 cells, 178,802 in all. BM_ZtmlReadMesh checks the count
// it reads against this.
constexpr int kMeshFaces = 2 * (kGrid - 1) * (kGrid - 1);

struct MeshFile {
    MeshFile() {
        CztmlDocument document;
        CztmlMesh* mesh = document.CreateProject()->AddSceneObject()->AddMesh();
        for (int y = 0; y < kGrid; ++y) {
            for (int x = 0; x < kGrid; ++x) {
                CztmlVertex* vertex = mesh->AddVertex();
                vertex->SetX(x * 0.0123456789);
                vertex->SetY(y * 0.0987654321);
                vertex->SetZ(0.001 * ((x * 7919 + y * 104729) % 1000));
                CztmlTextureCoordinate* coordinate = mesh->AddTextureCoordinate();
                // Dividing by 299 rather than 300 makes the last column and row reach exactly 1.
                coordinate->SetU(static_cast<double>(x) / (kGrid - 1));
                coordinate->SetV(static_cast<double>(y) / (kGrid - 1));
            }
        }
        for (int y = 0; y + 1 < kGrid; ++y) {
            for (int x = 0; x + 1 < kGrid; ++x) {
                // Vertex numbers in the file start at 1 and run along the rows, in the order the
                // loop above added them. The first cell has corner 1 and gives the triangles 1, 2,
                // 302 and 1, 302, 301.
                const int corner = y * kGrid + x + 1;
                for (const auto& triangle :
                     {std::array<int, 3>{corner, corner + 1, corner + kGrid + 1},
                      std::array<int, 3>{corner, corner + kGrid + 1, corner + kGrid}}) {
                    CztmlFace* face = mesh->AddFace();
                    for (const int v : triangle) {
                        face->AddVertex(v);
                        // Every face corner shares normal 1, the single one added after the loops.
                        face->AddNormal(1);
                        face->AddTextureCoordinate(v);
                    }
                }
            }
        }
        mesh->AddNormal()->SetZ(1.0);
        ZtWriteDocumentFile(document, CztString(path), true);
    }
    QTemporaryDir dir;
    std::string path = dir.path().toStdString() + "/mesh.zti";
};

MeshFile& TheMeshFile() {
    static MeshFile file;
    return file;
}

// Document and parser are new in each iteration, so building and releasing the elements are both
// timed. The shot count guards against a read that succeeds but stops short.
void BM_ZtmlRead(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state) {
        CztmlDocument document;
        CztmlParser parser;
        if (!parser.parseXmlFile(CztString(f.path), document) ||
            document.GetProject()->GetShotCount() != 1000) {
            state.SkipWithError("the document did not read");
        }
    }
}
BENCHMARK(BM_ZtmlRead)->Unit(benchmark::kMillisecond);

// The tree is freed inside the loop, to match our document's destruction in BM_ZtmlRead.
// XML_PARSE_NONET keeps the parser from fetching anything over the network.
void BM_Libxml2Read(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state) {
        xmlDocPtr document = xmlReadFile(f.path.c_str(), nullptr, XML_PARSE_NONET);
        if (document == nullptr) {
            state.SkipWithError("libxml2 did not read the document");
        }
        xmlFreeDoc(document);
    }
}
BENCHMARK(BM_Libxml2Read)->Unit(benchmark::kMillisecond);

// The document is read before the loop, so the timing covers the writing alone. BM_Libxml2Write
// does the same with its tree.
void BM_ZtmlWrite(benchmark::State& state) {
    Files& f = TheFiles();
    CztmlDocument document;
    CztmlParser parser;
    parser.parseXmlFile(CztString(f.path), document);
    for (auto _ : state) {
        if (!ZtWriteDocumentFile(document, CztString(f.out), true)) {
            state.SkipWithError("the document was not written");
        }
    }
}
BENCHMARK(BM_ZtmlWrite)->Unit(benchmark::kMillisecond);

void BM_Libxml2Write(benchmark::State& state) {
    Files& f = TheFiles();
    xmlDocPtr document = xmlReadFile(f.path.c_str(), nullptr, XML_PARSE_NONET);
    for (auto _ : state) {
        // The encoding is named because the comparison is with UTF-16 output. The call returns the
        // number of bytes written, or -1 on failure.
        if (xmlSaveFileEnc(f.out.c_str(), document, "UTF-16LE") < 0) {
            state.SkipWithError("libxml2 did not write the document");
        }
    }
    xmlFreeDoc(document);
}
BENCHMARK(BM_Libxml2Write)->Unit(benchmark::kMillisecond);

void BM_ZtmlReadMesh(benchmark::State& state) {
    MeshFile& f = TheMeshFile();
    for (auto _ : state) {
        CztmlDocument document;
        CztmlParser parser;
        if (!parser.parseXmlFile(CztString(f.path), document) ||
            document.GetProject()->GetSceneObject(0)->GetMesh()->GetFaceCount() != kMeshFaces) {
            state.SkipWithError("the mesh did not read");
        }
    }
}
BENCHMARK(BM_ZtmlReadMesh)->Unit(benchmark::kMillisecond);

void BM_Libxml2ReadMesh(benchmark::State& state) {
    MeshFile& f = TheMeshFile();
    for (auto _ : state) {
        // XML_PARSE_HUGE lifts the built-in size limits of libxml2, so that they cannot stop the
        // reading of this large document.
        xmlDocPtr document = xmlReadFile(f.path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
        if (document == nullptr) {
            state.SkipWithError("libxml2 did not read the mesh");
        }
        xmlFreeDoc(document);
    }
}
BENCHMARK(BM_Libxml2ReadMesh)->Unit(benchmark::kMillisecond);

// These strings must equal the names of the registered functions, so renaming a benchmark means
// changing its pair here too.
const KilvoBenchPairRegistration kRead("BM_ZtmlRead", "BM_Libxml2Read");
const KilvoBenchPairRegistration kReadMesh("BM_ZtmlReadMesh", "BM_Libxml2ReadMesh");
const KilvoBenchPairRegistration kWrite("BM_ZtmlWrite", "BM_Libxml2Write");

} // namespace
