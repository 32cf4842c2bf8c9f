#pragma once

#include "numerics/geometry/ztVect.h"

#include <QString>

#include <cstdint>
#include <vector>

class CsgCamera;
class QWidget;

// One of the window's three photo views as the stitching reads it: whether the pointer is over it,
// the photo it shows and where the last click landed, in the photo's full-resolution pixels.
class CwqMsView_Itf {
public:
    virtual ~CwqMsView_Itf() = default;
    virtual bool HasPointer() const = 0;
    virtual std::int32_t GetPhoto() const = 0;
    virtual CztVect2<double> GetClickedPosition() const = 0;
    // Shows the photo, fitted into the size in screen pixels.
    virtual void LoadPhoto(std::int32_t photo, int width, int height) = 0;
};

// A message of the window: kind 0 warning, 2 information (second button hidden), 3 question; an
// empty button text hides that button.
struct CwqMsMessage {
    int kind = 0;
    QString title;
    QString text;
    QString accept;
    QString reject;
    QString key;
};

// The message box with a do-not-show-again check box: a message whose box the user ticked earlier
// is not shown and counts as accepted.
class CwqMsMessageBox_Itf {
public:
    virtual ~CwqMsMessageBox_Itf() = default;
    virtual bool ExecUnlessSuppressed(QWidget* parent, const CwqMsMessage& message) = 0;
};

// What the stitching asks of the application around the window: the command handler's clean-up,
// the application scene's splats and views, and the capture wizard.
class CwqMsHost_Itf {
public:
    virtual ~CwqMsHost_Itf() = default;
    // Drops the markers of the photos that no longer fit their new cameras.
    virtual void RemoveShotMarkers(const std::vector<std::int32_t>& photos) = 0;
    virtual void RemoveCameraSplats(CsgCamera* camera) = 0;
    virtual void RedrawCurrentView() = 0;
    // Hands the scene to the capture wizard for resubmission; false when there is no wizard.
    virtual bool SubmitToWizard() = 0;
};
