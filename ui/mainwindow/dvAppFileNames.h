#pragma once

#include <QChar>
#include <QString>

// The main window's file-name rules and filters, apart from the window so that the capture wizard
// can use them without including the main window.

// The process-wide production-build flag: set at start, cleared when the settings say "ProdVersion"
// false; the capture wizard then presents the program as a development version.
bool& ZtProductionBuild();

// False for the characters a capture or project name may not hold: " / \ : * ? < > | + % #.
bool IsFileNameChar(QChar character);

// Whether the name ends, ignoring case, with an image extension the program reads.
bool IsImageFileName(const QString& name);

// The file dialogs' filters of projects and imports; the main window inherits them.
class CdvAppFileNames {
public:
    static QString OpenCaptureFilter();
    static QString SaveCaptureFilter();
    static QString ImportFilter();
};
