/*
 * Gives the kernel a presenter that turns a title and a text into a warning box.
 */
#include "ui/preferences/ztPreferencesWarnings.h"

#include "foundation/ztApplication.h"
#include "preferences/ztPreferencesKernel.h"
#include "ui/foundation/ztMessageBoxes.h"

#include <QString>

void ZtShowPreferencesWarnings(CztPreferencesKernel& kernel) {
    kernel.SetWarningPresenter([](const CztString& title, const CztString& text) {
        // Looked up at each warning, so the box gets the window of that moment, or no parent
        // without an application object.
        QWidget* parent =
            CztApplication::Instance() != nullptr ? CztApplication::Instance()->GetWindow() : nullptr;
        ZtWarningBox(parent, QString::fromStdU16String(title.Text()), QString::fromStdU16String(text.Text()));
    });
}
