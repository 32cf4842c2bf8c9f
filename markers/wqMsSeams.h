#pragma once

#include "numerics/geometry/ztVect.h"

#include <QString>

#include <cstdint>
#include <vector>

class CsgCamera;
class QKeyEvent;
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

    // The view's loupe as the window drives it: the small loupe on the selected point while
    // another view places it, and the zoom that follows the placing loupe's.
    virtual bool IsLoupeVisible() const = 0;
    virtual void ShowPeekLoupe() = 0;
    virtual void HideLoupe() = 0;
    virtual void SetLoupeZoom(int zoom) = 0;
    // A key the window hands on while this view's loupe is visible.
    virtual void HandleKey(QKeyEvent* event) = 0;
    // Which of its markers is selected and near the pointer, after the selection moved by key.
    virtual void UpdateHoverFlags() = 0;
    // Gives back the pointer the placing loupe hid; the window calls it on its way out.
    virtual void EndPlacement() = 0;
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

// What the window asks of the application around it: the command handler's clean-up, the
// application scene's splats and views, the thumbnail strip, the capture wizard, and for opening
// the web bridge's sign-in and the strip's photo.
class CwqMsHost_Itf {
public:
    virtual ~CwqMsHost_Itf() = default;
    // Drops the markers of the photos that no longer fit their new cameras.
    virtual void RemoveShotMarkers(const std::vector<std::int32_t>& photos) = 0;
    virtual void RemoveCameraSplats(CsgCamera* camera) = 0;
    virtual void RedrawCurrentView() = 0;
    // The thumbnail strip shows the photos' new states.
    virtual void RebuildStripStates() = 0;
    virtual bool HasWizard() const = 0;
    // Shows the capture wizard, hides the main window and its web dock, and hands the wizard the
    // scene for resubmission.
    virtual void SubmitToWizard(bool first, bool second, const QString& database) = 0;

    // Local mode stands in for the service, so it needs no sign-in.
    virtual bool IsSignedIn() const = 0;
    virtual bool IsLocalMode() const = 0;
    // Creates the wizard's cloud client when missing and has it report the sign-in problem.
    virtual void SignalSignInProblem() = 0;
    // The strip's photo under the pointer, else its current photo; -1 when there is none.
    virtual std::int32_t DesignatedPhoto() const = 0;
};
