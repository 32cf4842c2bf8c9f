// Whole documents through the load and save roads: hand-made documents of several versions, each
// read in its wide and its narrow form, opened, saved and opened again until the database and the
// saved file stop changing, which they must do at once.
#include "database/core/ztDatabase.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztXreference.h"
#include "docio/ztLoadProject.h"
#include "docio/ztSaveProject.h"
#include "docio/ztSidecars.h"
#include "foundation/ztNotify.h"
#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "tests/docio/databaseDump.h"
#include "tests/docio/documentBytes.h"
#include "tests/docio/ztFakeDocumentScene.h"
#include "tests/foundation/ztTestFiles.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The documents of tests/docio/documents: the root element and what it holds, in UTF-8.
std::string DocumentBody(const char* name) {
    QFile file(QStringLiteral(":/documents/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no test document " << name;
        return {};
    }
    return file.readAll().toStdString();
}

// The wide form: UTF-16LE without a byte-order mark, LF line ends, as the save writes documents.
std::string WideForm(const std::string& body) {
    return Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n" + body);
}

// The narrow form: ISO-8859-1 with CR LF line ends, as the save writes sidecar documents.
std::string NarrowForm(const std::string& body) {
    const QString text = QString::fromUtf8(
        ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n" + body).c_str());
    std::string bytes;
    for (const QChar unit : text) {
        if (unit == u'\n') {
            bytes += '\r';
        }
        bytes += static_cast<char>(unit.unicode() & 0xFF);
    }
    return bytes;
}

class ShotMaker : public CztCreateShotHandler {
public:
    CztShot* CreateShot() override { return new CztShot; }
};

// Places every image beside the document, as the kernel's handler does for a found file.
class ShotPlacer : public CztShotLoadedHandler {
public:
    bool OnShotLoaded(CztShot* shot, const CztString& base, const CztString&,
                      const CztString& image) override {
        CztShotSource source;
        source.path = ZtJoinPath(ZtFromUnixPath(ZtPathFolder(base)), image);
        source.kind = shot->GetKind();
        source.first = shot->GetFirstFrame();
        source.last = shot->GetLastFrame();
        source.step = shot->GetFrameStep();
        shot->SetImageSource(source);
        return true;
    }
};

// Records each announced sidecar (or sidecar folder) as a cross-reference of the database, as the
// command handler does: the one of its kind and name when there is one, else a new one, so that a
// document's own cross-reference of the same kind (a compact mesh's data) keeps its name.
class SidecarReferences : public CztSubscriber {
public:
    explicit SidecarReferences(CztDatabase& database) : m_database(database) {
        Subscribe(kEncodeFileUpdateDatabaseNotification, -1);
    }
    void OnNotify(CztNotifier& n) override {
        for (const auto& [path, kind] : dynamic_cast<CztEncodeFileUpdateDatabaseNotifier&>(n).m_files) {
            const CztString name = ZtSequenceFileName(path);
            CztXreference* match = nullptr;
            for (auto it = m_database.GetXreferences(); !it.IsDone(); it.Next()) {
                if (it.Current()->GetPartKind() == kind && it.Current()->GetReferenceId() == name) {
                    match = it.Current();
                }
            }
            if (match == nullptr) {
                match = new CztXreference;
                match->SetPartKind(kind);
                match->SetReferenceId(name);
                ASSERT_GE(m_database.AddXreference(match, false), 0);
            }
            match->SetUrl(path);
        }
    }

private:
    CztDatabase& m_database;
};

// Where two dumps part, for a failure message: the lines of each from the first difference on,
// a few of them; empty when they are the same.
std::string Differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t first = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first]) {
        ++first;
    }
    if (first == a.size() && first == b.size()) {
        return {};
    }
    std::string text;
    for (const auto& [lines, mark] : {std::pair{&a, "-"}, std::pair{&b, "+"}}) {
        for (std::size_t i = first; i < lines->size() && i < first + 6; ++i) {
            text += std::string("\n  ") + mark + " " + (*lines)[i];
        }
    }
    return text;
}

// The save names its sidecar documents (and their folder) by cross-references of its own, which the
// hand-made document did not have: those are compared from the first save on.
std::vector<std::string> WithoutSidecarReferences(std::vector<std::string> dump, const CztString& folder) {
    const std::string named = ": " + folder.ToUtf8();
    std::erase_if(dump, [&named](const std::string& line) {
        return line.rfind("xref ", 0) == 0 && line.find(named) != std::string::npos;
    });
    return dump;
}

// The lines where two texts differ, a few of them.
std::string TextDifferences(const std::string& a, const std::string& b) {
    const auto lines = [](const std::string& text) {
        std::vector<std::string> split;
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            split.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        split.push_back(text.substr(start));
        return split;
    };
    return Differences(lines(a), lines(b));
}

class RoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_files.IsValid() && m_temp.IsValid() && m_settings.IsValid());
        ZtSetTempFolder(m_temp.Path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(m_settings.Native()));
        ZtInstallSidecarLoaders();
    }
    void TearDown() override {
        ZtSetTempFolder(CztString());
        ZtSetSidecarLoader(nullptr);
    }

    // Opens the document as the kernel does: shots made and placed, and every locator given its
    // scene node, which the world space writer names them by.
    bool Load(CztDatabase& database, const CztString& path) {
        database.SetCreateShotHandler(&m_maker);
        database.SetShotLoadedHandler(&m_placer);
        ::testing::internal::CaptureStderr();
        const bool loaded = loadProjectDocument(database, path, -1, nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(loaded) << err;
        std::vector<std::pair<std::int32_t, CztVect3<double>>> points;
        for (auto it = database.GetLocators(); !it.IsDone(); it.Next()) {
            const CztLocator& l = *it.Current();
            points.push_back({l.m_nId, {l.m_dPosition[0], l.m_dPosition[1], l.m_dPosition[2]}});
        }
        for (const auto& [id, position] : points) {
            std::string reason;
            EXPECT_GE(database.AddEntity(m_scene.MakeLocatorNode(database, id, position, reason), false), 0);
        }
        return loaded;
    }

    // Saves as the kernel does (compressed, with sidecars named by cross-references) and gives the
    // XML written.
    std::string Save(CztDatabase& database, const CztString& path) {
        SidecarReferences sidecars(database);
        CztString text;
        ::testing::internal::CaptureStderr();
        const bool saved = saveProject(database, path, 2, -1, false, false, &text, true);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(saved) << err;
        return text.ToUtf8();
    }

    // The bytes of the saved document and of its sidecars.
    static std::vector<std::string> SavedFiles(const CztString& path) {
        std::vector<std::string> files = {ZtTestRead(path).value_or("(none)")};
        for (const char16_t* name : {u"loc.tmp", u"color.tmp"}) {
            files.push_back(
                ZtTestRead(ZtJoinPath(ZtSidecarFolder(path), CztString(name))).value_or("(none)"));
        }
        return files;
    }

    CztFakeDocumentScene m_scene;
    ShotMaker m_maker;
    ShotPlacer m_placer;
    ZtTestFolder m_files;
    ZtTestFolder m_temp;
    ZtTestFolder m_settings;
};

const char* const kDocuments[] = {"current.xml", "oldest.xml", "v1_3_2.xml",
                                  "v1_4_4.xml",  "v1_4_9.xml", "panorama.xml"};

TEST_F(RoundTripTest, EveryDocumentComesBackWholeAndStopsChanging) {
    for (const char* name : kDocuments) {
        const std::string body = DocumentBody(name);
        std::vector<std::vector<std::string>> formDumps;
        for (const bool narrow : {false, true}) {
            SCOPED_TRACE(std::string(name) + (narrow ? ", narrow" : ", wide"));
            const std::string stem = std::string(name).substr(0, std::string(name).find('.'));
            const CztString input = m_files / CztString(stem + (narrow ? "-narrow.3dp" : "-wide.3dp"));
            ASSERT_TRUE(ZtTestWrite(input, narrow ? NarrowForm(body) : WideForm(body)));
            const CztString saved = m_files / CztString(stem + "-saved.3dp");

            CztDatabase first(false);
            ASSERT_TRUE(Load(first, input));
            const std::vector<std::string> dump = ZtDatabaseDump(first);
            const std::string firstText = Save(first, saved);
            const std::vector<std::string> firstFiles = SavedFiles(saved);
            CztDatabase second(false);
            ASSERT_TRUE(Load(second, saved));
            const std::string secondText = Save(second, saved);
            CztDatabase third(false);
            ASSERT_TRUE(Load(third, saved));

            // Every value read is stored to the bit through any number of cycles, and the file
            // written from it no longer changes.
            const std::vector<std::string> secondDump = ZtDatabaseDump(second);
            const std::vector<std::string> thirdDump = ZtDatabaseDump(third);
            const CztString sidecars = ZtSidecarFolder(saved);
            const std::string changed = Differences(WithoutSidecarReferences(dump, sidecars),
                                                    WithoutSidecarReferences(secondDump, sidecars));
            EXPECT_TRUE(changed.empty()) << "first load to second:" << changed;
            const std::string changedAgain = Differences(secondDump, thirdDump);
            EXPECT_TRUE(changedAgain.empty()) << "second load to third:" << changedAgain;
            const std::string rewritten = TextDifferences(firstText, secondText);
            EXPECT_TRUE(rewritten.empty()) << "first save to second:" << rewritten;
            EXPECT_TRUE(SavedFiles(saved) == firstFiles) << "the saved files, compressed, differ";
            formDumps.push_back(thirdDump);
        }
        // Both forms of a document hold the same.
        ASSERT_EQ(formDumps.size(), 2u);
        const std::string between = Differences(formDumps[0], formDumps[1]);
        EXPECT_TRUE(between.empty()) << name << ", wide to narrow:" << between;
    }
}

} // namespace
