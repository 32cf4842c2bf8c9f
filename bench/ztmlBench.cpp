// Reading and writing a project-sized document (1000 shots of 100 markers, UTF-16), beside libxml2
// reading the same file into its tree and writing that tree back as UTF-16.
#include "bench/benchRatio.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/reader/ztmlParser.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

namespace {

struct Files {
    Files() {
        CztmlDocument document;
        CztmlProject* project = document.CreateProject();
        for (int s = 1; s <= 1000; ++s) {
            CztmlShot* shot = project->AddShot();
            shot->SetIndex(static_cast<std::uint32_t>(s));
            shot->SetCameraInfoIndex(1);
            shot->SetWidth(6000);
            shot->SetHeight(4000);
            CztmlCameraFrame* frame = shot->AddCameraFrame();
            frame->SetCalibrated(true);
            frame->SetFovX(53.130102354155987 + s * 1e-3);
            CztmlTranslation* position = frame->AddTranslation();
            position->SetX(s * 0.318309886183791);
            position->SetY(-s * 1.4142135623730951);
            position->SetZ(2.718281828459045);
            frame->AddRotation()->SetX(123.45678901234567 - s);
            CztmlImagePlane* plane = shot->AddImagePlane();
            plane->SetImage(u"images/photo_" + CztString().FormatInt(s).Text() + u".jpg");
            CztmlImageFrame* image = plane->AddImageFrame();
            for (int m = 1; m <= 100; ++m) {
                CztmlMarker* marker = image->AddMarker();
                marker->SetIndex(static_cast<std::uint32_t>(s * 100 + m));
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
        if (xmlSaveFileEnc(f.out.c_str(), document, "UTF-16LE") < 0) {
            state.SkipWithError("libxml2 did not write the document");
        }
    }
    xmlFreeDoc(document);
}
BENCHMARK(BM_Libxml2Write)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration kRead("BM_ZtmlRead", "BM_Libxml2Read");
const KilvoBenchPairRegistration kWrite("BM_ZtmlWrite", "BM_Libxml2Write");

} // namespace
