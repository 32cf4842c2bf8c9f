#pragma once

#include "foundation/ztCheckFileHandler.h"
#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

class CztElementNamed;
class CztShot;

// Finds a shot's image file again when a document names a place where it no longer is: it tests the
// relocation's candidate paths and, when those fail, has the user pick a file (through the shot
// not-found notification) and works out from the pick how the shot's files are named (single photo,
// frame sequence, cube faces by letter or number, panorama). Lives for one relocation.
class CztShotCheckFileHandler : public CztCheckFileHandler, public CztPublisher {
public:
    // Any element; only a shot is ever looked for.
    explicit CztShotCheckFileHandler(CztElementNamed* element);
    ~CztShotCheckFileHandler() override = default;

    // True when the shot's file is at the path; the shot is rebound to the path only then, so that a
    // relocation that finds nothing leaves the path the document gave.
    bool CheckFile(const CztString& path) override;
    // False when the user located the file (GetPath gives it), true when it stays missing.
    bool LocateFile(const CztString& missing) override;
    CztString GetPath() const override { return m_sLocatedPath; }

private:
    CztString m_sLocatedPath;
    CztShot* m_pShot;
};
