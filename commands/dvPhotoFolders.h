#pragma once

#include "foundation/ztFileArea.h"

#include <vector>

class CztDatabase;
class QString;

// The folders the user chose photos in, remembered between runs, so that a project whose photos lie
// outside its own folder (saved elsewhere, photos kept apart) opens with them; a document alone never
// widens what may be read.
// Adds the remembered folders to the document's file area before a load.
void ZtAdmitRememberedPhotoFolders(CztDatabase& database);
// Remembers the folders of the document's photos that lie inside its file area or the project's own
// folder (the load admitted them there), and the area's folders; after a load, and before a save
// while the document still is the project it was loaded as.
void ZtRememberPhotoFolders(CztDatabase& database, const QString& projectFile);
// Remembers one folder the user chose a file in, or one the program itself wrote a project in.
void ZtRememberPhotoFolder(const QString& folder);
// Has every folder a user chooses a file in, in any document, remembered at once.
void ZtRememberChosenPhotoFolders();
// What the user is told of the files a load left out: which ones and why; empty when none was.
QString ZtLeftOutFilesText(const std::vector<CztFileArea::CztLeftOutFile>& files);
