#pragma once

#include "markers/wqMsSeams.h"

// The window's messages in the application's do-not-show-again box: a message the user ticked
// earlier is not shown and counts as accepted.
class CwqMsDNSABox : public CwqMsMessageBox_Itf {
public:
    bool ExecUnlessSuppressed(QWidget* parent, const CwqMsMessage& message) override;
};
