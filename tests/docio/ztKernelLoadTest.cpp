/*
 * Loads project files through a kernel, as the program does, and checks what the database holds
 * afterwards. Each test writes its files into a scratch folder, installs the project reader in a
 * kernel and calls Load. The first test opens a good file, then tries broken ones on top of it and
 * checks that the open document is unchanged. The second puts a recording file checker and a
 * recording subscriber in place before the load, then compares what they saw with the folders a
 * project may look in.
 */
#include "database/elements/ztShot.h"
#include "database/kernels/ztShotCheckFileHandler.h"
#include "docio/ztDocioProjectIo.h"
#include "docio/ztRelocateFiles.h"
#include "foundation/ztGzip.h"
#include "foundation/ztNotify.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "tests/database/kernelTestSupport.h"
#include "tests/database/sequenceTestSupport.h"
#include "tests/docio/documentBytes.h"
#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Writes each 16-bit unit low byte first, so the result is UTF-16LE without a byte order mark: "Z"
// (0x5A) becomes 5A 00. The body is not checked, which lets a caller pass "<XREF" and get a
// document that cannot be parsed.
std::string PlainDocument(const std::string& body) {
    std::string bytes;
    const CztString text(std::string("<?xml version=\"1.0\"?>\n<ZTML v=\"1.4.10\" id=\"k\">") + body +
                         "</ZTML>");
    for (const char16_t unit : text.Text()) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(KernelLoad, ABadFileKeepsTheOpenDocument) {
    ZtTestFolder folder;
    ASSERT_TRUE(folder.IsValid());
    AttachedKernel main;
    ZtInstallProjectIo(main.kernel);
    const CztString good = folder / CztString("good.3dp");
    ASSERT_TRUE(ZtTestWrite(good, PlainDocument("<XREF url=\"m\" t=\"markers2D\"/>")));
    ASSERT_TRUE(main.kernel.Load(good));
    EXPECT_EQ(main.kernel.GetDocumentPath(), good);
    // Gives the open document something that is not in its file. The loop below looks for this
    // shot, the modified flag and the one cross-reference after each failed load.
    ASSERT_GE(main.Database().AddShot(new CztShot, true), 0);

    // The first string starts like gzip but holds no packed data, the second breaks off inside a
    // tag. The length 12 is spelled out because the fourth byte is zero: 4 header bytes, 7 letters
    // and the closing zero. Without it the string would end after 3 bytes.
    for (const std::string& bytes : {std::string("\x1f\x8b\x08\x00garbage", 12), PlainDocument("<XREF")}) {
        const CztString bad = folder / CztString("bad.3dp");
        ASSERT_TRUE(ZtTestWrite(bad, bytes));
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(main.kernel.Load(bad));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(main.kernel.GetDocumentPath(), good);
        EXPECT_EQ(main.Database().GetSourcePath(), good);
        EXPECT_TRUE(main.Database().IsModified());
        EXPECT_NE(main.Database().GetShot(-1), nullptr);
        EXPECT_EQ(main.Database().GetXreferences().Count(), 1);
    }
}

// The real shot handler, with every path it is asked to look at (and so to open) written down.
class SeenCheckFileHandler : public CztShotCheckFileHandler {
public:
    // The list is held by reference, so the handlers of all shots fill one vector. It has to exist
    // for as long as any of them may be asked to check a file.
    SeenCheckFileHandler(CztShot& shot, std::vector<std::string>& seen)
        : CztShotCheckFileHandler(&shot), m_seen(seen) {}
    bool CheckFile(const CztString& path) override {
        // Noted before the base class decides, so a path that is missing or refused is listed as
        // well.
        m_seen.push_back(path.ToUtf8());
        return CztShotCheckFileHandler::CheckFile(path);
    }

private:
    std::vector<std::string>& m_seen;
};

// Subscribes when it is made, so it has to be created before the load it is to watch. It keeps the
// path of each requested file, and an empty list means that nothing was asked for.
class FetchCounter : public CztSubscriber {
public:
    FetchCounter() { Subscribe(kGetFromS3Notification, 0); }
    void OnNotify(CztNotifier& notifier) override {
        // The cast holds because the constructor subscribes to this one notification. Another
        // subscription would need a check of the notifier's type first.
        for (const auto& [key, path] : static_cast<CztGetFromS3Notifier&>(notifier).m_files) {
            m_asked.push_back(path.ToUtf8());
        }
    }
    std::vector<std::string> m_asked;
};

// The name and image are pasted in without escaping, so neither may hold a quote, "<" or "&".
std::string Shot(int id, const std::string& name, const std::string& image) {
    return "<SHOT i=\"" + std::to_string(id) + "\" n=\"" + name + "\" w=\"8\" h=\"6\"><IPLN img=\"" + image +
           "\"/></SHOT>";
}

// A project given to the user whose photos name files elsewhere on the disk: only the photo in its
// folder is looked at; the others are neither opened, fetched nor asked for, the user hears of each
// once, and a save (what the local program and the service are given) names none of them.
TEST(KernelLoad, PhotosNamedOutsideTheProjectAreLeftOut) {
    ZtTestFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // The order matters: mkdir makes one level at a time, so "a" must exist before "a/proj".
    for (const char* sub : {"home", "a", "a/proj"}) {
        ASSERT_EQ(::mkdir((folder / CztString(sub)).ToUtf8().c_str(), 0700), 0);
    }
    // Two levels below the scratch folder, so "../../x.jpg" read from here climbs to x.jpg in the
    // scratch folder itself.
    const std::string proj = (folder / CztString("a/proj/")).ToUtf8();
    ASSERT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(8, 6), CztString(proj + "inside.jpg")));
    // What "../../x.jpg" and "~/.bashrc" lead to: pipes, which a reader would wait on for good.
    const std::string climbed = (folder / CztString("x.jpg")).ToUtf8();
    const std::string shell = (folder / CztString("home/.bashrc")).ToUtf8();
    for (const std::string& pipe : {climbed, shell}) {
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    }
    const CztString project(proj + "given.3dp");
    ASSERT_TRUE(
        ZtTestWrite(project, PlainDocument(Shot(1, "inside", "inside.jpg") + Shot(2, "p2", "../../x.jpg") +
                                           Shot(3, "p3", shell) + Shot(4, "p4", "/etc/shadow") +
                                           Shot(5, "p5", "/dev/zero"))));

    AttachedKernel main;
    ZtInstallProjectIo(main.kernel);
    std::vector<std::string> seen;
    main.kernel.SetShotCheckFileFactory(
        [&seen](CztShot& shot) { return std::make_unique<SeenCheckFileHandler>(shot, seen); });
    FetchCounter fetches;
    ASSERT_TRUE(main.kernel.Load(project));

    // The project's folder and the application's tutorial folder are the only places looked at.
    const std::string tutorial =
        ZtResolveFolder(CztString(u"../Tutorial/"), ZtGetApplicationFolder()).ToUtf8();
    // rfind with position 0 can match only at the start, so this is a prefix test. The slash at
    // the end of proj keeps a neighbour such as "a/proj2" from passing.
    for (const std::string& path : seen) {
        EXPECT_TRUE(path.rfind(proj, 0) == 0 || path.rfind(tutorial, 0) == 0) << path;
    }
    EXPECT_TRUE(fetches.m_asked.empty());
    std::map<std::string, CztShot*> shots;
    // Keyed by name, so two shots of the same name would fold into one and fail the count below.
    for (CztMapIterator<CztShot*> it = main.Database().GetShots(); !it.IsDone(); it.Next()) {
        shots[it.Current()->m_sName.ToUtf8()] = it.Current();
    }
    ASSERT_EQ(shots.size(), 5u);
    EXPECT_TRUE(shots["inside"]->m_bImageFound);
    EXPECT_EQ(shots["inside"]->GetImagePath(), CztString(proj + "inside.jpg"));
    for (const char* name : {"p2", "p3", "p4", "p5"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(shots[name]->m_bImageFound);
        EXPECT_TRUE(shots[name]->GetImagePath().IsEmpty());
        EXPECT_EQ(shots[name]->GetImageSource(), nullptr);
    }
    std::vector<std::string> leftOut;
    for (const CztFileArea::CztLeftOutFile& file : main.Database().GetFileArea().TakeLeftOut()) {
        leftOut.push_back(file.path.ToUtf8());
    }
    // The paths come resolved and in document order: "../../x.jpg" is reported as the place it
    // leads to, not as it was written.
    EXPECT_EQ(leftOut, (std::vector<std::string>{climbed, shell, "/etc/shadow", "/dev/zero"}));

    const CztString copy(proj + "copy.3dp");
    ASSERT_TRUE(main.kernel.SaveAs(copy, nullptr));
    std::string saved = ZtTestRead(copy).value_or(std::string());
    // The bytes 1F 8B mark a gzip file. Such a save is unpacked first, since a name would not be
    // found in packed data and the checks below would pass for the wrong reason.
    if (saved.rfind("\x1f\x8b", 0) == 0) {
        const CztString plain(proj + "copy.xml");
        ASSERT_TRUE(ZtGunzipFile(copy, plain));
        saved = ZtTestRead(plain).value_or(std::string());
    }
    // Finding the permitted name shows that the save was read and that the search uses the right
    // encoding. Without that, the absences checked next would prove nothing.
    ASSERT_NE(saved.find(Utf16Le("inside.jpg")), std::string::npos);
    for (const char* never : {"x.jpg", "bashrc", "shadow", "zero"}) {
        EXPECT_EQ(saved.find(Utf16Le(never)), std::string::npos) << never;
        EXPECT_EQ(saved.find(never), std::string::npos) << never;
    }
}

} // namespace
