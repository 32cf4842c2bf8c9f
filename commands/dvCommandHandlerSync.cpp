// The synchronisation of the open project with its twin in the service's cloud store.
#include "commands/dvCommandHandler.h"

#include "cloud/store/wqAwsKit.h"
#include "cloud/store/wqAwsSession.h"
#include "cloud/store/wqStoreNames.h"
#include "commands/commandsLog.h"
#include "commands/dvMeshJob.h"
#include "commands/dvReferencedFiles.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztXreference.h"
#include "database/kernels/ztKernel.h"
#include "docio/ztSidecars.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dvApp.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <memory>
#include <vector>

namespace {

QString Dvui(const char* text) { return QCoreApplication::translate("DVUI", text); }
QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString FromQt(const QString& text) { return CztString(text.toStdU16String()); }

// The store over the handler's storage session.
class SessionStore : public CdvProjectStore_Itf {
public:
    // The session is held by reference and not owned, so the store must not outlive it.
    explicit SessionStore(CwqAwsSession& session) : m_session(session) {}

    bool HasObject(const QString& key) override { return m_session.ObjectExists(key.toStdString(), 0); }
    // The value is overwritten even when the read fails, so a caller has to go by the result and
    // not by what the value holds afterwards.
    bool ReadProjectAttribute(const QString& item, const QString& name, QString& value) override {
        std::string text;
        const bool read = m_session.GetAttribute(item.toStdString(), name.toStdString(), text,
                                                 CwqProjectsDomainName(CztString()));
        value = QString::fromStdString(text);
        return read;
    }
    bool WriteProjectAttribute(const QString& item, const QString& name, const QString& value) override {
        return m_session.PutAttributes(item.toStdString(),
                                       {CwqAttribute{name.toStdString(), value.toStdString(), true}},
                                       CwqProjectsDomainName(CztString()), false, false);
    }
    // Works like ReadProjectAttribute but asks the progress domain, so the same item and name can
    // give another value here.
    bool ReadProgressAttribute(const QString& item, const QString& name, QString& value) override {
        std::string text;
        const bool read = m_session.GetAttribute(item.toStdString(), name.toStdString(), text,
                                                 CwqProgressDomainName(CztString()));
        value = QString::fromStdString(text);
        return read;
    }
    int Download(const QString& key, const QString& localPath) override {
        return m_session.DownloadToFile(key.toStdString(), FromQt(localPath), nullptr, false);
    }
    QString SessionBucket() override { return QString::fromStdString(m_session.Bucket()); }

private:
    CwqAwsSession& m_session;
};

// One locator or mesh file waiting for upload. The key is the one HasObject was asked for, and the
// kind is handed on to UploadToService: 3 for locators, 5 for a mesh.
struct XrefUpload {
    QString localPath;
    QString key;
    int kind;
};

} // namespace

// Clearing m_pStoreSession is what marks the store as given from outside: ProjectStore then
// returns it as it is. Passing null goes back to stores made over the cloud session.
void CdvCommandHandler::SetProjectStore(std::unique_ptr<CdvProjectStore_Itf> store) {
    m_pProjectStore = std::move(store);
    m_pStoreSession = nullptr;
}

// The handler owns the result. A store made over the session is replaced at the next call, so a
// caller must not keep the pointer beyond that.
CdvProjectStore_Itf* CdvCommandHandler::ProjectStore() {
    if (m_pProjectStore && m_pStoreSession == nullptr) {
        return m_pProjectStore.get(); // a test's
    }
    CwqAwsSession* session = ReferencedFiles().CloudSession();
    if (session == nullptr) {
        return nullptr;
    }
    // Made anew each time: the session may have been dropped and made again since.
    m_pProjectStore = std::make_unique<SessionStore>(*session);
    // A session that is not null tells the next call that this store was made here and has to be
    // made anew.
    m_pStoreSession = session;
    return m_pProjectStore.get();
}

// Uses a store of its own on the stack, so the one kept by the handler is neither replaced nor
// asked.
bool CdvCommandHandler::GetProjectStoreLink(CwqAwsSession* session, QString& out, bool asLink) {
    if (session == nullptr) {
        return false;
    }
    SessionStore store(*session);
    return ProjectStoreText(store, out, asLink);
}

// Builds the text from the project's outFilename attribute, the document path and the bucket
// names. The output is written only on success; on a false result it keeps what the caller had in
// it.
bool CdvCommandHandler::ProjectStoreText(CdvProjectStore_Itf& store, QString& out, bool asLink) {
    CztKernel* kernel = Kernel();
    if (kernel == nullptr || !m_pJobHost) {
        return false;
    }
    QString result;
    if (!store.ReadProjectAttribute(m_pJobHost->ProjectId(), QStringLiteral("outFilename"), result)) {
        return false;
    }
    const QString text =
        ZtProjectStoreText(result, ToQt(kernel->GetDocumentPath()), asLink, store.SessionBucket(),
                           ToQt(CwqDataBucketName()), QString::fromStdString(CwqConfigSuffix()));
    if (text.isEmpty()) {
        return false;
    }
    out = text;
    return true;
}

