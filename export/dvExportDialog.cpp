/*
 * Builds the export dialog, binds its widgets to the IO kernel's ids and carries out the export
 * when the user accepts. FillFormats must run before the dialog is used, since it binds the
 * widgets and proposes the name; a format change then rewrites the extension through
 * ChangeExtention. On accept, the kernel's current extension, not the combo's text, picks the
 * road: OBJ, converter, zwk or the kernel's own exporter. Two paths run through that code: the
 * target the user asked for, and a working path that differs from it when a temporary file is
 * used.
 */
#include "export/dvExportDialog.h"

#include "export/dvConverterExport.h"
#include "export/dvExportNames.h"
#include "foundation/ztApplication.h"
#include "foundation/ztFolderUtils.h"
#include "foundation/ztPath.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/widgets/ztQBrowseButton.h"
#include "ui/widgets/ztQCheckBox.h"
#include "ui/widgets/ztQComboBox.h"
#include "ui/widgets/ztQLineEdit.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The IO kernel's ids behind the widgets.
enum IoId {
    kFormatList = 18000003,
    kFormat = 18000005,
    kMarkers = 18000009,
    kGeometry = 18000010,
    kCameras = 18000011,
    kModels = 18000012,
    kMaterials = 18000013,
    kMaterialMode = 18000015,
    kMaterialModes = 18000016,
    kPath = 18000020,
};

QString Tr(const char* text) { return QCoreApplication::translate("ExportDialogUI", text); }
CztString ToCzt(const QString& text) { return CztString(text.toStdU16String()); }
QString ToQ(const CztString& text) { return QString::fromStdU16String(text.Text()); }

// A fresh temporary folder without its trailing "/"; empty when none could be made.
QString MakeFolder() {
    // An empty answer passes through the loop unchanged, so callers test for it with isEmpty().
    QString folder = ToQ(ZtMakeTempFolder(true));
    while (folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    return folder;
}

// Puts the files a road left in its temporary folder in place: a name with the main suffix goes to
// the target, names with a skipped suffix stay, any other goes beside the target under its own plain
// name. Links and folders are never followed out of the temporary folder.
bool CopyOut(const QString& folder, const QString& mainSuffix, const QStringList& skipped,
             const QString& target) {
    const QString targetFolder = QFileInfo(target).absolutePath();
    bool ok = true;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink()) {
            continue;
        }
        const QString name = entry.fileName();
        bool skip = false;
        for (const QString& suffix : skipped) {
            // Skipped suffixes are tested before the main one, so a suffix in both lists would be
            // skipped.
            skip = skip || name.endsWith(suffix);
        }
        if (skip) {
            continue;
        }
        // With main suffix ".obj" and target "/out/a.obj", "a.obj" becomes "/out/a.obj" and
        // "a.mtl" becomes "/out/a.mtl".
        const QString to = name.endsWith(mainSuffix) ? target : targetFolder + QLatin1Char('/') + name;
        // The copy stands left of && so that it still runs after an earlier one failed; the other
        // way round, the first failure would stop the remaining files.
        ok = ZtCopyFile(ToCzt(entry.filePath()), ToCzt(to)) && ok;
    }
    return ok;
}

} // namespace

