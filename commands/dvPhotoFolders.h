#pragma once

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
