/*
 * Fills the about box once, in its constructor: the build number comes from the application's
 * version numbers, the text from a page beside the executable. Without that page the form's text
 * stays.
 */
#include "ui/mainwindow/dialogs/ztWQKveAbout.h"

#include "foundation/ztApplication.h"
#include "ui_ztWQKveAbout.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace {

QString VersionString() {
    QStringList parts;
    for (int number : CztApplication::ProgramVersion()) {
        parts << QString::number(number);
    }
    // The numbers 2, 0 and 7 would give "2.0.7".
    return parts.join(QLatin1Char('.'));
}

} // namespace

CztWQKveAbout::CztWQKveAbout(QWidget* parent) : QDialog(parent), m_pUi(std::make_unique<Ui::KveAboutUI>()) {
    m_pUi->setupUi(this);
    // Title bar only; Qt adds the system menu to it, which keeps the box closable.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    m_pUi->m_pLaVersion->setText(QStringLiteral("build number : ") + VersionString());
    const QString page = QCoreApplication::applicationDirPath() + QStringLiteral("/about.htm");
    if (QFileInfo::exists(page)) {
        const QVariant text =
            m_pUi->textBrowser->loadResource(QTextDocument::HtmlResource, QUrl::fromLocalFile(page));
        // The bytes are decoded as UTF-8, so the page must be saved in that encoding.
        m_pUi->textBrowser->setHtml(QString::fromUtf8(text.toByteArray()));
    }
}

CztWQKveAbout::~CztWQKveAbout() = default;