CdvExportDialog::CdvExportDialog(CdvExportHost& host, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_host(host), m_sProgramFolder(ToQ(ZtGetApplicationFolder())) {
    setObjectName(QStringLiteral("ExportDialogUI"));
    setWindowTitle(Tr("Export Scene"));
    setWindowIcon(QIcon(QStringLiteral(":/ui/logo.png")));
    setModal(true);
    setSizeGripEnabled(false);

    // Widgets are made without a parent here; the dialog adopts and later deletes them once their
    // layouts are joined to this one.
    auto* layout = new QVBoxLayout(this);
    m_pTitleLabel = new QLabel(Tr("<b>Export Scene<b>"));
    m_pTitleLabel->setObjectName(QStringLiteral("m_pTitleLabel"));
    m_pTitleLabel->setFrameShape(QFrame::StyledPanel);
    m_pTitleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pTitleLabel);
    auto* fileLabel = new QLabel(Tr("<b>File</b>"));
    fileLabel->setObjectName(QStringLiteral("label_3"));
    layout->addWidget(fileLabel);

    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    auto* nameLabel = new QLabel(Tr("File Name"));
    nameLabel->setObjectName(QStringLiteral("label"));
    m_pLEPath = new CztQLineEdit;
    m_pLEPath->setObjectName(QStringLiteral("m_pLEPath"));
    m_pBrowse = new CztQBrowseButton;
    m_pBrowse->setObjectName(QStringLiteral("m_pBrowse"));
    m_pBrowse->setText(QStringLiteral("..."));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_pLEPath);
    pathRow->addWidget(m_pBrowse);
    grid->addWidget(nameLabel, 0, 0);
    grid->addLayout(pathRow, 0, 1);
    auto* formatLabel = new QLabel(Tr("Format"));
    formatLabel->setObjectName(QStringLiteral("label_2"));
    m_pCOFormat = new CztQComboBox;
    m_pCOFormat->setObjectName(QStringLiteral("m_pCOFormat"));
    grid->addWidget(formatLabel, 1, 0);
    grid->addWidget(m_pCOFormat, 1, 1);

    m_pOptionsLabel = new QLabel(Tr("<b>Options</b>"));
    m_pOptionsLabel->setObjectName(QStringLiteral("label_4"));
    layout->addWidget(m_pOptionsLabel);
    auto makeCheck = [layout](const char* name, const char* text) {
        auto* check = new CztQCheckBox(Tr(text));
        check->setObjectName(QString::fromLatin1(name));
        layout->addWidget(check);
        return check;
    };
    m_pCBCam = makeCheck("m_pCBCam", "Cameras");
    m_pCBMarker = makeCheck("m_pCBMarker", "Markers");
    m_pCBModels = makeCheck("m_pCBModels", "3D Models");
    m_pCBMat = makeCheck("m_pCBMat", "Materials");
    m_pCOMat = new CztQComboBox;
    m_pCOMat->setObjectName(QStringLiteral("m_pCOMat"));
    layout->addWidget(m_pCOMat);
    m_pCBLocator = makeCheck("m_pCBLocator", "Geometry");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CdvExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The options stay bound while hidden: the translators' states still decide whether to export.
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{m_pTitleLabel, m_pOptionsLabel, m_pCBCam, m_pCBMarker, m_pCBModels,
                                         m_pCBMat, m_pCOMat, m_pCBLocator}) {
        hidden->hide();
    }
    // Needs all the widgets above, and already asks the host for the document path and extension,
    // so the host must be ready when the dialog is constructed.
    FillFormats();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    resize(422, 150);
    // A starting value until SetTitle states the real choice; ZtOpenExportDialog calls it before
    // each show.
    m_bSelection = true;
}

void CdvExportDialog::FillFormats() {
    // From the second fill on, the format combo is already connected, and binding it can change
    // its index. The flag makes ChangeExtention ignore that, so the name just proposed is not
    // rewritten.
    m_bFilling = true;
    m_pLEPath->Bind(kPath);
    // Replaces whatever was typed before, so each fill starts again from the document's name.
    m_pLEPath->SetTextAndSend(ZtProposedExportName(m_host.DocumentPath(), m_host.CurrentExtension()));
    m_pBrowse->SetTarget(m_pLEPath);
    m_pBrowse->SetMode(CztQBrowseButton::kFile);
    m_pBrowse->SetOpenMode(CztQBrowseButton::kSave);
    m_pBrowse->SetFilter(QString());
    m_pCOFormat->BindCommand(kFormat, kFormatList);
    m_pCBCam->Bind(kCameras);
    m_pCBModels->Bind(kModels);
    m_pCBMat->Bind(kMaterials);
    m_pCBMarker->Bind(kMarkers);
    m_pCBLocator->Bind(kGeometry);
    m_pCOMat->BindCommand(kMaterialMode, kMaterialModes);
    // The dialog is kept and filled repeatedly; the unique connection stops the slot from running
    // once per past fill.
    connect(m_pCOFormat, &QComboBox::currentIndexChanged, this, &CdvExportDialog::ChangeExtention,
            Qt::UniqueConnection);
    m_bFilling = false;
}

