/*
 * Drives the import and export kernel through its real entry points, with a recording project
 * reader and writer behind it and files in a temporary folder. Options and selections travel as
 * numbered requests through the data server, and results are read back the same way or from the
 * kernel. Project files go straight to the reader and writer. Formats described in .ztio files run
 * a translator program instead: export writes an intermediate document for it to convert, and
 * import loads what it produces. Environment variables steer that program and log its arguments.
 */
#include "database/kernels/ztIOKernel.h"
#include "kernelTestSupport.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlValues.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace {

QString Q(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString Z(const QString& text) { return CztString(text.toStdU16String()); }

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened yields a marker, so it is not mistaken for an empty file in a
    // comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A partial write or a failed flush also counts as failure, so a test does not go on with a
    // truncated file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// A reader and writer that write a small marker document and read files back as bytes.
class WritingProjectIo : public FakeProjectIo {
public:
    CztmlDocument* CreateDocument(CztDatabase&, const CztString& path, bool remember) override {
        // Remembered because writeDocumentFile receives no path and writes to the latest one
        // recorded here. CreateDocument must therefore have run first.
        created.push_back(path);
        EXPECT_FALSE(remember);
        auto* document = new CztmlDocument;
        // The project must exist before the document is returned, since writeDocumentFile reaches
        // the export preferences through it.
        document->CreateProject();
        return document;
    }
    bool exportDatabaseToDocument(CztDatabase&, CztmlDocument&, int imageFormat, int mask, bool plainCopy,
                                  bool leaveOut, bool sidecars) override {
        exportArgs = {imageFormat, mask, plainCopy, leaveOut, sidecars};
        return true;
    }
    bool ExportSelectionDocument(CztDatabase&, CztmlDocument&, int, int mask, bool) override {
        selectionMask = mask;
        return true;
    }
    // Takes ownership of the document and deletes it on success and on failure, so the caller must
    // not touch it afterwards. The unit and axis are copied first because the preferences are
    // reached through the document.
    bool writeDocumentFile(CztDatabase&, CztmlDocument* document, bool, bool, bool) override {
        CztmlExportPreferences* preferences = document->GetProject()->GetExportPreferences();
        EXPECT_NE(preferences, nullptr);
        if (preferences == nullptr) {
            delete document;
            return false;
        }
        linearUnit = preferences->GetLinearUnit();
        upAxis = preferences->GetUpAxis();
        delete document;
        return WriteAll(Q(created.back()), "<ZTML/>");
    }
    bool loadProjectDocument(CztDatabase& database, const CztString& path, int mode,
                             CsgGroup* target) override {
        // The bytes are captured before the load is recorded, because the kernel removes a
        // translator's output after importing it and the test could no longer read it.
        readBytes = ReadAll(Q(path));
        return FakeProjectIo::loadProjectDocument(database, path, mode, target);
    }

    std::vector<CztString> created;
    struct {
        // The starting values differ from those the export test expects for the format, mask and
        // plain copy, so an export that never reached the writer would show.
        int imageFormat = -1, mask = -1;
        bool plainCopy = false, leaveOut = true, sidecars = true;
    } exportArgs;
    int selectionMask = -1;
    int linearUnit = -1;
    int upAxis = -1;
    QByteArray readBytes;
};

// The title is empty, which gives the export format the name "Acme 2" but leaves two spaces in the
// import filter's "Acme  2". The exporter at the end has no translator and adds no format.
const char kDescription[] = R"(<ztio version="1.0">
  <exporter>
    <translator command="zt_test_translator" ztml="2.1">
      <target owner="Acme" title="" version="2"><extension string="acm"/></target>
    </translator>
    <feature item="cameras" setting="enabled"/>
    <feature item="models" setting="disabled"/>
    <support format="png"/>
    <support format="jpg"/>
  </exporter>
  <importer>
    <translator command="zt_test_translator">
      <target owner="Acme" title="" version="2"><extension string="acm"/></target>
    </translator>
  </importer>
  <exporter/>
</ztio>)";

// The environment of the translator program, restored after each test.
class TranslatorEnvironment {
public:
    // Cleared on entry too, so values inherited from the shell that started the tests cannot
    // change the translator's behaviour.
    TranslatorEnvironment() { Clear(); }
    ~TranslatorEnvironment() { Clear(); }
    // The environment belongs to the whole process, so a setting lasts until the next call or
    // until the fixture is destroyed.
    static void Mode(const char* mode) { setenv("ZT_TEST_TRANSLATOR_MODE", mode, 1); }
    static void Log(const QString& path) { setenv("ZT_TEST_TRANSLATOR_LOG", path.toUtf8().constData(), 1); }

private:
    static void Clear() {
        unsetenv("ZT_TEST_TRANSLATOR_MODE");
        unsetenv("ZT_TEST_TRANSLATOR_LOG");
    }
};

