#pragma once

#include <cstdint>
#include <vector>

class CwqMsHost_Itf;
class CwqMsMessageBox_Itf;
class CztDatabase;
class CztLocatorKernel;
class QWidget;

// The photo lists the manual stitch window starts from: the located photos for the right views
// and the photos to place for the left one, each with the index to start at.
struct CwqMsCandidates {
    std::vector<std::int32_t> located;
    std::vector<std::int32_t> toPlace;
    int locatedStart = 0;
    int toPlaceStart = -1;
};

// The photos in use, in database order: a located photo other than the designated one goes to the
// located list, every other photo to the list to place. The start indexes are those of the last
// entries of each list when the walk met the designated photo.
CwqMsCandidates ZtManualStitchCandidates(CztDatabase& database, std::int32_t designated);

// How opening ended.
enum class CwqMsOpening {
    NoPhoto,
    NotSignedIn,
    NoDesignatedPhoto,
    NoLocatedPhoto,
    OneLocatedPhoto,
    Opened,
};

// Opens the manual stitch window on the kernel's document for the photo the host designates, runs
// it modally over the parent (the main window) and destroys it when it returns. Refusals show their
// message, when they have one, and open nothing.
CwqMsOpening ZtOpenManualStitch(CztLocatorKernel& kernel, CwqMsHost_Itf& host, CwqMsMessageBox_Itf& box,
                                QWidget* parent);