void CdvExportDialog::SetTitle(bool selection) {
    m_bSelection = selection;
    // Disabling a box leaves its check state alone, so accept still reads the camera and geometry
    // states for a selection.
    for (CztQCheckBox* box : {m_pCBCam, m_pCBMarker, m_pCBLocator}) {
        box->setEnabled(!selection);
    }
    setWindowTitle(selection ? Tr("Export Selection As ...") : Tr("Export Scene As ..."));
}

void CdvExportDialog::ChangeExtention() {
    if (m_bFilling) {
        return;
    }
    // For example, "scan.obj" with a format text ending in "(las)" becomes "scan.las"; a text
    // without "(" gives the same name back and nothing is sent.
    const QString name = ZtSwitchExportExtension(m_pLEPath->text(), m_pCOFormat->currentText());
    if (name != m_pLEPath->text()) {
        m_pLEPath->SetTextAndSend(name);
    }
}

QString CdvExportDialog::PathWithExtension() const {
    return ZtPathWithExtension(m_pLEPath->text(), m_host.CurrentExtension());
}

void CdvExportDialog::Critical(const QString& text) {
    ZtErrorBox(this, CztApplication::ProductName(), text, QMessageBox::Ok);
}

void CdvExportDialog::accept() {
    // One of the two boxes is enough. The states are read here, but an empty file name is reported
    // first.
    const bool canRun = m_pCBCam->isChecked() || m_pCBLocator->isChecked();
    if (m_pLEPath->text().isEmpty()) {
        Critical(Tr("The filename cannot be empty."));
        return;
    }
    if (!canRun) {
        Critical(Tr("Select geometry and/or cameras to be exported."));
        return;
    }
    // From here on, target is the final place and working is where an exporter writes. They are
    // equal unless a temporary path is taken below.
    const QString target = PathWithExtension();
    QString working = target;
    bool temporary = false;
    if (m_bForceTemporary || !ZtIsNarrowSafe(ToCzt(target))) {
        working = ToQ(ZtNarrowSafeTempPath(true));
        temporary = !working.isEmpty();
        // Without a temporary path the export falls back to writing at the target itself, and
        // temporary stays false so that the cleanup below never deletes the target.
        if (!temporary) {
            working = target;
        }
    }
    // Asked about the target, not the working path, because the user's own file is the one that
    // may be overwritten.
    if (m_host.MayWrite(ToCzt(target))) {
        const QString extension = m_host.CurrentExtension();
        bool close = true;
        if (extension == QLatin1String("obj")) {
            // This road gets the target alone: it has its own folder and copies the OBJ with its
            // companion files from there.
            close = ExportObj(target);
        } else if (extension == QLatin1String("vkp") || extension == QLatin1String("las")) {
            close = ExportConverted(extension, working);
        } else if (extension == QLatin1String("zwk")) {
            close = ExportZwk(target, working);
        } else if (m_bSelection) {
            m_host.ExportSelection(ToCzt(working));
        } else {
            m_host.Export(ToCzt(working));
        }
        if (!close) {
            // The dialog stays open for another try, which will ask for a new temporary path, so
            // this one is removed.
            if (temporary) {
                QFile::remove(working);
            }
            return;
        }
    }
    done(QDialog::Accepted);
    if (temporary) {
        if (m_host.CurrentExtension() == QLatin1String("jyq")) {
            const QFileInfo info(working);
            const QString renamed =
                info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".jyq");
            QFile::rename(working, renamed);
            // The working path follows the rename, so the copy and the removal below act on the
            // renamed file.
            working = renamed;
        }
        if (QFileInfo(working).isFile()) {
            ZtCopyFile(ToCzt(working), ToCzt(target));
        }
        QFile::remove(working);
    }
}