// Uploads the document first, then the locator and mesh files, then the photos, and stops at the
// first failure or cancel. A refused confirmation and a cancel both give true; false means that a
// precondition was missing or an upload failed. The store may be null up to the first upload,
// which is why the collecting steps test it.
bool CdvCommandHandler::SynchronizeWithServer(bool interactive) {
    CztKernel* kernel = Kernel();
    CztDatabase* database = kernel != nullptr ? kernel->GetActiveDatabase() : nullptr;
    if (database == nullptr || !m_pJobHost) {
        return false;
    }
    CdvJobHost_Itf& host = *m_pJobHost;
    CdvProjectStore_Itf* store = ProjectStore();
    const QString document = ToQt(kernel->GetDocumentPath());
    const QString dataFolder = ToQt(ZtSidecarFolder(kernel->GetDocumentPath()));

    // The files of the locators and meshes the store lacks; bare names go under the XREF folder, in
    // the document too.
    std::vector<XrefUpload> files;
    for (CztMapIterator<CztXreference*> it = database->GetXreferences(); !it.IsDone(); it.Next()) {
        CztXreference* xref = it.Current();
        const int kind = xref->GetPartKind();
        if (kind != CztXreference::kPartLocators && kind != CztXreference::kPartMesh) {
            continue;
        }
        const QString url = ToQt(xref->GetUrl());
        const QString key = ZtXrefStoreKey(url);
        if (key != url) {
            xref->SetUrl(FromQt(key));
        }
        // The local file is named after the reference id in the sidecar folder, while the key
        // comes from the URL, so the two names need not match.
        if (store != nullptr && !store->HasObject(key)) {
            files.push_back({dataFolder + QLatin1Char('/') + ToQt(xref->GetReferenceId()), key,
                             kind == CztXreference::kPartLocators ? 3 : 5});
        }
    }

    // The photos the store lacks, under their keys for the upload resolution.
    int resolution = 0;
    ReadMeshResolutions(&resolution, nullptr, nullptr);
    std::vector<CdvPhotoUpload> photos;
    if (store != nullptr) {
        QueueImagesForUpload(*store, photos, resolution);
    }

    // The document takes one step in an interactive run. With 2 files and 3 photos that makes 6
    // steps: 0 for the document, 1 and 2 for the files, and 3 as the first photo step. The sum is
    // taken here because the photo list is moved away later.
    const int steps = (interactive ? 1 : 0) + static_cast<int>(files.size() + photos.size());
    // Declining is no failure. The return comes before the state attribute is written, so the
    // store keeps its earlier state.
    if (interactive && !host.ConfirmSynchronization()) {
        return true;
    }
    std::unique_ptr<QProgressDialog> progress;
    if (interactive && steps > 0) {
        progress = std::make_unique<QProgressDialog>(
            Dvui("Synchronizing Project..."), Dvui("Cancel"), 0, steps, App(),
            Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        progress->setWindowModality(Qt::WindowModal);
        progress->setSizeGripEnabled(false);
        progress->setMinimumDuration(0);
        progress->show();
    }
    enum class Outcome { kFinished, kFailed, kAborted };
    Outcome outcome = Outcome::kFinished;
    // Without a dialog nothing can be cancelled. The value is set before the question because
    // setValue on a modal QProgressDialog processes events, which lets a click on Cancel arrive in
    // time.
    const auto cancelled = [&progress](int step) {
        if (!progress) {
            return false;
        }
        progress->setValue(step);
        return progress->wasCanceled();
    };
    if (!host.EnsureCloudClient()) {
        outcome = Outcome::kFailed;
    } else if (cancelled(0)) {
        outcome = Outcome::kAborted;
    } else {
        QString key;
        // The order of the tests matters: ProjectStoreText fills the key that the upload then
        // uses. A result other than 0 from UploadToService counts as failure.
        if (store == nullptr || !ProjectStoreText(*store, key, false) ||
            host.UploadToService(document, key, QStringLiteral("project"), 100) != 0) {
            outcome = Outcome::kFailed;
        }
    }
    for (std::size_t i = 0; outcome == Outcome::kFinished && i < files.size(); ++i) {
        if (cancelled(static_cast<int>(i) + 1)) {
            outcome = Outcome::kAborted;
        } else if (host.UploadToService(files[i].localPath, files[i].key, QStringLiteral("xref"),
                                        files[i].kind) != 0) {
            outcome = Outcome::kFailed;
        }
    }
    if (outcome == Outcome::kFinished && !photos.empty()) {
        const int firstStep = (interactive ? 1 : 0) + static_cast<int>(files.size());
        // The threads get the dialog as a bare pointer, so it has to stay alive until this call
        // returns. The resolution must be the one the photos were queued with.
        const CdvPhotoUploadOutcome sent =
            StartUploadThreads({std::move(photos), resolution, progress.get(), firstStep});
        // The stop is tested first, because a cancelled run may leave photos behind as well and
        // should count as aborted, not failed.
        if (sent.stopped) {
            outcome = Outcome::kAborted;
        } else if (sent.notUploaded > 0) {
            // A project whose photos are not all stored is not synchronised.
            qCWarning(lcCommands) << sent.notUploaded << "photos could not be stored";
            outcome = Outcome::kFailed;
        }
    }
    // The progress dialog is closed first so that it does not stand beside the error box.
    progress.reset();
    if (outcome == Outcome::kFailed) {
        qCWarning(lcCommands) << "The synchronisation with the service failed";
        if (interactive) {
            ZtErrorBox(
                App(), Dvui("Synchronizing Project Data"),
                Dvui("The synchronization has failed.\nPlease check your connection and try again later."));
        }
        return false;
    }
    // Only an aborted run gets here without a store, since the document upload fails when the
    // store is null.
    if (store == nullptr) {
        return true; // cancelled before the store was asked
    }
    // The attribute named deleted carries the synchronisation state. A failed run has returned by
    // now and leaves the former value in place.
    store->WriteProjectAttribute(host.ProjectId(), QStringLiteral("deleted"),
                                 outcome == Outcome::kAborted ? QStringLiteral("synchro_aborted")
                                                              : QStringLiteral("synchronized"));
    return true;
}
