#pragma once

#include <QString>

// The path a plain save writes for the open document: a ".zti" document (suffix compared exactly)
// loses every ".zti" so that the save makes a ".3dp" beside it.
QString ZtSaveTargetOfDocument(const QString& documentPath);

// The name a save writes: ".3dp" is appended unless the suffix already is "3dp".
QString ZtWithProjectSuffix(const QString& target);

// The next version of a project path: the last "_vNNNN" tag counts up (after 9999 comes 0001), or
// "_v0001" goes before the last match of ".3dp" (any character for the dot). A path with neither
// keeps its folder and file title and becomes "<title>_v0001.3dp". tagEnd is where a sub-version
// tag goes: right after the tag that was counted up or added.
QString ZtNextVersionPath(const QString& path, qsizetype& tagEnd);
