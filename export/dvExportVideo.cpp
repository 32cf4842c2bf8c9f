/*
 * Edits the settings of a movie export and starts the rendering. The size, rate, codec and preset
 * fields are bound by command id, while name and folder are joined by SendPath into one full path
 * kept in m_pLaFullPath. Render hands over no path of its own, because RenderMovie reads path,
 * size and rate back from the animation kernel. The frame rate is also copied to the AVI saver,
 * both before the codec choice and before the rendering.
 */
#include "export/dvExportVideo.h"

#include "export/animation/ztAnimationKernel.h"
#include "export/dvVideoRenderer.h"
#include "imagefile/savers/ztAVISequenceSaver.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/foundation/ztMessageBoxes.h"

#include "ui_ExportVideoUI.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kOutputPath = 24000016;
constexpr int kCodecList = 24000003;
constexpr int kCodec = 24000004;
constexpr int kWidth = 24000008;
constexpr int kHeight = 24000009;
constexpr int kFrameRate = 24000010;
constexpr int kPresetList = 24000020;
constexpr int kPreset = 24000021;
const QString kPathId = QStringLiteral("Images");

QString Tr(const char* text) { return QCoreApplication::translate("CdvExportVideo", text); }

} // namespace

CdvExportVideo::CdvExportVideo(QWidget* parent, CdvVideoRenderer* renderer, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pUi(std::make_unique<Ui::ExportVideoUI>()), m_pRenderer(renderer) {
    m_pUi->setupUi(this);
    setWindowOpacity(1.0);
    setSizeGripEnabled(false);
    m_pUi->m_pOUTPUT_BROWSE->SetMode(CztQBrowseButton::kFolder);
    m_pUi->m_pOUTPUT_BROWSE->setText(Tr("Choose Folder..."));

    m_pUi->m_pLaFullPath->Bind(kOutputPath);
    m_pUi->m_pFormatCoBox->BindCommand(kCodec, kCodecList);
    m_pUi->m_pVideoPresetCoBox->BindCommand(kPreset, kPresetList);
    m_pUi->m_pWidthSpinBox->Bind(kWidth);
    m_pUi->m_pHeightSpinBox->Bind(kHeight);
    m_pUi->m_pFrameRateSpinBox->Bind(kFrameRate);

    // The flag is static and used up here, so only the first dialog after a project opens gets its
    // path reset; later ones keep what the bound path field holds. With no earlier name the movie
    // is called myVideo.
    if (s_bProjectOpened) {
        s_bProjectOpened = false;
        const QString base = QFileInfo(m_pUi->m_pLaFullPath->text()).completeBaseName();
        SendPath(ZtGetDefaultFolder(kPathId) + "/" + (base.isEmpty() ? QStringLiteral("myVideo") : base));
    }
    // setupUi connects the slots by name, so filling the name field would run
    // on_m_pLaName_textChanged and send the path again; m_bBusy holds that off.
    m_bBusy = true;
    m_pUi->m_pLaName->setText(QFileInfo(m_pUi->m_pLaFullPath->text()).completeBaseName());
    m_bBusy = false;
    m_pUi->m_pOUTPUT_BROWSE->SetFolderKeys(kPathId, kPathId);

    if (CztAVISequenceSaver* saver = m_pRenderer ? m_pRenderer->GetAviSaver() : nullptr) {
        m_pUi->m_pFormatHelp->setText(QString::fromStdU16String(saver->GetCodecName().Text()));
        saver->SetFrameRate(static_cast<float>(m_pUi->m_pFrameRateSpinBox->value()));
    }
    setWindowFlags(Qt::WindowFlags(0x3003));
}

CdvExportVideo::~CdvExportVideo() = default;

// Drops both kinds of slash, so that a typed name cannot lead into another folder: a/b becomes ab.
QString CdvExportVideo::Name() const {
    QString name = m_pUi->m_pLaName->text();
    name.remove('/');
    name.remove('\\');
    return name;
}

void CdvExportVideo::SendPath(const QString& path) {
    m_pUi->m_pLaFullPath->setText(path);
    m_pUi->m_pLaFullPath->SendCommand();
}

void CdvExportVideo::on_m_pLaName_textChanged(const QString& /*text*/) {
    if (m_bBusy)
        return;
    const QString name = Name();
    // With the name emptied the last full path stays in force until something is typed again.
    if (name.isEmpty())
        return;
    const QString folder = QFileInfo(m_pUi->m_pLaFullPath->text()).absolutePath();
    SendPath(folder + "/" + name + ".avi");
}

void CdvExportVideo::on_m_pOUTPUT_BROWSE_clicked() {
    const QString folder = m_pUi->m_pOUTPUT_BROWSE->GetPath();
    if (folder.isEmpty())
        return;
    SendPath(folder + "/" + Name() + ".avi");
}

void CdvExportVideo::on_m_pCHOOSE_CODEC_clicked() {
    CztAnimationKernel* animation = m_pRenderer ? m_pRenderer->Animation() : nullptr;
    CztAVISequenceSaver* saver = m_pRenderer ? m_pRenderer->GetAviSaver() : nullptr;
    if (!animation || !saver || animation->GetCodecId() != CdvVideoRenderer::kAviCodec)
        return;
    saver->SetFrameRate(static_cast<float>(m_pUi->m_pFrameRateSpinBox->value()));
    saver->ChooseCodec(this);
    m_pUi->m_pFormatHelp->setText(QString::fromStdU16String(saver->GetCodecName().Text()));
    // Reads the rate back, so that a change made to it during the codec choice reaches the spin
    // box.
    m_pUi->m_pFrameRateSpinBox->setValue(saver->GetFrameRate());
}

void CdvExportVideo::on_m_pRENDER_clicked() {
    if (QFileInfo::exists(m_pUi->m_pLaFullPath->text()) &&
        ZtQuestionBox(this, Tr("File already exist"),
                      Tr("The file %1 already exist on the disk. Do you want to overwrite it?")
                          .arg(m_pUi->m_pLaName->text() + ".avi"),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    hide();
    bool rendered = false;
    if (m_pRenderer) {
        if (CztAVISequenceSaver* saver = m_pRenderer->GetAviSaver())
            saver->SetFrameRate(static_cast<float>(m_pUi->m_pFrameRateSpinBox->value()));
        // The empty path makes RenderMovie take the output path from the animation kernel.
        rendered = m_pRenderer->RenderMovie(QString());
    }
    // A cancel is not reported as an error; a missing renderer is, since nothing was rendered.
    if (!rendered && !(m_pRenderer && m_pRenderer->IsAborted()))
        ZtErrorBox(parentWidget(), Tr("Rendering Video"), Tr("An error occured while rendering the video"));
    close();
}
