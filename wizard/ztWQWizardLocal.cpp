// The capture wizard's local computation: the intermediate project, the batch program run on it, the
// poll of its progress file and the opening of its result; and a capture started from the command line.
#include "commands/wqThreadSystem.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztEntity.h"
#include "database/elements/ztGeometricConstraint.h"
#include "foundation/ztPath.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "modelling/kernel/dvkDravikKernel.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "wizard/wizardLog.h"
#include "wizard/ztWQCaptureHost.h"
#include "wizard/ztWQCaptureRoad.h"
#include "wizard/ztWQHost.h"
#include "wizard/ztWQSceneAccess.h"
#include "wizard/ztWQWizard.h"

#include "ui_WizardUI.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>

#include <set>

namespace {

// The size parameter of the reduced photos, as for the uploads.
constexpr int kLocalImageNaming = 3200000;

} // namespace

void CztWQWizard::DeleteLockedLocators() {
    CztWQSceneAccess* access = SceneAccess();
    CdvkDravikKernel* modeller = access != nullptr ? access->Modeller() : nullptr;
    CztLocatorKernel* locators = modeller != nullptr ? modeller->GetLocatorKernel() : nullptr;
    CztDatabase* database = access != nullptr ? access->Database() : nullptr;
    if (locators == nullptr || database == nullptr) {
        return;
    }
    // A point that a constraint or a world space names stays, whatever made it: without it the
    // project could not be saved for the program.
    std::set<std::int32_t> named;
    for (CztMapIterator<CztGeometricConstraint*> it = database->GetGeometricConstraints(); !it.IsDone();
         it.Next()) {
        if (const auto* constraint = dynamic_cast<const CztPointConstraint*>(it.Current())) {
            named.insert(constraint->GetLocatorIds().begin(), constraint->GetLocatorIds().end());
        }
    }
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        if (const auto* space = dynamic_cast<const CsgWorldSpace*>(it.Current())) {
            std::int32_t a = -1;
            std::int32_t b = -1;
            named.insert(space->GetOrigin());
            for (const CsgWorldSpace::Axis& axis : {space->GetFirstAxis(), space->GetSecondAxis()}) {
                named.insert({axis.to, axis.from, axis.third});
            }
            if (space->GetReferenceIds(a, b)) {
                named.insert({a, b});
            }
        }
    }
    CztCollection<CsgLocator*> locked;
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
        auto* locator = dynamic_cast<CsgLocator*>(it.Current());
        if (locator != nullptr && locator->IsPointLocked() && named.count(locator->m_nId) == 0 &&
            named.count(locator->GetPointId()) == 0) {
            locked.Append(locator);
        }
    }
    if (locked.GetCount() == 0) {
        return;
    }
    locators->BeginActionGroup(CztString());
    locators->DeleteMarkers(locked);
    locators->EndActionGroup();
}