bool CdvExportDialog::ExportObj(const QString& target) {
    if (!m_host.HasCompactMesh()) {
        return true;
    }
    const QString folder = MakeFolder();
    if (folder.isEmpty()) {
        return true;
    }
    // Named after the target, so that the MTL and the texture names match it on either road.
    const QString obj =
        folder + QLatin1Char('/') + QFileInfo(target).completeBaseName() + QStringLiteral(".obj");
    // Welded and without groups; the zwk road asks for groups as well.
    if (m_host.WriteObj(ToCzt(obj), true, false)) {
        CopyOut(folder, QStringLiteral(".obj"), {}, target);
    }
    ZtRemoveFolderTree(QDir(folder));
    return true;
}

bool CdvExportDialog::ExportConverted(const QString& extension, const QString& working) {
    if (!m_host.HasCompactMesh()) {
        return true;
    }
    if (!m_host.HasColourReference()) {
        // The dialog stays open, and no converter or temporary folder has been started or made
        // yet.
        return false;
    }
    const bool vkp = extension == QLatin1String("vkp");
    const QString name = vkp ? QStringLiteral("Obj2VKP") : QStringLiteral("Obj2Las");
    CdvConverterRun run;
    // Capturing this is sound because the converter run calls the function before
    // ZtExportThroughConverter returns.
    run.writeObj = [this](const CztString& path) {
        return m_host.WriteObj(path, false, false);
    };
    run.program = ZtConverterProgram(m_sProgramFolder, name);
    run.extension = extension;
    // Obj2VKP is given the title and product name as two further arguments; Obj2Las gets the two
    // paths alone.
    run.withTitle = vkp;
    run.target = working;
    const CdvConverterResult result = ZtExportThroughConverter(run);
    // These two results point at the program, so the message names it; the remaining failures name
    // the output path instead. Either way the dialog closes after the message.
    if (result == CdvConverterResult::kProgramFailed || result == CdvConverterResult::kNoOutput) {
        Critical(Tr("The program %1 could not convert the scene.").arg(run.program));
    } else if (result != CdvConverterResult::kDone) {
        Critical(Tr("The scene could not be exported to %1.").arg(working));
    }
    return true;
}

bool CdvExportDialog::ExportZwk(const QString& target, const QString& working) {
    const QString folder = MakeFolder();
    if (folder.isEmpty()) {
        return true;
    }
    // Has no extension: a working path "/tmp/x1.zwk" gives "x1" in the folder. The OBJ adds its
    // own suffix, and the kernel's exporter gets the bare base.
    const QString base = folder + QLatin1Char('/') + QFileInfo(working).completeBaseName();
    // Stays true without a compact mesh, so the kernel then exports with no OBJ beside it.
    bool run = true;
    if (m_host.HasCompactMesh()) {
        if (!m_host.HasColourReference()) {
            // The folder already exists at this point, so this early return has to remove it too.
            ZtRemoveFolderTree(QDir(folder));
            return false;
        }
        run = m_host.WriteObj(ToCzt(base + QStringLiteral(".obj")), true, true);
    }
    // A failed OBJ stops the kernel's export from running; 0 from Export counts as success.
    if (run && m_host.Export(ToCzt(base)) == 0) {
        // The OBJ and its MTL are intermediate files and stay behind, while other files, such as
        // textures, go beside the target.
        CopyOut(folder, QStringLiteral(".zwk"), {QStringLiteral(".obj"), QStringLiteral(".mtl")}, target);
    }
    ZtRemoveFolderTree(QDir(folder));
    return true;
}
