/*
 * Gives wizard code a scene to work on without a main window. BoardScene answers the scene-access
 * interface from one document, which serves as modeller, shot kernel and database alike, so an
 * import through RunModelerAction shows up in Devices and Shots. Photo and TextFile write the
 * input files and return the paths that a test hands on. The public fields are the test's switches
 * and counters: hasView takes the view away, modelerActions counts the runs, and cache stays null
 * until a test sets one.
 */
#pragma once

// The board's and the photo import's document: the modelling kernel's small document with a view,
// and photos written into a private folder, with or without EXIF data.
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztShot.h"
#include "scenegraph/sgDrawContext.h"
#include "tests/database/sequenceTestSupport.h"
#include "tests/imagefile/exifFixtures.h"
#include "tests/modelling/kernel/dravikTestSupport.h"
#include "ui/mainwindow/dvThumbnailCache.h"
#include "wizard/ztWQSceneAccess.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline QString ToQ(const CztString& text) { return QString::fromStdU16String(text.Text()); }
inline CztString FromQ(const QString& text) { return CztString(text.toStdU16String()); }

// What a photo's EXIF block says; nothing set writes a photo without a block.
struct BoardExif {
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<int> focal35;
};

class BoardScene : public CztWQSceneAccess {
public:
    BoardScene() = default;

    CdvkDravikKernel* Modeller() override { return &doc; }
    CshotKernel* ShotKernel() override { return &doc; }
    CztDatabase* Database() override { return &doc.Db(); }
    CsgDrawContext* CurrentView() override { return hasView ? &view : nullptr; }
    bool RunModelerAction(const std::vector<CztString>& paths, int deviceId, const CztString& deviceName,
                          double fieldOfView) override {
        // Counted before the checks, so a refused run counts too.
        ++modelerActions;
        if (paths.empty() || !hasView) {
            return false;
        }
        // The import follows the text of the paths, not the order given: "b.jpg", "a.jpg" goes in
        // as a, b. The comparison is by code unit, so "B.jpg" comes before "a.jpg".
        std::vector<CztString> sorted = paths;
        std::sort(sorted.begin(), sorted.end(),
                  [](const CztString& a, const CztString& b) { return a.Text() < b.Text(); });
        return doc.ImportShots(sorted, 0, view, deviceId, deviceName, fieldOfView);
    }
    CdvThumbnailCache* ThumbnailCache() override { return cache.get(); }
    QString WorkingFolder() override { return workingFolder; }

    // A JPEG of the size in the scratch folder.
    QString Photo(const char16_t* name, int width, int height, const BoardExif& exif = {}) {
        const CztString path = folder / CztString(name);
        if (!exif.make && !exif.model && !exif.focal35) {
            EXPECT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(width, height), path));
            return ToQ(path);
        }
        // One scratch name serves all photos with a block: each overwrites the last, and the file
        // stays in the folder.
        const CztString plainPath = folder / CztString(u"plain-scratch.jpg");
        EXPECT_TRUE(ZtTestSaveJpeg(*ZtTestPicture(width, height), plainPath));
        const std::string plain = ZtTestRead(plainPath).value_or(std::string());
        ExifFixtureBlock block(true);
        if (exif.make) {
            block.ifd0.push_back(block.Ascii(0x010F, *exif.make));
        }
        if (exif.model) {
            block.ifd0.push_back(block.Ascii(0x0110, *exif.model));
        }
        // This entry is written whenever there is a block: a photo given only a make still says
        // 35.
        block.exif = {block.Short(41989, static_cast<std::uint16_t>(exif.focal35.value_or(35)))};
        // SOI and the saver's 16-byte JFIF segment come first.
        EXPECT_TRUE(plain.size() > 20);
        // Two bytes of SOI, two of the segment's marker and its 16 bytes make the 20 after which
        // the block is spliced in; another offset would cut a segment in two. A failed read leaves
        // an empty string, on which substr(20) throws.
        EXPECT_TRUE(ZtTestWrite(path, plain.substr(0, 20) + ExifSegment(block.Build()) + plain.substr(20)));
        return ToQ(path);
    }
    QString TextFile(const char16_t* name) {
        const CztString path = folder / CztString(name);
        EXPECT_TRUE(ZtTestWrite(path, "not a picture at all"));
        return ToQ(path);
    }

    std::vector<CztCameraDevice*> Devices() {
        std::vector<CztCameraDevice*> devices;
        for (auto it = doc.Db().GetCameraDevices(); !it.IsDone(); it.Next()) {
            devices.push_back(it.Current());
        }
        return devices;
    }
    std::vector<CztShot*> Shots() {
        std::vector<CztShot*> shots;
        for (auto it = doc.Db().GetShots(); !it.IsDone(); it.Next()) {
            shots.push_back(it.Current());
        }
        return shots;
    }
    // Matches by device id, over a fresh list of shots on each call.
    int ShotsOn(const CztCameraDevice& device) {
        int n = 0;
        for (CztShot* shot : Shots()) {
            n += shot->m_camera.GetCameraDeviceId() == device.m_nId ? 1 : 0;
        }
        return n;
    }
    // A device made directly in the database, of the size (0 x 0: unknown).
    CztCameraDevice* AddDevice(const char16_t* name, int width, int height) {
        auto* device = new CztCameraDevice();
        device->m_sName = CztString(name);
        device->SetImageSize(width, height);
        doc.Db().AddCameraDevice(device, false);
        return device;
    }

    // Declared first and so destroyed last: the document, the view and the cache are gone before
    // the folder is.
    ZtTestFolder folder;
    DravikDocument doc;
    CsgDrawContext view;
    bool hasView = true;
    int modelerActions = 0;
    std::unique_ptr<CdvThumbnailCache> cache;
    // Only a text to hand out; nothing here creates this folder.
    QString workingFolder = QStringLiteral("/work/folder");
};
