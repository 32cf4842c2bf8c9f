/*
 * A button that holds one opaque colour, shows it as its icon and exchanges it as three bytes in
 * blue, green, red order. Picking a colour updates the swatch and then sends; replies go through
 * SetColor alone, which sends nothing.
 */
#include "ui/widgets/ztQColorButton.h"

#include <QColorDialog>
#include <QPixmap>

#include <cstdint>

namespace {

// One slot shared by all the buttons, built on first use so that it does not depend on the
// initialisation order of other statics.
ZtColorDialogFunction& ColorDialogFunction() {
    static ZtColorDialogFunction function;
    return function;
}

} // namespace

ZtColorDialogFunction ZtSetColorDialogFunction(ZtColorDialogFunction function) {
    ZtColorDialogFunction previous = std::move(ColorDialogFunction());
    ColorDialogFunction() = std::move(function);
    return previous;
}

CztQColorButton::CztQColorButton(QWidget* parent) : QToolButton(parent) {
    connect(this, &QAbstractButton::clicked, this, &CztQColorButton::performClick);
}

void CztQColorButton::SetColor(int red, int green, int blue) {
    m_color = QColor(red, green, blue, 255);
    QPixmap swatch(15, 15);
    swatch.fill(m_color);
    setIcon(QIcon(swatch));
}

void CztQColorButton::performClick() {
    const ZtColorDialogFunction& ask = ColorDialogFunction();
    const QColor chosen = ask ? ask(Qt::white, this) : QColorDialog::getColor(Qt::white, this);
    // A cancelled dialog returns an invalid colour, and the old one is kept.
    if (!chosen.isValid()) {
        return;
    }
    // The colour must be stored before sending, because PrepareCommand reads it from m_color.
    SetColor(chosen.red(), chosen.green(), chosen.blue());
    SendCommand();
}

bool CztQColorButton::PrepareCommand() {
    CztDataControl* request = GetControl();
    if (request == nullptr) {
        return false;
    }
    // Orange with red 255, green 128 and blue 0 becomes {0, 128, 255}; the readers below swap the
    // ends back.
    const std::uint8_t bgr[3] = {static_cast<std::uint8_t>(m_color.blue()),
                                 static_cast<std::uint8_t>(m_color.green()),
                                 static_cast<std::uint8_t>(m_color.red())};
    request->SetColor(bgr);
    return true;
}

void CztQColorButton::UpdateFromControl() {
    const CztDataControl* reply = GetControl();
    if (reply == nullptr) {
        return;
    }
    setEnabled(reply->GetEnabled());
    const std::uint8_t* bgr = reply->GetColor();
    SetColor(bgr[2], bgr[1], bgr[0]);
}

void CztQColorButton::RefreshFromData() {
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(15, 15));
    resize(15, 15);
    CztDataControl reply;
    Ask(reply);
    const std::uint8_t* bgr = reply.GetColor();
    SetColor(bgr[2], bgr[1], bgr[0]);
}
