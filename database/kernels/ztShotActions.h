/*
 * Declares undoable edits that each keep what they need to go both ways. Actions that add or take
 * out an element own it while the database does not, and a stored id puts it back under the same
 * number. Actions that change values get the new ones in the constructor and read the old ones in
 * Begin, so Begin has to run before Do, and Undo relies on both. Kernel is the way to the database
 * for all of them, and when it returns null the database is left alone.
 */
#pragma once

#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztContour.h"
#include "database/elements/ztMarker.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztMultiDimArray.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztShotKernel.h"
#include "foundation/ztAction.h"
#include "foundation/ztString.h"
#include "numerics/camera/ztCamParam.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// The base of the actions that run on the shot kernel found from their handler. An action never
// changes the database itself: it calls the kernel's direct operations. Elements outside the
// database are held by std::unique_ptr, so dropping an action from any history deletes exactly
// what it holds at that moment.
class CshotKernelAction : public CztAction {
protected:
    CshotKernel* Kernel() const;
};

// An action about one element: its id once it is known.
class CshotAction : public CshotKernelAction {
protected:
    explicit CshotAction(std::int32_t id) : m_nId(id) {}
    // -1 until the kernel has given an id; deleting actions get theirs from the caller. Undo and
    // Redo reuse it unchanged.
    std::int32_t m_nId;
};

// Holds the shot before Do and after Undo, while the database holds it after Do and Redo. Dropping
// the action deletes the shot only in the first case.
class CshotAddShotAction : public CshotAction {
public:
    explicit CshotAddShotAction(std::unique_ptr<CztShot> shot) : CshotAction(-1), m_pShot(std::move(shot)) {}
    const char* GetClassName() const override { return "CshotAddShotAction"; }
    void Do() override;
    void Undo() override;
    void Redo() override;
    // Meaningful only after Do; -1 before.
    std::int32_t GetId() const { return m_nId; }

private:
    std::unique_ptr<CztShot> m_pShot; // while the database does not hold it
};

// Deletes a shot with the contours of its contour mask and its markers. Only what leaves the
// database is kept: the shot, its contours and the shot's markers and locator ranges.
class CshotDeleteShotAction : public CshotAction {
public:
    // The id must name a shot when Do runs; otherwise nothing comes out and Undo has nothing to
    // put back.
    explicit CshotDeleteShotAction(std::int32_t id) : CshotAction(id) {}
    const char* GetClassName() const override { return "CshotDeleteShotAction"; }
    void Do() override;
    void Undo() override;

    // The undo state, for the memory measure of the benchmark.
    std::size_t GetKeptMarkerCount() const { return m_markers.size(); }

private:
    // The id is kept beside the contour because AddContourWithId needs it to restore the same
    // number.
    struct RemovedContour {
        std::int32_t id;
        std::unique_ptr<CztContour> contour;
    };

    // Also the state flag: filled while the deletion is in effect, which makes Do return early and
    // lets Undo run.
    std::unique_ptr<CztShot> m_pShot;
    std::vector<RemovedContour> m_contours;
    // Copies, not pointers, since the records are removed from the marker database. Undo empties
    // the list again.
    std::vector<std::pair<CztMultiKey, CztMarker>> m_markers;
    CztLocatorRanges m_ranges;
    // When false, m_ranges has no meaning and Undo sets no ranges.
    bool m_bHadRanges = false;
};

// Works like CshotAddShotAction, for a camera device: Do gets a new id and Redo reuses it.
class CshotAddCameraDeviceAction : public CshotAction {
public:
    explicit CshotAddCameraDeviceAction(std::unique_ptr<CztCameraDevice> device)
        : CshotAction(-1), m_pDevice(std::move(device)) {}
    const char* GetClassName() const override { return "CshotAddCameraDeviceAction"; }
    void Do() override;
    void Undo() override;
    void Redo() override;
    std::int32_t GetId() const { return m_nId; }

private:
    std::unique_ptr<CztCameraDevice> m_pDevice;
};

// Keeps only the device; nothing else is saved for Undo.
class CshotDeleteCameraDeviceAction : public CshotAction {
public:
    explicit CshotDeleteCameraDeviceAction(std::int32_t id) : CshotAction(id) {}
    const char* GetClassName() const override { return "CshotDeleteCameraDeviceAction"; }
    void Do() override;
    void Undo() override;
    // Do suits a redo as well, because the id is fixed and Undo has emptied the pointer.
    void Redo() override { Do(); }

private:
    std::unique_ptr<CztCameraDevice> m_pDevice;
};

