/*
 * Pins down the text format of the camera overrides: how a line is split, how many fields it may
 * have, and how its number and flag are read. Most tests feed text through a stream and look the
 * model up in the table, which the whole process shares. The last one goes through a real
 * cameradb.txt in the current folder and the loading that a program start does.
 */
#include "wizard/wqCameraOverride.h"

#include "foundation/ztString.h"
#include "imagefile/exif/ztCameraTable.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The table keeps models between cases, so each case names its own: "{M}" in a text stands for it.
std::string Unique(const std::string& text, const std::string& model) {
    std::string out = text;
    // The search goes on behind the inserted text, so a model that itself contained the mark would
    // not be replaced again without end.
    for (std::size_t at = out.find("{M}"); at != std::string::npos; at = out.find("{M}", at + model.size())) {
        out.replace(at, 3, model);
    }
    return out;
}

struct OverrideCase {
    const char* what;
    const char* file;
    const char* model; // the key looked up, "{M}" for the case's model
    double crop;       // -1.0: the model is not in the table
    bool flag;
};

// A line counts with two or three fields: model, number and an optional flag, which is true when
// absent. For example "{M},,6.0,,0" splits into the model, 6.0 and 0, giving a crop of 6.0 and a
// false flag.
const OverrideCase kCases[] = {
    {"model, comma, number", "{M},6.0", "{M}", 6.0, true},
    {"commas in a row separate one field", "{M},,6.0,,0", "{M}", 6.0, false},
    {"commas at the ends make no field", ",{M},6.0,", "{M}", 6.0, true},
    {"a blank after the comma is skipped", "{M}, 6.0", "{M}", 6.0, true},
    {"a blank before the comma stays in the model", "{M} ,6.0", "{M} ", 6.0, true},
    {"which then is not the bare model", "{M} ,6.0", "{M}", -1.0, false},
    {"the later of two lines wins", "{M},6.0\n{M},7.5,0\n", "{M}", 7.5, false},
    {"a comment is skipped", "#{M},6.0", "{M}", -1.0, false},
    {"a blank then # is a model", " #{M},4.0", " #{M}", 4.0, true},
    {"one field is ignored", "{M}", "{M}", -1.0, false},
    {"four fields are ignored", "{M},6.0,1,2", "{M}", -1.0, false},
    {"no number reads 0", "{M},abc", "{M}", 0.0, true},
    {"a sign and an exponent are a number", "{M},+6.5e1", "{M}", 65.0, true},
    {"a number stops at what cannot go on", "{M},1.5mm", "{M}", 1.5, true},
    {"a flag other than 0 is true", "{M},2.0,7", "{M}", 2.0, true},
    {"a flag that is no number is false", "{M},2.0,x", "{M}", 2.0, false},
    {"a carriage return before the line feed is dropped", "{M},3.0,1\r\n", "{M}", 3.0, true},
    {"empty lines are skipped", "\n\n{M},3.0\n\n", "{M}", 3.0, true},
    {"a UTF-8 model", "{M}\xC3\xA9,1.5", "{M}\xC3\xA9", 1.5, true},
};

TEST(CameraOverride, LinesBecomeTableEntries) {
    int index = 0;
    for (const OverrideCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // The running number keeps rows apart; the rows that expect -1.0 would otherwise find an
        // entry left by an earlier one.
        const std::string model = "Override Cam " + std::to_string(index++);
        std::istringstream in(Unique(c.file, model));
        ZtReadCameraOverrides(in);
        const CztCameraSpec entry = cameraTableEntry(CztString(Unique(c.model, model)));
        EXPECT_DOUBLE_EQ(entry.cropFactor, c.crop);
        // A model that is not in the table has no flag to compare.
        if (c.crop >= 0.0) {
            EXPECT_EQ(entry.flag, c.flag);
            EXPECT_DOUBLE_EQ(entry.reserved, 15.0);
        }
    }
}

TEST(CameraOverride, FieldsAreTheRunsBetweenCommas) {
    // Empty runs are dropped, leaving "a b" and "c"; the blank inside a field stays.
    EXPECT_EQ(ZtSplitCameraLine(",,a b,,c,"), (std::vector<std::string>{"a b", "c"}));
    EXPECT_TRUE(ZtSplitCameraLine(",,,").empty());
    EXPECT_TRUE(ZtSplitCameraLine("").empty());
}

TEST(CameraOverride, ALongLineDoesNotEndTheReading) {
    const std::string longModel(300, 'L');
    std::istringstream in(longModel + ",2.0\nAfter Long Line,3.0\n");
    // The result is the number of entries taken: the line with the 300-letter model counts, and so
    // does the one after it.
    EXPECT_EQ(ZtReadCameraOverrides(in), 2);
    EXPECT_DOUBLE_EQ(cameraCropFactor(CztString("After Long Line")), 3.0);
    EXPECT_DOUBLE_EQ(cameraCropFactor(CztString(longModel)), 2.0);
}

TEST(CameraOverride, NumbersIgnoreACommaDecimalLocale) {
    // The setup generates the locale; without it this test would prove nothing.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // The former locale's name was copied into a string first, because this call may overwrite the
    // text that setlocale returned.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "run tools/setup.sh";
    std::istringstream in("Comma Locale Cam,6.0\nComma Locale Cam 2,6,5\n");
    ZtReadCameraOverrides(in);
    // Set back right after the reading, so the lookups and later tests run under the former
    // locale.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_DOUBLE_EQ(cameraCropFactor(CztString("Comma Locale Cam")), 6.0);
    // "6,5" is two fields, not six and a half.
    const CztCameraSpec entry = cameraTableEntry(CztString("Comma Locale Cam 2"));
    EXPECT_DOUBLE_EQ(entry.cropFactor, 6.0);
    // In "Comma Locale Cam 2,6,5" the 5 lands in the flag field, and anything but 0 there is true.
    EXPECT_TRUE(entry.flag);
}

TEST(CameraOverride, TheFileOfTheWorkingFolderWinsOverTheBuiltInTable) {
    const std::filesystem::path previous = std::filesystem::current_path();
    // The process id keeps test programs that run side by side out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kilvo-cameradb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The file is looked for in the current folder, so the whole process moves there. The former
    // folder is restored at the end, before this one is removed.
    std::filesystem::current_path(folder);

    // Without a file the built-in table stands.
    EXPECT_EQ(ZtLoadCameraTable(), 0);
    EXPECT_DOUBLE_EQ(cameraCropFactor(CztString("iPhone")), 9.62);

    // The stream is a temporary, destroyed at the end of the statement, so the file is written out
    // and closed before the table is loaded.
    std::ofstream(folder / "cameradb.txt") << "iPhone,5.5\n";
    EXPECT_EQ(ZtLoadCameraTable(), 1);
    const CztCameraSpec phone = cameraTableEntry(CztString("iPhone"));
    EXPECT_DOUBLE_EQ(phone.cropFactor, 5.5);
    EXPECT_TRUE(phone.flag); // a two-field line describes a camera

    // The next start builds the table anew.
    std::filesystem::remove(folder / "cameradb.txt");
    EXPECT_EQ(ZtLoadCameraTable(), 0);
    EXPECT_DOUBLE_EQ(cameraCropFactor(CztString("iPhone")), 9.62);

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

} // namespace
