#include "foundation/ztCheckFileHandler.h"

#include "foundation/ztPath.h"
#include "foundation/ztRelativePath.h"
#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stands in for the application's answer to a missing file: a folder it would look in first (as
// the application does with the folder of its last answer), else the user's choice or a cancel.
class FakeLocator : public CztSubscriber {
public:
    FakeLocator() { SubscribeAll(CztFileNotFoundNotifier::kTypeId); }
    void OnNotify(CztNotifier& n) override {
        auto& notifier = dynamic_cast<CztFileNotFoundNotifier&>(n);
        asked.push_back(notifier.GetPath());
        EXPECT_FALSE(notifier.IsFound());
        const CztString remembered = ZtJoinPath(searchFolder, ZtSequenceFileName(notifier.GetPath()));
        if (!searchFolder.IsEmpty() && ZtFileIsReadable(remembered)) {
            notifier.SetPath(remembered);
            notifier.SetFound(true);
        } else if (!choice.IsEmpty()) {
            notifier.SetPath(choice);
            notifier.SetFound(true);
        }
    }
    CztString searchFolder;
    CztString choice; // empty: the user cancels
    std::vector<CztString> asked;
};

class FakeElement {
public:
    virtual ~FakeElement() = default;
};

// A file texture whose image "loads" from any readable file; like the scene graph's, it
// keeps an image once it holds one.
class FakeTexture : public FakeElement, public CsgFileTexture_Itf {
public:
    void SetPath(const CztString& p) override { path = p; }
    CztImage* GetImage() override {
        if (image == nullptr && !path.IsEmpty() && ZtFileIsReadable(path)) {
            image = reinterpret_cast<CztImage*>(&pixels); // never dereferenced
        }
        return image;
    }
    CztString path;
    CztImage* image = nullptr;
    int pixels = 0;
};

TEST(CztCheckFileHandler, EmptyPathIsNotAskedFor) {
    FakeLocator locator;
    FakeTexture texture;
    CztTextureCheckFileHandler textureHandler(static_cast<FakeElement*>(&texture));
    CztZTMLCheckFileHandler documentHandler(u"/p/a.zti", 0, 0);
    EXPECT_TRUE(textureHandler.LocateFile(CztString()));
    EXPECT_TRUE(documentHandler.LocateFile(CztString()));
    EXPECT_TRUE(locator.asked.empty());
}

TEST(CztCheckFileHandler, TextureHandler) {
    ZtTestFolder dir;
    ASSERT_TRUE(ZtTestWrite(dir / u"textur_ü.png", "png"));
    FakeLocator locator;
    FakeTexture texture;
    CztTextureCheckFileHandler handler(static_cast<FakeElement*>(&texture));

    EXPECT_FALSE(handler.CheckFile(dir / u"missing.png"));
    EXPECT_EQ(texture.path, dir / u"missing.png");

    // Cancelled: still missing, nothing located.
    FakeTexture other;
    CztTextureCheckFileHandler cancelled(static_cast<FakeElement*>(&other));
    EXPECT_TRUE(cancelled.LocateFile(u"/old/textur.png"));
    EXPECT_TRUE(cancelled.GetPath().IsEmpty());

    // Located by the user but the image still fails: missing, yet the choice is already kept.
    FakeTexture broken;
    CztTextureCheckFileHandler brokenHandler(static_cast<FakeElement*>(&broken));
    locator.choice = dir / u"not_an_image.png";
    EXPECT_TRUE(brokenHandler.LocateFile(u"/old/textur.png"));
    EXPECT_EQ(brokenHandler.GetPath(), dir / u"not_an_image.png");

    FakeTexture good;
    CztTextureCheckFileHandler goodHandler(static_cast<FakeElement*>(&good));
    locator.choice = dir / u"textur_ü.png";
    EXPECT_FALSE(goodHandler.LocateFile(u"/old/textur.png"));
    EXPECT_EQ(goodHandler.GetPath(), dir / u"textur_ü.png");
    EXPECT_EQ(good.path, dir / u"textur_ü.png");
    EXPECT_NE(good.image, nullptr);
    EXPECT_TRUE(goodHandler.CheckFile(dir / u"textur_ü.png"));
}

TEST(CztCheckFileHandler, ElementThatIsNoTextureIsNeverUsable) {
    FakeLocator locator;
    locator.choice = u"/anything.png";
    FakeElement element;
    CztTextureCheckFileHandler handler(&element);
    EXPECT_FALSE(handler.CheckFile(u"/anything.png"));
    EXPECT_TRUE(handler.LocateFile(u"/anything.png"));
    EXPECT_TRUE(locator.asked.empty());
}

TEST(CztCheckFileHandler, DocumentHandler) {
    ZtTestFolder dir;
    ASSERT_TRUE(ZtTestWrite(dir / u"teil_日本.zti", "x"));
    FakeLocator locator;
    CztZTMLCheckFileHandler handler(u"/expected/teil.zti", 0, 0);
    EXPECT_EQ(handler.GetPath(), CztString(u"/expected/teil.zti")); // nothing located yet
    handler.SetReferenceKind(2);
    EXPECT_EQ(handler.GetReferenceKind(), 2);

    EXPECT_TRUE(handler.CheckFile(dir / u"teil_日本.zti"));
    EXPECT_FALSE(handler.CheckFile(dir / u"missing.zti"));
    EXPECT_FALSE(handler.CheckFile(CztString(R"(D:\proj\teil.zti)")));
    EXPECT_FALSE(handler.CheckFile(CztString()));

    EXPECT_TRUE(handler.LocateFile(u"/expected/teil.zti")); // cancelled
    EXPECT_EQ(handler.GetPath(), CztString(u"/expected/teil.zti"));

    locator.choice = dir / u"does_not_exist.zti";
    EXPECT_TRUE(handler.LocateFile(u"/expected/teil.zti"));
    EXPECT_EQ(handler.GetPath(), dir / u"does_not_exist.zti");

    locator.choice = dir / u"teil_日本.zti";
    EXPECT_FALSE(handler.LocateFile(u"/expected/teil.zti"));
    EXPECT_EQ(handler.GetPath(), dir / u"teil_日本.zti");
}

// A document written on Windows names a file on another drive; here that path does not exist, so
// the loader asks, and the application finds the file by its name in the folder it searched last.
TEST(CztCheckFileHandler, WindowsReferenceIsLocatedByName) {
    ZtTestFolder dir;
    ASSERT_TRUE(ZtTestWrite(dir / u"zweites_Projekt.zti", "x"));
    const CztString stored(u"/D:/Projekte/zweites_Projekt.zti");
    const CztString expected = ZtMakeAbsolutePath(stored, dir / u"scene.zti");
    EXPECT_EQ(expected.ToUtf8(), R"(D:\Projekte\zweites_Projekt.zti)");

    FakeLocator locator;
    locator.searchFolder = dir.Path();
    CztZTMLCheckFileHandler handler(expected, 0, 0);
    ASSERT_FALSE(handler.CheckFile(expected));
    EXPECT_FALSE(handler.LocateFile(expected));
    EXPECT_EQ(locator.asked, std::vector<CztString>{expected});
    EXPECT_EQ(handler.GetPath(), dir / u"zweites_Projekt.zti");
}

} // namespace