class IOKernelTest : public ::testing::Test {
protected:
    IOKernelTest() {
        // The main kernel gets its reader and writer before the kernel under test is attached to
        // it.
        main.kernel.SetProjectIo(&io);
        io.checkResult = true;
        kernel.Attach(&main.kernel, &main.server, &main.preferences);
    }

    // Sends an empty request for one id and returns it filled in, so a test can look at the value
    // and at its enabled, checked and unhandled states.
    CztDataControl Get(int id) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        main.server.GetValue(request, 0);
        return request;
    }
    void SetBool(int id, bool value) {
        CztDataControl request;
        request.Init(id, -1, 0, -1);
        request.SetBool(value);
        main.server.SetValue(request);
    }
    // Selects an export format, counting from 1: the four built-in formats are 1 to 4, and the
    // first one from a description is 5.
    void Select(int oneBased) {
        CztDataControl request;
        request.Init(18000005, -1, 0, -1);
        request.SetInt(oneBased);
        main.server.SetValue(request);
    }
    // Copies keys and texts into plain pairs, so a test can compare a whole list, including its
    // order, in one step.
    static std::vector<std::pair<int, CztString>> Named(const CztDataControl& request) {
        std::vector<std::pair<int, CztString>> entries;
        for (const auto& [key, value] : request.GetNamedValues()) {
            entries.emplace_back(key, value->GetText());
        }
        return entries;
    }
    // Loads the test description from a folder of its own.
    void LoadDescription() {
        // A failed ASSERT returns from this helper but not from the calling test, which then
        // carries on without the description.
        ASSERT_TRUE(WriteAll(dir.path() + "/acme.ztio", kDescription));
        ASSERT_TRUE(kernel.LoadTranslators(Z(dir.path() + "/")));
    }

    // Members are destroyed in reverse order, so the kernel declared below goes before the main
    // kernel, server and preferences it is attached to.
    AttachedKernel main;
    WritingProjectIo io;
    CztIOKernel kernel;
    QTemporaryDir dir;
    TranslatorEnvironment environment;
};

} // namespace

TEST_F(IOKernelTest, BuiltInFormatsAndTheirOptions) {
    EXPECT_EQ(Named(Get(18000003)),
              (std::vector<std::pair<int, CztString>>{
                  {1, u"ZTI (zti)"}, {2, u"OBJ (obj)"}, {3, u"VKP (vkp)"}, {4, u"LAS (las)"}}));
    EXPECT_EQ(kernel.GetSelectedExportExtension(), CztString(u"zti"));
    Select(2);
    EXPECT_EQ(kernel.GetSelectedExportExtension(), CztString(u"obj"));
    // The selected index travels in the request's pointer slot as a plain integer; it is not an
    // address to follow.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(Get(18000005).GetPointer()), 2);

    // OBJ's options are locked on.
    for (const int id : {18000009, 18000010, 18000011, 18000012, 18000013}) {
        // The attempt to switch the option off must be ignored: it still reads as enabled, true
        // and checked.
        SetBool(id, false);
        const CztDataControl option = Get(id);
        EXPECT_TRUE(option.GetEnabled()) << id;
        EXPECT_TRUE(option.GetBool()) << id;
        EXPECT_TRUE(option.GetChecked()) << id;
    }

    // On ZTI, models off disables materials and the image formats.
    Select(1);
    EXPECT_EQ(Named(Get(18000016)).size(), 7u);
    EXPECT_EQ(Named(Get(18000016)).front(), (std::pair<int, CztString>{1, u"jpg"}));
    // The first image format, jpg, is selected without the test having chosen one.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(Get(18000015).GetPointer()), 1);
    SetBool(18000012, false);
    EXPECT_FALSE(Get(18000012).GetBool());
    EXPECT_FALSE(Get(18000013).GetEnabled());
    EXPECT_FALSE(Get(18000015).GetEnabled());
    EXPECT_TRUE(Named(Get(18000016)).empty());

    // No format at the index: nothing answers and export reports it.
    Select(9);
    EXPECT_TRUE(Get(18000011).GetUnhandled());
    EXPECT_EQ(kernel.Export(u"/tmp/x.zti"), CztIOKernel::kNoFormat);
    EXPECT_EQ(kernel.GetSelectedExportExtension(), CztString());
}

