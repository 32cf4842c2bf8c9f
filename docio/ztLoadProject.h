#pragma once

#include "foundation/ztString.h"

#include <cstdint>
#include <functional>

class CsgGroup;
class CztDatabase;

// What the format version (and the running program's label) of a document changes in its load.
struct CztLoadVersionRules {
    CztString m_sVersion;           // the version the rules compare with ("1.1" read as "1.1.1")
    bool m_bOldCoordinates = false; // image y measured from the other edge
    bool m_bEqualizationMessage = false;
    bool m_bNewSceneObjectIds = false; // also: mesh references of mapping groups are ordinals
    bool m_bMarkersInPixels = false;
    bool m_bCalibrationSystemsMakeKind5 = false;
    bool m_bFishEyeFocalFromDevice = false;
    bool m_bUnknownLocatorOrigin = false;
    bool m_bClearUncalibratedPoses = false;
    bool m_bCompactMeshesFromXref = false;
};

// The rules for a document of the version, read by the program whose label is given.
CztLoadVersionRules ZtLoadVersionRules(const CztString& version, const CztString& applicationLabel);

// The database id of an element that a document names by its serial: the serial moved by the
// kind's counter, wrapping in 24 bits, with the kind in the top byte.
std::uint32_t ZtDocumentElementId(int kind, std::uint32_t serial, std::uint32_t counter);

// Opens a project document into the database: the whole document (scope -1) or, for any other
// scope, only the document-wide content (bit 0 adds materials, scene objects and rulers). Nodes made
// for locators and cameras are also put under the group when one is given. A file that cannot be
// read or parsed leaves the database untouched; any other failure may leave part of the document
// in it, for the caller to empty. One stderr line names the file and the cause of a failure.
bool loadProjectDocument(CztDatabase& database, const CztString& path, int scope, CsgGroup* group);

// Reads an expanded sidecar document of the given cross-reference part kind (3 locators, 5 locator
// colours) into the database; the sidecar library installs it. Without one, a document whose
// sidecar is found fails to load rather than dropping its content.
using CztSidecarLoader = std::function<bool(CztDatabase& database, const CztString& path, int partKind)>;
void ZtSetSidecarLoader(CztSidecarLoader loader);
