#pragma once

#include "foundation/ztString.h"

#include <QDialog>
#include <QString>

class CztQBrowseButton;
class CztQCheckBox;
class CztQComboBox;
class CztQLineEdit;
class QLabel;

// What the export dialog needs from the open project. The command handler installs the document's;
// the tests install fakes.
class CdvExportHost {
public:
    virtual ~CdvExportHost() = default;
    // The project's document path, empty for a new project.
    virtual QString DocumentPath() const = 0;
    // The extension of the IO kernel's current export format.
    virtual QString CurrentExtension() const = 0;
    virtual bool HasCompactMesh() const = 0;
    // Writes the compact mesh with its MTL and textures: the plain writer, or the welded one with or
    // without groups.
    virtual bool WriteObj(const CztString& path, bool welded, bool groups) = 0;
    // Whether the database holds an "l_colors" cross-reference, which the mesh formats need.
    virtual bool HasColourReference() const = 0;
    // Whether the path may be written, asking before an existing file is overwritten.
    virtual bool MayWrite(const CztString& path) = 0;
    virtual int Export(const CztString& path) = 0;
    virtual void ExportSelection(const CztString& path) = 0;
};

// The "Export Scene" dialog: a file name and a format of the IO kernel, whose ids its widgets are
// bound to. OBJ, the converter formats ("vkp", "las") and "zwk" are made from the compact mesh; the
// other formats are the IO kernel's. Every road writes into a temporary folder and puts its files in
// place through temporary files beside them, so a failed export keeps the old files.
class CdvExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit CdvExportDialog(CdvExportHost& host, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Binds the widgets to the IO kernel and proposes a file name.
    void FillFormats();
    void SetTitle(bool selection);
    QString PathWithExtension() const;

    // Where the converters are looked for; the application's folder unless a test moves it.
    void SetProgramFolder(const QString& folder) { m_sProgramFolder = folder; }
    // Sends every export through a narrow-safe temporary path, which UTF-8 paths never need.
    void SetForceTemporaryRoad(bool force) { m_bForceTemporary = force; }

    CztQLineEdit* m_pLEPath = nullptr;
    CztQBrowseButton* m_pBrowse = nullptr;
    CztQComboBox* m_pCOFormat = nullptr;
    CztQCheckBox* m_pCBCam = nullptr;
    CztQCheckBox* m_pCBMarker = nullptr;
    CztQCheckBox* m_pCBModels = nullptr;
    CztQCheckBox* m_pCBMat = nullptr;
    CztQComboBox* m_pCOMat = nullptr;
    CztQCheckBox* m_pCBLocator = nullptr;
    QLabel* m_pTitleLabel = nullptr;
    QLabel* m_pOptionsLabel = nullptr;

public slots:
    void accept() override;
    void ChangeExtention();

private:
    void Critical(const QString& text);
    // Each returns false when the dialog must stay open.
    bool ExportObj(const QString& target);
    bool ExportConverted(const QString& extension, const QString& working);
    bool ExportZwk(const QString& target, const QString& working);

    CdvExportHost& m_host;
    QString m_sProgramFolder;
    bool m_bSelection = true;
    bool m_bFilling = false;
    bool m_bForceTemporary = false;
};