class CshotChangeCameraAction : public CshotKernelAction {
public:
    CshotChangeCameraAction(int frame, std::map<std::int32_t, CztCamParam> records)
        : m_nFrame(frame), m_new(std::move(records)) {}
    const char* GetClassName() const override { return "CshotChangeCameraAction"; }
    void Begin(bool redo) override;
    void Do() override;
    int End(bool redo) override;
    void Undo() override;
    // Do does not write m_old, so the records saved by Begin stay available for a further Undo.
    void Redo() override { Do(); }

private:
    int m_nFrame;
    // Keyed by shot id; when a database is found, Begin makes one entry in m_old for each key
    // here.
    std::map<std::int32_t, CztCamParam> m_new;
    std::map<std::int32_t, CztCamParam> m_old;
};

// The mode and path saved for Undo are the shot's second source rule and second source path.
class CshotChangeOverlayAction : public CshotKernelAction {
public:
    CshotChangeOverlayAction(std::int32_t shot, int mode, const CztString& path)
        : m_nShot(shot), m_nNewMode(mode), m_sNewPath(path) {}
    const char* GetClassName() const override { return "CshotChangeOverlayAction"; }
    void Begin(bool redo) override;
    void Do() override;
    void Undo() override;
    void Redo() override { Do(); }

private:
    std::int32_t m_nShot;
    int m_nNewMode;
    CztString m_sNewPath;
    int m_nOldMode = 0;
    CztString m_sOldPath;
};

// Status, width and height travel as one set, so Undo does not mix old and new values.
class CshotChangeFilmBackInfoAction : public CshotKernelAction {
public:
    CshotChangeFilmBackInfoAction(std::int32_t device, int status, double width, double height)
        : m_nDevice(device), m_nNewStatus(status), m_dNewWidth(width), m_dNewHeight(height) {}
    const char* GetClassName() const override { return "CshotChangeFilmBackInfoAction"; }
    void Begin(bool redo) override;
    void Do() override;
    void Undo() override;

private:
    std::int32_t m_nDevice;
    int m_nOldStatus = 0;
    int m_nNewStatus;
    double m_dOldWidth = 0.0;
    double m_dOldHeight = 0.0;
    double m_dNewWidth;
    double m_dNewHeight;
};

// The number carried is a field of view, both in the constructor and in what Begin reads from the
// device, although the kernel call is named SetFocal.
class CshotChangeFocalInfoAction : public CshotKernelAction {
public:
    CshotChangeFocalInfoAction(std::int32_t device, int status, double fieldOfView)
        : m_nDevice(device), m_nNewStatus(status), m_dNewValue(fieldOfView) {}
    const char* GetClassName() const override { return "CshotChangeFocalInfoAction"; }
    void Begin(bool redo) override;
    void Do() override;
    void Undo() override;

private:
    std::int32_t m_nDevice;
    int m_nOldStatus = 0;
    int m_nNewStatus;
    double m_dOldValue = 0.0;
    double m_dNewValue;
};

// Saves and restores only the type code; the coefficients belong to CshotChangeDistoInfoAction.
class CshotChangeDistoTypeAction : public CshotKernelAction {
public:
    CshotChangeDistoTypeAction(std::int32_t device, int code) : m_nDevice(device), m_nNewCode(code) {}
    const char* GetClassName() const override { return "CshotChangeDistoTypeAction"; }
    void Begin(bool redo) override;
    void Do() override;
    void Undo() override;

private:
    std::int32_t m_nDevice;
    int m_nOldCode = 0;
    int m_nNewCode;
};

class CshotChangeDistoInfoAction : public CshotKernelAction {
public:
    CshotChangeDistoInfoAction(std::int32_t device, int status, const double coefficients[3]);
    const char* GetClassName() const override { return "CshotChangeDistoInfoAction"; }
    void Begin(bool redo) override;
    void Do() override;
    void Undo() override;

private:
    std::int32_t m_nDevice;
    int m_nOldStatus = 0;
    int m_nNewStatus;
    // Arrays held by value, so the caller's coefficient array is not needed after the constructor.
    double m_dOld[3] = {};
    double m_dNew[3] = {};
};

