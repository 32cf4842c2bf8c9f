// Opening and saving a whole project (compressed UTF-16 document of shots, 100 000 locators and
// 500 000 markers). The load runs beside two parsers reading the same compressed file in process and
// building nothing: Xerces' SAX2 reader on zlib's gzread, and libxml2's xmlReader (which expands gzip
// itself); they are the floor under any load, not the same work. Our own reading road with nothing
// built (the same expanding thread and parser settings) is the third: the load less that parse is
// what our handlers and the database build cost, printed as their share of the parse. The save runs
// beside command-line tools on the same bytes: SAXPrint writing UTF-16LE then gzip -6 (the level of
// our save). The gzip pairs print which share of each save the compression takes, and our
// compression beside gzip's. KILVO_BENCH_SMOKE=1 makes everything 50 times smaller, for a quick run.
#include "bench/benchRatio.h"
#include "bench/benchShots.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztShot.h"
#include "docio/ztLoadProject.h"
#include "docio/ztProjectFile.h"
#include "docio/ztSaveProject.h"
#include "foundation/ztGzip.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlLocator.h"
#include "ztml/elements/ztmlMarker.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

namespace {

int Scale() {
    const char* smoke = std::getenv("KILVO_BENCH_SMOKE");
    return smoke != nullptr && *smoke != '\0' && *smoke != '0' ? 50 : 1;
}

class ShotMaker : public CztCreateShotHandler {
public:
    CztShot* CreateShot() override { return new CztShot; }
};

// Runs a shell line; true when it exits with 0.
bool Shell(const std::string& line) {
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

struct Project {
    Project() {
        const int scale = Scale();
        const int locators = 100000 / scale;
        const int shots = 500 / scale;
        const int markersPerShot = 1000;
        CztmlDocument document;
        CztmlProject* project = document.CreateProject();
        project->SetVersion(u"1.4.10");
        CztmlCameraInfo* device = project->AddCameraInfo();
        device->SetIndex(1);
        device->SetWidth(6000);
        device->SetHeight(4000);
        for (int l = 1; l <= locators; ++l) {
            CztmlLocator* locator = project->AddLocator();
            locator->SetIndex(static_cast<std::uint32_t>(l));
            locator->SetAutomatic(l % 10 != 0);
            if (l % 10 == 0) {
                locator->SetName(u"Point " + CztString().FormatInt(l).Text());
            }
            CztmlPosition* position = locator->AddPosition();
            position->SetX(l * 0.318309886183791);
            position->SetY(-l * 1.4142135623730951);
            position->SetZ(2.718281828459045 + 1e-5 * l);
        }
        for (int s = 1; s <= shots; ++s) {
            CztmlImageFrame* image = AddBenchShot(*project, s);
            for (int m = 0; m < markersPerShot; ++m) {
                CztmlMarker* marker = image->AddMarker();
                marker->SetIndex(static_cast<std::uint32_t>((s * 7919 + m * 104729) % locators + 1));
                marker->SetX(((s * 7919 + m * 104729) % 5000) / 50.0);
                marker->SetY(((s * 104729 + m * 7919) % 4000) / 40.0);
            }
        }
        if (!ZtWriteDocumentFile(document, CztString(xml), true) ||
            !ZtGzipFile(CztString(xml), CztString(packed))) {
            std::fprintf(stderr, "the benchmark document cannot be written\n");
            std::exit(1);
        }
        std::printf("load document: %lld bytes of UTF-16, %lld compressed\n", FileSize(xml),
                    FileSize(packed));

        // The save writes the loaded project whole: shots with their markers, and the locators.
        saved.SetCreateShotHandler(&maker);
        if (!loadProjectDocument(saved, CztString(packed), -1, nullptr)) {
            std::fprintf(stderr, "the benchmark document does not load\n");
            std::exit(1);
        }
        if (!saveProject(saved, CztString(savedXml), 2, -1, true, false, nullptr, false)) {
            std::fprintf(stderr, "the benchmark database does not save\n");
            std::exit(1);
        }
        std::printf("save document: %lld bytes of UTF-16\n", FileSize(savedXml));
    }

    QTemporaryDir dir;
    std::string xml = dir.path().toStdString() + "/scene.xml";
    std::string packed = dir.path().toStdString() + "/scene.3dp";
    std::string savedXml = dir.path().toStdString() + "/saved.xml";
    std::string out = dir.path().toStdString() + "/out.3dp";
    std::string printed = dir.path().toStdString() + "/printed.xml";
    ShotMaker maker;
    CztDatabase saved{false};
};

Project& TheProject() {
    static Project project;
    return project;
}

double ProcessSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The document expands on a thread of its own while the parse reads it: the CPU column is the
// parsing thread's alone, and "allThreadsMs" the load's CPU time on every thread, which is the
// time to compare with the peers' CPU time (they expand on their one thread).
void BM_ProjectLoad(benchmark::State& state) {
    Project& p = TheProject();
    double allThreads = 0.0;
    for (auto _ : state) {
        const double start = ProcessSeconds();
        auto database = std::make_unique<CztDatabase>(false);
        database->SetCreateShotHandler(&p.maker);
        if (!loadProjectDocument(*database, CztString(p.packed), -1, nullptr)) {
            state.SkipWithError("the project did not load");
        }
        allThreads += ProcessSeconds() - start;
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
    state.counters["allThreadsMs"] =
        1e3 * allThreads / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond);

// The load's own reading road, building nothing: the parse that every load pays.
void BM_ProjectParseOnly(benchmark::State& state) {
    Project& p = TheProject();
    double allThreads = 0.0;
    for (auto _ : state) {
        const double start = ProcessSeconds();
        std::string reason;
        if (!ZtScanProjectFile(CztString(p.packed), reason)) {
            state.SkipWithError(("the project did not read: " + reason).c_str());
        }
        allThreads += ProcessSeconds() - start;
    }
    state.counters["allThreadsMs"] =
        1e3 * allThreads / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_ProjectParseOnly)->Unit(benchmark::kMillisecond);

// The compressed file as Xerces reads it: through gzread, as the project loader does. Xerces deletes
// the stream after the parse, so a read error is kept by the source.
class GzipStream : public xercesc::BinInputStream {
public:
    GzipStream(gzFile file, bool& failed) : file(file), failed(failed) {}
    ~GzipStream() override { gzclose(file); }
    XMLFilePos curPos() const override { return position; }
    XMLSize_t readBytes(XMLByte* const to, const XMLSize_t maxToRead) override {
        const int n = gzread(file, to, static_cast<unsigned>(std::min<XMLSize_t>(maxToRead, INT_MAX)));
        failed = failed || n < 0;
        const XMLSize_t read = n > 0 ? static_cast<XMLSize_t>(n) : 0;
        position += read;
        return read;
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    gzFile file;
    bool& failed;
    XMLFilePos position = 0;
};

class GzipSource : public xercesc::InputSource {
public:
    explicit GzipSource(const std::string& path) : InputSource(path.c_str()), path(path) {}
    xercesc::BinInputStream* makeStream() const override {
        gzFile file = gzopen(path.c_str(), "rb");
        if (file == nullptr) {
            return nullptr;
        }
        gzbuffer(file, 1 << 17);
        failed = false;
        return new GzipStream(file, failed);
    }
    bool Failed() const { return failed; }

private:
    std::string path;
    mutable bool failed = true;
};

// Counts elements and attributes, as SAXCount does, and keeps nothing; a fatal error throws.
class CountingHandler : public xercesc::DefaultHandler {
public:
    void startElement(const XMLCh*, const XMLCh*, const XMLCh*,
                      const xercesc::Attributes& attributes) override {
        ++elements;
        this->attributes += static_cast<long>(attributes.getLength());
    }
    long elements = 0;
    long attributes = 0;
};

void BM_GzreadXercesSax2(benchmark::State& state) {
    Project& p = TheProject();
    xercesc::XMLPlatformUtils::Initialize();
    {
        const std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
        reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
        CountingHandler handler;
        reader->setContentHandler(&handler);
        reader->setErrorHandler(&handler);
        for (auto _ : state) {
            handler.elements = 0;
            GzipSource source(p.packed);
            try {
                reader->parse(source);
            } catch (const xercesc::XMLException&) {
                state.SkipWithError("Xerces did not read the document");
                break;
            } catch (const xercesc::SAXException&) {
                state.SkipWithError("Xerces did not read the document");
                break;
            }
            if (source.Failed() || handler.elements == 0) {
                state.SkipWithError("the compressed document did not read");
                break;
            }
        }
        state.counters["elements"] = static_cast<double>(handler.elements);
    }
    xercesc::XMLPlatformUtils::Terminate();
}
BENCHMARK(BM_GzreadXercesSax2)->Unit(benchmark::kMillisecond);

void BM_Libxml2Reader(benchmark::State& state) {
    Project& p = TheProject();
    long elements = 0;
    for (auto _ : state) {
        xmlTextReaderPtr reader =
            xmlReaderForFile(p.packed.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
        if (reader == nullptr) {
            state.SkipWithError("libxml2 did not open the document");
            break;
        }
        elements = 0;
        long attributes = 0;
        int status = 0;
        while ((status = xmlTextReaderRead(reader)) == 1) {
            if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT) {
                ++elements;
                attributes += xmlTextReaderAttributeCount(reader);
            }
        }
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(attributes);
        if (status != 0 || elements == 0) {
            state.SkipWithError("libxml2 did not read the document");
            break;
        }
    }
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_Libxml2Reader)->Unit(benchmark::kMillisecond);

void BM_ProjectSave(benchmark::State& state) {
    Project& p = TheProject();
    for (auto _ : state) {
        if (!saveProject(p.saved, CztString(p.out), 2, -1, false, false, nullptr, false)) {
            state.SkipWithError("the project did not save");
        }
    }
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond);

void BM_ProjectSaveGzipPart(benchmark::State& state) {
    Project& p = TheProject();
    for (auto _ : state) {
        if (!ZtGzipFile(CztString(p.savedXml), CztString(p.out))) {
            state.SkipWithError("the document did not compress");
        }
    }
}
BENCHMARK(BM_ProjectSaveGzipPart)->Unit(benchmark::kMillisecond);

void BM_SaxPrintGzip(benchmark::State& state) {
    Project& p = TheProject();
    const std::string line = "SAXPrint -x=UTF-16LE " + Quoted(p.savedXml) + " > " + Quoted(p.printed) +
                             " && gzip -6 -c " + Quoted(p.printed) + " > " + Quoted(p.out);
    for (auto _ : state) {
        if (!Shell(line)) {
            state.SkipWithError("SAXPrint or gzip failed (libxerces-c-samples installed?)");
        }
    }
}
BENCHMARK(BM_SaxPrintGzip)->Unit(benchmark::kMillisecond);

void BM_SaxPrintGzipGzipPart(benchmark::State& state) {
    Project& p = TheProject();
    const std::string line = "gzip -6 -c " + Quoted(p.printed) + " > " + Quoted(p.out);
    for (auto _ : state) {
        if (!Shell(line)) {
            state.SkipWithError("gzip failed");
        }
    }
}
BENCHMARK(BM_SaxPrintGzipGzipPart)->Unit(benchmark::kMillisecond);

const KilvoBenchPairRegistration kLoadXerces("BM_ProjectLoad", "BM_GzreadXercesSax2");
const KilvoBenchPairRegistration kLoadLibxml2("BM_ProjectLoad", "BM_Libxml2Reader");
// Not ours against a peer: what our handlers and the database build add to our own parse.
const KilvoBenchShareRegistration kLoadHandlers("BM_ProjectLoad", "BM_ProjectParseOnly");
const KilvoBenchPairRegistration kSave("BM_ProjectSave", "BM_SaxPrintGzip");
// Not ours against a peer: the share of each save spent compressing.
const KilvoBenchPairRegistration kOurGzipShare("BM_ProjectSaveGzipPart", "BM_ProjectSave");
const KilvoBenchPairRegistration kPeerGzipShare("BM_SaxPrintGzipGzipPart", "BM_SaxPrintGzip");
// Our parallel deflate beside gzip -6 on the document as SAXPrint writes it (the same UTF-16 text).
const KilvoBenchPairRegistration kGzip("BM_ProjectSaveGzipPart", "BM_SaxPrintGzipGzipPart");

} // namespace
