#pragma once

#include <QString>

// The file-name rules of the export dialog. Every comparison is case-sensitive, as the dialog's
// users have always seen it.

// The name proposed for a project's export: the document path without its ".zti" and ".3dp", with
// the format's extension.
QString ZtProposedExportName(const QString& documentPath, const QString& extension);

// The typed name moved to another format: its suffix (everything after the first "." of the file
// part) is removed and the extension between the parentheses of the format's text appended. A
// format text without "(" leaves the name as it is.
QString ZtSwitchExportExtension(const QString& fileName, const QString& formatText);

// The typed name with "." and the extension, unless it already ends with them.
QString ZtPathWithExtension(const QString& fileName, const QString& extension);
