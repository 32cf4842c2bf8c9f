// No output, settings file or temporary file holds a secret: the whole traffic of a session runs with
// the home and temporary folders pointed at the test's own, and the test's standard output and error
// captured there; then every file is searched for the secrets.
#include "tests/cloud/web/webTestSupport.h"
#include "tests/support/capturedOutput.h"

#include <QDirIterator>
#include <QFile>

namespace {

// Signs in once and sends the session's kinds of traffic, failing calls among them, inside one
// scope, while a list of secret markers grows beside it. The session ids join the list right after
// the sign-in, because they do not exist earlier. The search runs after the scope has ended, when
// the bridges and the capture are gone and the files have their final content.
class Secrets : public WebSuite {};

TEST_F(Secrets, NoFileOrOutputHoldsAnyOfThem) {
    const QString home = Path("home");
    const QString temp = Path("tmp");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(temp));
    StandIn().Control("PUT", "/__control/object?path=/download/r.3dp", "project");
    // A marker must not be empty, since an empty one is found in any file and would fail the
    // search.
    QStringList markers = {kWebClientId, kWebSigningKey, kWebPassword, kWebStoreKeyId, kWebStoreSecret};
    // Counts the files searched; without a lower bound at the end, two empty folders would pass.
    int files = 0;
    {
        const ScopedEnvironment homeVariable("HOME", home.toUtf8().constData());
        const ScopedEnvironment tempVariable("TMPDIR", temp.toUtf8().constData());
        // The capture file lies inside the temporary folder, so the search reads it like any other
        // file.
        const CapturedOutput output(temp + "/output.txt");
        const QString photo = temp + "/photo.jpg";
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
        file.close();

        // Built after both variables are set, so that paths taken from them lead into the folders
        // searched below.
        auto bridge = MakeBridge(KILVO_SIGNIN_APP_FOLDER);
        bridge->SetSignInInput(QByteArray(kWebMemberEmail) + "\n" + kWebPassword + "\n");
        bridge->openLoginWindow();
        // Fatal, because the two ids added next would be empty without a sign-in.
        ASSERT_TRUE(bridge->IsSignedIn());
        markers << bridge->SessionID() << bridge->SecureSessionID();
        QString key, secret, bucket;
        ASSERT_TRUE(bridge->GetStorageCredentials(key, secret, bucket, 3));
        EXPECT_FALSE(bridge->CreatePhotoScene("a1", "scene", false).isEmpty());
        EXPECT_TRUE(bridge->UploadPhotoSceneFile("ps1", photo, "image"));
        EXPECT_FALSE(bridge->UploadFileMultipart(HostUrl() + "/v1/Upload", photo).isEmpty());
        EXPECT_TRUE(bridge->DownloadFile(HostUrl() + "/download/r.3dp", temp + "/r.3dp"));
        EXPECT_TRUE(bridge->UploadAvatar(photo));
        QString text;
        int status = -1;
        bridge->SendFormRequest(bridge->HostName() + "/API/v1/Member", text, status, true, true, "PUT",
                                {{"password", kWebPassword}, {"email", kWebMemberEmail}});
        EXPECT_EQ(status, 200);
        bridge->DoSaveAccountInformation("Name", kWebPassword, kWebMemberEmail, "a b", "", "", "", "", "",
                                         "");
        // Failures print what they print, too.
        StandIn().SetFault("500");
        // The results are ignored on purpose: what counts here is what the failing calls leave in
        // the output and the files.
        bridge->GetStorageCredentials(key, secret, bucket, 0);
        bridge->UploadPhotoSceneFile("ps1", photo, "image");
        auto wrong = MakeBridge(KILVO_SIGNIN_APP_FOLDER);
        StandIn().SetFault("none");
        // The wrong password is the right one with an "x" added, so an echo of it would still
        // contain the password marker and be found. The fault is cleared before this, so it is the
        // password that is refused.
        wrong->SetSignInInput(QByteArray(kWebMemberEmail) + "\n" + kWebPassword + "x\n");
        wrong->openLoginWindow();
    }
    for (const QString& folder : {home, temp}) {
        // Hidden files and subfolders are included, because settings often lie in dot folders
        // under the home folder.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // Fatal, so that an unreadable file ends the test instead of going unsearched.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QByteArray bytes = file.readAll();
            ++files;
            for (const QString& marker : markers) {
                // The message names the file but not the marker, which keeps the secret out of the
                // test's own log.
                EXPECT_FALSE(bytes.contains(marker.toUtf8())) << path.toStdString() << " holds a secret";
            }
        }
    }
    // The output, the photo and the download at least.
    EXPECT_GE(files, 3);
}

} // namespace