TEST_F(IOKernelTest, ProjectExportWritesTheChosenParts) {
    const QString path = dir.path() + "/copy.zti";
    SetBool(18000011, false); // no cameras
    EXPECT_EQ(kernel.Export(Z(path)), CztIOKernel::kOk);
    ASSERT_EQ(io.saves.size(), 1u);
    // Each part of the project has a bit in the mask. 0x3D is binary 111101: of the six low bits
    // only bit 1, the cameras, is off.
    EXPECT_EQ(io.saves[0].mask, 0x3D);
    EXPECT_EQ(io.saves[0].imageFormat, 1);
    EXPECT_TRUE(io.saves[0].plainCopy);
    EXPECT_FALSE(io.saves[0].withSidecars);
    io.saveResult = false;
    EXPECT_EQ(kernel.Export(Z(path)), CztIOKernel::kFailed);
    // The writer is still set to fail here, so getting kEmptyPath and not kFailed shows that the
    // path is checked before any saving.
    EXPECT_EQ(kernel.Export(CztString()), CztIOKernel::kEmptyPath);
}

TEST_F(IOKernelTest, ImportFindsFiltersByTypeThenExtension) {
    EXPECT_EQ(kernel.OpenProjectFile(CztString(), nullptr), CztIOKernel::kEmptyPath);
    EXPECT_EQ(kernel.OpenProjectFile(u"/data/model.xyz", nullptr), CztIOKernel::kUnknownType);
    // The extension matches regardless of case, but the path reaches the reader exactly as it was
    // given.
    EXPECT_EQ(kernel.OpenProjectFile(u"/data/scene.ZTI", nullptr), CztIOKernel::kOk);
    EXPECT_EQ(io.loads.back(), std::make_pair(CztString(u"/data/scene.ZTI"), 1));
    EXPECT_EQ(kernel.OpenProjectFile(u"/data/tour.ztv", nullptr), CztIOKernel::kOk);
    // Import filters count from 0, unlike the export selection, so this is the second one.
    EXPECT_EQ(kernel.GetSelectedImportFilter(), 1);
    io.loadResult = false;
    EXPECT_EQ(kernel.OpenProjectFile(u"/data/scene.zti", nullptr), CztIOKernel::kFailed);
}

TEST_F(IOKernelTest, DescriptionsAddFormatsAndFilters) {
    LoadDescription();
    ASSERT_EQ(kernel.GetExportFormats().size(), 5u);
    const CztExportFormat& format = *kernel.GetExportFormats()[4];
    EXPECT_EQ(format.m_sName, CztString(u"Acme 2"));
    EXPECT_EQ(format.m_sExtension, CztString(u"acm"));
    EXPECT_EQ(format.m_nSelectedImageFormat, 2);
    EXPECT_EQ(format.m_options[1], 3);
    EXPECT_EQ(format.m_options[2], 2);
    EXPECT_EQ(format.m_options[3], 1);
    ASSERT_EQ(kernel.GetImportFilters().size(), 3u);
    EXPECT_EQ(kernel.GetImportFilters()[2]->m_sName, CztString(u"Acme  2"));
    // The index follows the two built-in filters, and .ACM matches the description's acm despite
    // its case.
    EXPECT_EQ(kernel.FindImportFilter(u"/x/a.ACM"), 2);

    // A broken description fails and adds nothing; one of another kind adds nothing either.
    ASSERT_TRUE(WriteAll(dir.path() + "/broken.ztio", "<ztio><exporter>"));
    EXPECT_FALSE(kernel.LoadTranslatorFile(Z(dir.path() + "/broken.ztio")));
    ASSERT_TRUE(WriteAll(dir.path() + "/other.ztio", "<other><exporter><translator/></exporter></other>"));
    // True means that the file could be parsed, not that it contributed a format.
    EXPECT_TRUE(kernel.LoadTranslatorFile(Z(dir.path() + "/other.ztio")));
    EXPECT_EQ(kernel.GetExportFormats().size(), 5u);
}

