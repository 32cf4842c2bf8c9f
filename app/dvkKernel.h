#pragma once

#include "calibration/kernel/ztCalibrationKernel.h"
#include "database/kernels/ztIOKernel.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztProgressKernel.h"
#include "database/kernels/ztShotKernel.h"
#include "export/animation/ztAnimationKernel.h"
#include "foundation/ztDataServer.h"
#include "markers/kernel/ztLocatorCalibrationLink.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "scenegraph/mapping/ztMappingKernel.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/ztTextureKernel.h"
#include "ui/mainwindow/dvAppParts.h"

#include <cstdint>

class CztImage;
class CztPreferencesKernel;

// The application's one document object: the data server that routes every id of the document
// side, the main kernel and every sub-kernel of the document, in one object. So all sub-kernels
// share one data server, one undo history and one action handler (a virtual base), and the
// modelling and calibration kernels one progress interface, which this object forwards to the
// progress kernel. The main window makes it through the factory that the application installs;
// lower layers reach it only through its bases.
//
// The bases are constructed in declaration order and destroyed in reverse; no sub-kernel is
// detached, the ids die with the data server.
class CdvkKernel : public CztDataServer,
                   public CztKernel,
                   public CztTextureKernel,
                   public CztMappingKernel,
                   public CztProgressKernel,
                   public CztIOKernel,
                   public CshotKernel,
                   public CsgKernel,
                   public CztLocatorKernel,
                   public CdvkDravikKernel,
                   public CztAnimationKernel,
                   public CztCalibrationKernel,
                   public CdvDocument_Itf {
public:
    static constexpr int kUndoLimit = 100;

    // Attaches the preferences kernel and every sub-kernel to this server, links the sub-kernels
    // that need each other and installs the project reader and writer.
    explicit CdvkKernel(CztPreferencesKernel& preferences);
    ~CdvkKernel() override;
    CdvkKernel(const CdvkKernel&) = delete;
    CdvkKernel& operator=(const CdvkKernel&) = delete;

    // Saves to the document path; the texture files no file texture uses go only after a
    // successful save.
    virtual bool SaveDocument();
    // The shot's image of the frame, pinned in the memory cache until UnlockImage; null for an
    // unknown shot or a shot without an image.
    virtual CztImage* LockShotImage(std::int32_t shotId, std::int32_t frame);
    // False, changing nothing, for an image the cache does not hold.
    virtual bool UnlockImage(CztImage* image);
    virtual bool ReleaseImage(CztImage* image);

    // The modelling kernel loads (resetting its own state first); the calibration kernel then
    // picks its current shot.
    bool Load(const CztString& path) override;
    // The calibration kernel first, then the modelling kernel, which runs the main kernel's empty.
    void Empty() override;
    // Code 15 lets the image sources deliver 8-bit RGB and RGBA and float RGBA pixels.
    void InitNewShot(CztShot* shot) override;

    bool ShouldContinue() override;
    void Advance(int units) override;
    void StartStep(int step) override;
    void EndStep() override;

    CztKernel& GetKernel() override { return *this; }
    CztDataServer& GetDataServer() override { return *this; }

private:
    // The database draws its materials from the registered scene, or from none before there is one.
    void LinkMaterialManager();

    // The calibration kernel as the locator kernel asks for it.
    CztLocatorCalibrationLink m_calibrationLink;
};
