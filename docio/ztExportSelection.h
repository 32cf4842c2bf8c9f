#pragma once

class CztDatabase;
class CztmlDocument;

// Writes the selected top-level scene nodes into the document (for the export of the selection):
// with 0x02 the camera devices and the shots of selected cameras, with 0x08 the nodes themselves,
// with 0x10 their materials and mapping groups. False when something asked for cannot be written,
// with a warning in the log; the document then keeps what was written before. Compact meshes stay
// out: their data files belong to the project.
bool ExportSelectionDocument(CztDatabase& database, CztmlDocument& document, int imageFormat, int exportMask,
                             bool plainCopy);
