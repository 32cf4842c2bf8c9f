#pragma once

#include <QDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class CwqSkyloomYoutubeUpload;
struct CwqYoutubeInstallation;
class QTimer;
namespace Ui {
class ExportYoutubeUI;
}

// What the video-sharing dialog asks of the offscreen video renderer.
class CdvYoutubeRenderer_Itf {
public:
    virtual ~CdvYoutubeRenderer_Itf() = default;
    // Renders the project's camera animation into the AVI file; false on failure or cancel.
    virtual bool RenderMovie(const QString& path) = 0;
    // Whether the last failed rendering was the user's cancel.
    virtual bool UserAborted() const = 0;
    // Runs the AVI writer's codec choice when the chosen codec is AVI and a writer exists.
    virtual void ChooseCodec(QWidget* parent) = 0;
};

// The "Export To Youtube" dialog: account, title, description, size and privacy; Publish renders the
// camera animation into a temporary AVI file and sends it with the upload client, showing progress
// that can abort the upload. The watch link opens in the browser once the service answers with it.
class CdvExportYoutube : public QDialog {
    Q_OBJECT

public:
    // The renderer is the command handler's and outlives the dialog.
    CdvExportYoutube(QWidget* parent, CdvYoutubeRenderer_Itf* renderer);
    CdvExportYoutube(QWidget* parent, CdvYoutubeRenderer_Itf* renderer,
                     const CwqYoutubeInstallation& installation);
    ~CdvExportYoutube() override;

    Ui::ExportYoutubeUI& Form() { return *m_pUi; }
    CwqSkyloomYoutubeUpload& Client() { return *m_pClient; }
    QProgressDialog& UploadProgress() { return *m_pProgress; }
    QString TemporaryVideoPath() const { return m_strTempVideo; }
    // The pause between the rendering and the upload, 5000 ms; tests shorten it.
    void SetUploadDelay(int ms) { m_nUploadDelayMs = ms; }
    // Opens links in the system's browser; tests see the links instead.
    static void SetUrlOpener(std::function<void(const QUrl&)> opener);

private slots:
    void on_m_pPbPublish_clicked();
    void on_m_pLeAccount_editingFinished();
    void on_m_pLePass_editingFinished();
    void on_m_pCbTerms_clicked();
    void on_m_pCHOOSE_CODEC_clicked();
    void onYoutubeCheckLogin();
    void onYoutubeFinish();
    void onYoutubeError();
    void onYoutubeUploadProgress(double percent);
    void onYoutubeAbort();
    void onYoutubeUploadAborted();
    void onYoutubeLinkAvailable();

private:
    void CheckCredentials(const QString& waitingText);
    void ConnectFinish();
    void DisconnectFinish();
    // Removes the temporary name file and its movie.
    void RemoveTemporaryFiles();
    static void OpenUrl(const QUrl& url);

    std::unique_ptr<Ui::ExportYoutubeUI> m_pUi;
    CdvYoutubeRenderer_Itf* m_pRenderer;
    QPointer<QProgressDialog> m_pProgress;
    QString m_strTempName;
    QString m_strTempVideo;
    bool m_bAborted = false;
    std::unique_ptr<CwqSkyloomYoutubeUpload> m_pClient;
    QTimer* m_pUploadTimer = nullptr;
    int m_nUploadDelayMs = 5000;
};