// Both coordinates are written with the status in one kernel call, so they have to be given even
// when only the status changes.
class CshotChangePPointInfoAction : public CshotKernelAction {
public:
    CshotChangePPointInfoAction(std::int32_t device, int status, double x, double y)
        : m_nDevice(device), m_nNewStatus(status), m_dNewX(x), m_dNewY(y) {}
    const char* GetClassName() const override { return "CshotChangePPointInfoAction"; }
    void Begin(bool redo) override;
    void Do() override;
    void Undo() override;

private:
    std::int32_t m_nDevice;
    int m_nOldStatus = 0;
    int m_nNewStatus;
    double m_dOldX = 0.0;
    double m_dOldY = 0.0;
    double m_dNewX;
    double m_dNewY;
};

// Width and height are written as a pair, even when only one of them differs.
class CshotChangeScanInfoAction : public CshotKernelAction {
public:
    CshotChangeScanInfoAction(std::int32_t device, int width, int height)
        : m_nDevice(device), m_nNewWidth(width), m_nNewHeight(height) {}
    const char* GetClassName() const override { return "CshotChangeScanInfoAction"; }
    void Begin(bool redo) override;
    void Do() override;
    void Undo() override;

private:
    std::int32_t m_nDevice;
    int m_nOldWidth = 0;
    int m_nNewWidth;
    int m_nOldHeight = 0;
    int m_nNewHeight;
};

class CshotChangeTransformationAction : public CshotKernelAction {
public:
    CshotChangeTransformationAction(std::int32_t shot, int code) : m_nShot(shot), m_nNewCode(code) {}
    const char* GetClassName() const override { return "CshotChangeTransformationAction"; }
    // The only action here that supplies a label of its own.
    CztString GetLabel() const override;
    void Begin(bool redo) override;
    void Do() override;
    void Undo() override;
    void Redo() override { Do(); }

private:
    std::int32_t m_nShot;
    int m_nNewCode;
    int m_nOldCode = 0;
};

// Puts a new contour into a shot's mask.
template <class P>
class CshotCreateContourAction : public CshotKernelAction {
public:
    CshotCreateContourAction(std::int32_t shot, int frame, std::unique_ptr<P> contour)
        : m_nShot(shot), m_nFrame(frame), m_pContour(std::move(contour)) {}
    const char* GetClassName() const override { return "CshotCreateContourAction"; }
    void Do() override {
        if (CshotKernel* kernel = Kernel()) {
            // The pointer goes in by reference and is emptied when the kernel takes the contour;
            // Undo relies on that. -1 asks for a new id.
            m_nContourId = kernel->AddContourToShot(m_nShot, m_nFrame, m_pContour, -1);
        }
    }
    void Undo() override {
        CshotKernel* kernel = Kernel();
        if (kernel != nullptr && m_nContourId != -1 && !m_pContour) {
            // P has to be a type whose unique_ptr accepts the one that RemoveContourFromShot
            // returns.
            m_pContour = kernel->RemoveContourFromShot(m_nShot, m_nFrame, m_nContourId);
        }
    }
    void Redo() override {
        CshotKernel* kernel = Kernel();
        // A filled pointer and a known id mean that an Undo came before, so the contour goes back
        // under the id it first had.
        if (kernel != nullptr && m_nContourId != -1 && m_pContour) {
            kernel->AddContourToShot(m_nShot, m_nFrame, m_pContour, m_nContourId);
        }
    }
    std::int32_t GetContourId() const { return m_nContourId; }

private:
    std::int32_t m_nShot;
    int m_nFrame;
    std::int32_t m_nContourId = -1;
    std::unique_ptr<P> m_pContour; // while the database does not hold it
};

// Takes contours out of a shot's mask.
class CshotRemoveContourAction : public CshotKernelAction {
public:
    // A set, so no id is asked for twice in one run; a second removal could replace the held
    // contour with null.
    CshotRemoveContourAction(std::int32_t shot, int frame, std::set<std::int32_t> ids)
        : m_nShot(shot), m_nFrame(frame), m_ids(std::move(ids)) {}
    const char* GetClassName() const override { return "CshotRemoveContourAction"; }
    void Do() override;
    void Undo() override;

private:
    std::int32_t m_nShot;
    int m_nFrame;
    std::set<std::int32_t> m_ids;
    std::map<std::int32_t, std::unique_ptr<CztPolygon2D>> m_removed; // null where nothing came out
};
