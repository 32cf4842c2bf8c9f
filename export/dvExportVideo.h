#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class CdvVideoRenderer;
namespace Ui {
class ExportVideoUI;
}

// The "Movie Render Option" dialog: the movie's name, folder, size, frame rate and codec, bound to
// the animation kernel's settings; Render writes the movie with the command handler's renderer.
class CdvExportVideo : public QDialog {
    Q_OBJECT

public:
    // The renderer is the command handler's and outlives the dialog.
    CdvExportVideo(QWidget* parent, CdvVideoRenderer* renderer, Qt::WindowFlags flags = {});
    ~CdvExportVideo() override;

    Ui::ExportVideoUI& Form() { return *m_pUi; }
    // The command handler calls it when it opens a project: the next dialog starts in the remembered
    // default folder again.
    static void SetProjectOpened() { s_bProjectOpened = true; }

private slots:
    void on_m_pCHOOSE_CODEC_clicked();
    void on_m_pRENDER_clicked();
    void on_m_pOUTPUT_BROWSE_clicked();
    void on_m_pLaName_textChanged(const QString& text);

private:
    void SendPath(const QString& path);
    QString Name() const;

    std::unique_ptr<Ui::ExportVideoUI> m_pUi;
    CdvVideoRenderer* m_pRenderer;
    bool m_bBusy = false;
    static inline bool s_bProjectOpened = true;
};
