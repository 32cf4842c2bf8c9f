#include "database/elements/ztShot.h"
#include "docio/ztDocioProjectIo.h"
#include "tests/database/kernelTestSupport.h"
#include "tests/foundation/ztTestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    ASSERT_GE(main.Database().AddShot(new CztShot, true), 0);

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

} // namespace