TEST_F(IOKernelTest, TranslatorsExportAndImportWithArgumentsVerbatim) {
    LoadDescription();
    Select(5);
    main.preferences.m_nDistMeasurementUnits = 6; // miles
    main.preferences.m_nUpAxis = 1;
    TranslatorEnvironment::Log(dir.path() + "/arguments");
    // The name has a space, quotes and shell syntax. If the command line passed through a shell,
    // it would be split or would run touch; the checks for a file called pwned look for that in
    // both the working folder and the temporary one.
    const QString target = dir.path() + "/out file; $(touch pwned) 'q' \"d\" `x`.acm";
    // Files of the user's at the names the intermediate files once had.
    ASSERT_TRUE(WriteAll(target + ".ztml", "mine"));
    ASSERT_TRUE(WriteAll(target + "_ZTML", "mine too"));

    EXPECT_EQ(kernel.Export(Z(target)), CztIOKernel::kOk);
    // The target holds the bytes the recording writer put into the intermediate document, so the
    // translator did receive that document as its input.
    EXPECT_EQ(ReadAll(target), QByteArray("<ZTML/>"));
    // Only bit 1 is set, in line with the description, which enables cameras and disables models.
    EXPECT_EQ(io.exportArgs.mask, 0x02);
    EXPECT_EQ(io.exportArgs.imageFormat, 2);
    EXPECT_TRUE(io.exportArgs.plainCopy);
    // Preferences and documents number units and axes differently: unit 6 becomes 8 and axis 1
    // becomes 2 on the way into the export preferences.
    EXPECT_EQ(io.linearUnit, 8);
    EXPECT_EQ(io.upAxis, 2);
    ASSERT_EQ(io.created.size(), 1u);
    const QString intermediate = Q(io.created[0]);
    // The intermediate file lies beside the target, under a name that extends the target's own,
    // and it must be gone once the export has finished.
    EXPECT_TRUE(intermediate.startsWith(target));
    EXPECT_FALSE(QFile::exists(intermediate));
    // The log ends each argument with a zero byte, which cannot occur inside an argument, so one
    // split at a space would be visible. The order is input, then output.
    EXPECT_EQ(ReadAll(dir.path() + "/arguments"), (intermediate + QChar(0) + target + QChar(0)).toUtf8());
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));
    EXPECT_FALSE(QFile::exists(dir.path() + "/pwned"));

    // Import: the translator's output is read with a full load, then removed.
    ASSERT_TRUE(WriteAll(target, "translated"));
    EXPECT_EQ(kernel.OpenProjectFile(Z(target), nullptr), CztIOKernel::kOk);
    EXPECT_EQ(kernel.GetSelectedImportFilter(), 2);
    EXPECT_EQ(io.readBytes, QByteArray("translated"));
    // A translated file is loaded with mode -1, whereas opening a project file directly uses mode
    // 1.
    EXPECT_EQ(io.loads.back().second, -1);
    EXPECT_FALSE(QFile::exists(Q(io.loads.back().first)));
    // The log now holds just this run's two arguments. For import the chosen file is the input and
    // the temporary file the output.
    EXPECT_EQ(ReadAll(dir.path() + "/arguments"),
              (target + QChar(0) + Q(io.loads.back().first) + QChar(0)).toUtf8());

    EXPECT_EQ(ReadAll(target + ".ztml"), QByteArray("mine"));
    EXPECT_EQ(ReadAll(target + "_ZTML"), QByteArray("mine too"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5); // the description, the log, three files
}

TEST_F(IOKernelTest, FailingOrSilentTranslatorsFail) {
    LoadDescription();
    Select(5);
    const QString target = dir.path() + "/scene.acm";
    // One mode makes the translator report failure, the other makes it produce no output. The
    // kernel must treat both as a failed run.
    for (const char* mode : {"fail", "silent"}) {
        TranslatorEnvironment::Mode(mode);
        EXPECT_EQ(kernel.Export(Z(target)), CztIOKernel::kFailed) << mode;
        EXPECT_FALSE(QFile::exists(target));
        ASSERT_TRUE(WriteAll(target, "old"));
        EXPECT_EQ(kernel.Export(Z(target)), CztIOKernel::kFailed) << mode; // an old file is no result
        // A failed export must leave the earlier file unchanged, so existing work is not lost.
        EXPECT_EQ(ReadAll(target), QByteArray("old"));
        EXPECT_EQ(kernel.OpenProjectFile(Z(target), nullptr), CztIOKernel::kFailed) << mode;
        // Nothing may reach the reader when the translation failed, or the database could be
        // filled from a missing or partial file.
        EXPECT_TRUE(io.loads.empty());
        // Removes the old file so that the second mode also begins without a target.
        ASSERT_TRUE(QFile::remove(target));
    }
    // Counting the files shows that failed runs also clean up their intermediate files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // the description only
}
