// The bridge object: host set, account session, sign-in, sign-out and page navigation.
#include "cloud/web/jsinterop.h"

#include "platform/ztSecretStore.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace {

// The sign-in program says little; more than this is not a session.
constexpr qsizetype kMaxSignInOutput = 4096;

// The prefix keeps the two host sets' sessions apart in one secret store: with staging on,
// "sessionId" becomes "staging/sessionId". Loading, storing and forgetting must all build their
// keys here, or one would miss what another wrote.
QString SessionKey(bool staging, const char* name) {
    return QString(staging ? "staging/" : "production/") + name;
}

} // namespace

// Reads the installation from the folder and delegates, so Init runs once whichever constructor is
// used.
jsinterop::jsinterop(QObject* parent, const QString& applicationFolder)
    : jsinterop(parent, applicationFolder, CwqReadWebInstallation(applicationFolder)) {}

jsinterop::jsinterop(QObject* parent, const QString& applicationFolder,
                     const CwqWebInstallation& installation)
    : QObject(parent) {
    Init(applicationFolder, installation);
}

jsinterop::~jsinterop() = default;

void jsinterop::Init(const QString& applicationFolder, const CwqWebInstallation& installation) {
    m_strApplicationFolder = applicationFolder;
    // Exactly "1": a leading zero or a word selects production.
    m_bStaging = qEnvironmentVariable("Orvex_Kilvo_Staging") == "1";
    m_installation = installation;
    // Needs m_bStaging, which also picks the stored session's keys, so both are settled before
    // LoadStoredSession.
    m_hosts = m_bStaging ? installation.staging : installation.production;
    m_strClientId = m_hosts.clientId;
    m_strSigningKey = m_hosts.signingKey;
    m_strApplicationCode = installation.applicationCode;
    m_strMachineId = installation.machineId;
    // Comes last because it may already send a request, which needs the hosts and ids set above.
    // No page host is set yet, so the member query runs no page script.
    LoadStoredSession();
}

void jsinterop::LoadStoredSession() {
    // A session of an earlier run is taken up at start.
    CztSecretStore& store = CztSecretStore::Instance();
    QString session;
    QString secure;
    if (store.Read(kCwqWebSecretService, SessionKey(m_bStaging, "sessionId"), session) !=
            CztSecretStore::ReadResult::Found ||
        session.isEmpty()) {
        return;
    }
    // The result is not checked: the session id alone is enough to go on.
    store.Read(kCwqWebSecretService, SessionKey(m_bStaging, "secureSessionId"), secure);
    m_strSessionId = session;
    m_strSecureSessionId = secure;
    // When the query fails, both words stay in memory and in the store, but the account name is
    // not set and IsSignedIn stays false.
    if (DoQueryMemberInfo()) {
        emit signalSignedIn();
    }
}

void jsinterop::StoreSession() {
    // Without a secret service the session lasts for the run; it never goes to a file.
    CztSecretStore& store = CztSecretStore::Instance();
    store.Write(kCwqWebSecretService, SessionKey(m_bStaging, "sessionId"), m_strSessionId);
    store.Write(kCwqWebSecretService, SessionKey(m_bStaging, "secureSessionId"), m_strSecureSessionId);
}

// Removes the entries of the current host set only; a session stored for the other one remains.
void jsinterop::ForgetStoredSession() {
    CztSecretStore& store = CztSecretStore::Instance();
    store.Remove(kCwqWebSecretService, SessionKey(m_bStaging, "sessionId"));
    store.Remove(kCwqWebSecretService, SessionKey(m_bStaging, "secureSessionId"));
}

QPair<QString, QString> jsinterop::SessionWords(const QByteArray& output) {
    const QByteArray bytes = output.left(kMaxSignInOutput);
    QString text;
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        // A byte-order mark names the encoding; the decoder drops the mark.
        text = QStringDecoder(*encoding).decode(bytes);
    } else {
        text = QString::fromUtf8(bytes);
    }
    static const QRegularExpression space("\\s+");
    const QStringList words = text.split(space, Qt::SkipEmptyParts);
    // value() gives an empty string past the end of the list: "abc\r\n" yields "abc" and "", while
    // "abc def ghi" yields "abc" and "def".
    return {words.value(0), words.value(1)};
}

void jsinterop::ReadSessionWords(const QByteArray& output) {
    const auto [session, secure] = SessionWords(output);
    // Nothing said: the sign-in did not happen, and the session stays as it was.
    if (session.isEmpty()) {
        return;
    }
    // Both words are replaced together, even when the second is empty, so an old secure word is
    // never paired with a new session.
    m_strSessionId = session;
    m_strSecureSessionId = secure;
    // Stored before the member is queried, so a failed query does not lose the new session.
    StoreSession();
    if (DoQueryMemberInfo()) {
        emit signalSignedIn();
    }
}

// Null and empty differ: null leaves the program reading from the terminal, while an empty but
// non-null array gives it an immediate end of input.
void jsinterop::SetSignInInput(const QByteArray& input) { m_signInInput = input; }

