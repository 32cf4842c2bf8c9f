/*
 * Supplies file-name tests and dialog filter strings without any object state. The only thing
 * shared is the production flag, which callers both read and write through the reference they get.
 * Captions pass through the DVUI translation context while the patterns stay literal, so a
 * translation cannot change which files match.
 */
#include "ui/mainwindow/dvAppFileNames.h"

#include <QCoreApplication>
#include <QLatin1String>

namespace {

QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }

} // namespace

bool& ZtProductionBuild() {
    static bool production = true;
    return production;
}

bool IsFileNameChar(QChar character) { return !QStringLiteral("\"/\\:*?<>|+%#").contains(character); }

// Only the end of the name counts: "scan.TIFF" passes, "photo.jpg.zti" does not. The file itself
// is not opened.
bool IsImageFileName(const QString& name) {
    static const char* const kExtensions[] = {".jpg", ".tga", ".psd", ".tif", ".tiff", ".jpe",
                                              ".ppm", ".png", ".bmp", ".iff", ".sgi",  ".pic",
                                              ".rgb", ".pnm", ".pgm", ".tdi", ".cin",  ".jpeg"};
    for (const char* extension : kExtensions) {
        if (name.endsWith(QLatin1String(extension), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

QString CdvAppFileNames::OpenCaptureFilter() {
    return Dvui("Capture Files") + QStringLiteral(" (*.3dp *.zti);;") + Dvui("All") +
           QStringLiteral(" (*.*)");
}

QString CdvAppFileNames::SaveCaptureFilter() {
    return Dvui("Capture Files") + QStringLiteral(" (*.3dp);;") + Dvui("All") + QStringLiteral(" (*.*)");
}

QString CdvAppFileNames::ImportFilter() {
    return Dvui("All Supported Object Formats") + QStringLiteral("(*.zti *.ztv *.obj);;") +
           Dvui("Dravik Files") + QStringLiteral("(*.zti);;") + Dvui("Panvel Files") +
           QStringLiteral("(*.ztv);;") + Dvui("AliasWavefront OBJ") + QStringLiteral("(*.obj);;") +
           Dvui("All") + QStringLiteral("(*.*)");
}
