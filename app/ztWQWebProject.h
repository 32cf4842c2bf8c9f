#pragma once

#include "cloud/web/jsinterop.h"

class CztWQProgramObjects;

// The open project as the web bridge's uploads reach it: its path, its mesh folder, the wizard's
// intermediate save for the snapshot of a re-submission, and the scene's compact mesh for a
// publication. It asks the program's objects at each call, since a load replaces them.
class CztWQWebProject : public CwqProjectHost, public CwqSceneMeshExporter {
public:
    explicit CztWQWebProject(CztWQProgramObjects& objects) : m_objects(objects) {}

    QString DocumentPath() override;
    QString MeshFolder() override;
    // False without the wizard (a program made for the window tests) or without a document.
    bool SaveIntermediateProject(const QString& path, QString& savedName, int saveOrigin) override;
    bool ExportCompactMeshObj(const QString& path) override;

private:
    CztWQProgramObjects& m_objects;
};