// Runs the sign-in program and blocks the calling thread until it ends. The session changes only
// if its output holds at least one word.
void jsinterop::openLoginWindow() {
    const QString address = SecureAddress(m_hosts.site + "/TokenAPI/login.cfm?afc=" + m_strApplicationCode +
                                          "&mid=" + m_strMachineId + "&secure=1" + "&display=mobile");
    QProcess process;
    process.setProgram(m_strApplicationFolder + "/BrenmoorPackage/BrenmoorSignIn");
    process.setArguments({"Orvex Kilvo", address});
    // The program asks on the terminal; its standard output, the session, comes to us through a pipe.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child would otherwise inherit these two variables with the rest of the environment.
    environment.remove("KILVO_WEB_CLIENT_ID");
    environment.remove("KILVO_WEB_SIGNING_KEY");
    process.setProcessEnvironment(environment);
    // Error text goes to our own error stream, so it cannot mix with the output and be taken for
    // session words.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (m_signInInput.isNull()) {
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
    }
    process.start();
    // -1 waits without a time limit; false means the program could not be started, and the session
    // stays as it was.
    if (!process.waitForStarted(-1)) {
        return;
    }
    if (!m_signInInput.isNull()) {
        process.write(m_signInInput);
        // Closes the pipe once the written bytes are out, so the program sees the end of its
        // input.
        process.closeWriteChannel();
    }
    QByteArray output;
    // Reading goes on past the limit so that the program never stalls on a full pipe; only the
    // first 4096 bytes are kept. With 4000 held and 300 more read, 4300 is cut back to 4096.
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
        if (output.size() > kMaxSignInOutput) {
            output.truncate(kMaxSignInOutput);
        }
    }
    // Picks up bytes that arrived between the last read and the program's end; this append is not
    // capped, hence the cut in the next line.
    output += process.readAllStandardOutput();
    ReadSessionWords(output.left(kMaxSignInOutput));
}

void jsinterop::NavigateTo(int page) {
    const QString file = page == 0 || page == 2 ? "content_home.html" : page == 1 ? "selfpage.html" : "";
    if (m_pHost) {
        m_pHost->Load(
            QUrl::fromLocalFile(m_strApplicationFolder + "/Marketplace/display/en-US/" + file).toString());
    }
}

// Anything but status 200 with a non-empty body returns false and leaves the earlier name, e-mail
// and id untouched.
bool jsinterop::DoQueryMemberInfo() {
    QString text;
    int status = -1;
    SendRequest(m_hosts.site + "/API/v1/Member", text, status, true, 0, QByteArray());
    if (!Answered(text, status)) {
        return false;
    }
    // IsSignedIn goes by this name alone.
    m_strAccountName = JsonValue(text, "MEMBERNAME");
    if (m_pHost) {
        QString literal = m_strAccountName;
        // Backslashes must be doubled first. O'Neil becomes O\'Neil; were the quote escaped first,
        // its new backslash would be doubled and the quote would end the script's string early.
        literal.replace("\\", "\\\\").replace("'", "\\'").replace("\n", "\\n").replace("\r", "\\r");
        m_pHost->RunScript("window.location.reload();");
        m_pHost->RunScript("SetMemberName('" + literal + "');");
    }
    m_strAccountEmail = JsonValue(text, "EMAIL");
    m_strMemberId = JsonValue(text, "MEMBERID");
    return true;
}

void jsinterop::DoSaveAccountInformation(const QString& memberName, const QString& password,
                                         const QString& email, const QString& location,
                                         const QString& description, const QString& twitter,
                                         const QString& facebook, const QString& personal,
                                         const QString& newsletters, const QString& avatarImage) {
    // The location alone reaches the service percent-encoded: it is encoded here once more than the
    // form encodes every value.
    const QPair<QString, QString> pairs[] = {
        {"username", memberName},          {"password", password},
        {"emailaddress", email},           {"description", description},
        {"location", UrlEncode(location)}, {"twitterlink", twitter},
        {"facebooklink", facebook},        {"personallink", personal},
        {"newsletters", newsletters},
    };
    QList<QPair<QString, QString>> form;
    for (const auto& pair : pairs) {
        // An empty field is left out of the form, so a blank entry sends no value to the service.
        if (!pair.second.isEmpty()) {
            form << pair;
        }
    }
    if (m_pHost) {
        m_pHost->RunScript("ShowProgressBar();");
        m_pHost->RunScript("UpdateUploadDialog('started');");
    }
    QString text;
    int status = -1;
    SendFormRequest(m_hosts.site + "/API/v1/Member", text, status, true, true, "PUT", form);
    bool ok = false;
    // The picture is sent only after the details were accepted, and the comparison comes before
    // UploadAvatar, so another path is never opened. "failed" can thus mean that the details were
    // accepted and only the picture was not.
    if (status == 200) {
        // Only the picture the member chose in the dialog is read and sent: a page names no file.
        ok = avatarImage.isEmpty() || (!m_strChosenPicture.isEmpty() && avatarImage == m_strChosenPicture &&
                                       UploadAvatar(avatarImage));
    }
    if (m_pHost) {
        m_pHost->RunScript(ok ? "UpdateUploadDialog('done');" : "UpdateUploadDialog('failed');");
    }
}

// Signs out on this side without a request to the service. The stored words go too, or the next
// start would take the session up again, and the page is told last, when IsSignedIn is already
// false.
void jsinterop::DoLogout() {
    m_strSessionId.clear();
    m_strSecureSessionId.clear();
    m_strAccountName.clear();
    m_strAccountEmail.clear();
    ForgetStoredSession();
    if (m_pHost) {
        m_pHost->RunScript("LogoutDone();");
    }
}

// False as well when no exporter has been set.
bool jsinterop::ExportSceneMesh(const QString& path) {
    return m_pMeshExporter && m_pMeshExporter->ExportCompactMeshObj(path);
}