bool CztWQWizard::RunLocalComputation(bool remesh, const QString& referenceName) {
    DeleteLockedLocators();
    if (ShotCount() == 0) {
        ZtInfoBox(this, QStringLiteral(" "), tr("There is no Source Photo loaded."));
        return false;
    }
    m_pUi->m_pMainStackedWidget->setCurrentIndex(1);

    QString output;
    if (!referenceName.isEmpty()) {
        const QString base = ZtLocalOutputBase(referenceName, m_clock());
        m_pUi->m_pLESceneName->setText(QFileInfo(base).fileName());
        output = base + QStringLiteral(".3dp");
    } else {
        output = ProjectFilePath();
    }
    // The intermediate save replaces a file at the output only once the new one is whole, so a
    // failed save never costs the project that was there.
    m_bRemesh = remesh;
    QString savedName;
    SaveIntermediateProject(output, savedName, 3);

    if (m_pWaitDialog != nullptr) {
        m_pWaitDialog->hide();
        m_pWaitDialog->deleteLater();
    }
    auto* wait = new QProgressDialog(this, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    wait->setLabelText(tr("Photoscene Computation ... Please wait ..."));
    wait->setCancelButton(nullptr);
    wait->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    wait->setWindowModality(Qt::WindowModal);
    wait->setSizeGripEnabled(false);
    wait->setRange(0, 10);
    // Values come from another program: reaching the maximum must not close or reset the dialog.
    wait->setAutoReset(false);
    wait->setAutoClose(false);
    wait->setMinimumDuration(0);
    wait->show();
    QCoreApplication::processEvents();

    const QString progressFile = QString::fromStdU16String(ZtMakeTempFileName(CztString(), false).Text()) +
                                 QStringLiteral(".progress.txt");
    SetLocalJob(progressFile, output, wait);

    const QString program = m_strLocalProgram.isEmpty() ? ZtLocalProgramPath() : m_strLocalProgram;
    auto* thread = new CwqThreadSystem(
        program, ZtLocalProgramArguments(kLocalImageNaming, output, progressFile, remesh, referenceName));
    connect(thread, &QThread::finished, this,
            [this, thread, progressFile] { OnLocalProgramEnded(thread->ExitCode(), progressFile); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    ArmLocalPoll();
    return true;
}

void CztWQWizard::SetLocalJob(const QString& progressFile, const QString& resultPath,
                              QProgressDialog* waitDialog) {
    m_strProgressFile = progressFile;
    m_strLocalResult = resultPath;
    m_pWaitDialog = waitDialog;
    m_bStopRequest = false;
    m_bLocalJob = true;
}

QProgressDialog* CztWQWizard::LocalWaitDialog() const { return m_pWaitDialog; }

void CztWQWizard::ArmLocalPoll() {
    if (m_pLocalPoll == nullptr) {
        m_pLocalPoll = new QTimer(this);
        m_pLocalPoll->setSingleShot(true);
        connect(m_pLocalPoll, &QTimer::timeout, this, &CztWQWizard::slotStartCallbackOnCalibJob);
    }
    m_pLocalPoll->start(m_nLocalPollMs);
}

void CztWQWizard::EndLocalJob() {
    m_bLocalJob = false;
    if (m_pLocalPoll != nullptr) {
        m_pLocalPoll->stop();
    }
    if (m_pWaitDialog != nullptr) {
        m_pWaitDialog->hide();
    }
    // The progress file is the job's own temporary file.
    QFile::remove(m_strProgressFile);
}

void CztWQWizard::slotStartCallbackOnCalibJob() {
    if (!m_bLocalJob) {
        return;
    }
    const CztCaptureProgress reading = ZtReadCaptureProgress(m_strProgressFile);
    if (m_pWaitDialog != nullptr) {
        m_pWaitDialog->setMaximum(100);
    }
    if (!reading.Finished()) {
        const int percent = reading.Percent();
        if (m_pWaitDialog != nullptr && percent >= 0 && percent <= 100) {
            m_pWaitDialog->setValue(percent);
        }
        ArmLocalPoll();
        return;
    }
    // Read before the job's end removes the progress file.
    const CztCapturePhotoReport photos = ZtReadCapturePhotoReport(m_strProgressFile);
    EndLocalJob();
    on_m_pBViewScene_clicked();
    if (QFileInfo::exists(m_strLocalResult)) {
        update();
        repaint();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (CztWQCaptureHost* host = CaptureHost()) {
            host->OpenProject(m_strLocalResult, true, false);
            host->SetPendingProjectPath(QString());
        }
        QApplication::restoreOverrideCursor();
        if (photos.HasNews()) {
            ZtInfoBox(this, tr("Photoscene Computation"), photos.Text());
        }
    } else {
        ZtErrorBox(this, QStringLiteral(" "), tr("Cannot open the Photo Scene."));
        m_bShown = false;
        close();
    }
}

void CztWQWizard::OnLocalProgramEnded(int exitCode, const QString& progressFile) {
    // A later run has its own program and progress file.
    if (!m_bLocalJob || progressFile != m_strProgressFile) {
        return;
    }
    // The program may have finished its last stage after the last look.
    if (ZtReadCaptureProgress(m_strProgressFile).Finished()) {
        slotStartCallbackOnCalibJob();
        return;
    }
    // Without a finished progress file no poll would ever end: the user hears why and keeps the photos.
    EndLocalJob();
    qCWarning(lcWizard) << "The local batch program ended without a result, exit code" << exitCode;
    const QString program = m_strLocalProgram.isEmpty() ? ZtLocalProgramPath() : m_strLocalProgram;
    const QString text =
        exitCode == CwqThreadSystem::kNotEnded || exitCode == -2
            ? tr("The local computation program could not be started:\n%1").arg(program)
            : tr("The local computation ended without a result (exit code %1).").arg(exitCode);
    ZtWarningBox(this, tr("Photoscene Computation"), text);
}

void CztWQWizard::StartCaptureFromFiles(const QStringList& photos) {
    NewCaptureName();
    AddPhotos(photos);
    LaunchCapture();
}
