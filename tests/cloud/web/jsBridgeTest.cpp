// The page-facing interface of the bridge: what the service's pages see through the web channel.
#include "cloud/web/jsinterop.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

namespace {

// Pins down the bridge's interface as Qt's meta-object reports it: the order of its methods, the
// signatures of selected ones and their parameter names. No bridge is created and nothing is sent,
// as the static meta-object holds all of this. Renaming, reordering or inserting a signal, slot or
// invokable method makes the test fail, and the same edit then has to be made in the name list and
// in the indexes of the table below it.
TEST(BridgeInterface, OffersItsSignalSlotsAndMethodsInThePagesOrder) {
    const QMetaObject& meta = jsinterop::staticMetaObject;
    EXPECT_STREQ(meta.className(), "jsinterop");
    QStringList names;
    // Starting at methodOffset skips the methods inherited from QObject, so the first name
    // collected is the first one jsinterop itself declares.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        names << QString::fromLatin1(meta.method(i).name());
    }
    EXPECT_EQ(names, QStringList({"signalSignedIn",
                                  "finishLoading",
                                  "finishedSlot",
                                  "finishedDownload",
                                  "HostName",
                                  "HostAPI",
                                  "UseBetaSite",
                                  "ThumbnailPreviewHeader",
                                  "AFC",
                                  "MachineID",
                                  "SessionID",
                                  "SetSessionID",
                                  "SecureSessionID",
                                  "SetSecureSessionID",
                                  "AccountName",
                                  "GetAccountEmail",
                                  "IsSignedIn",
                                  "IsConnectedToInternet",
                                  "SetAccountName",
                                  "openLoginWindow",
                                  "NavigateTo",
                                  "DoQueryMemberInfo",
                                  "DeleteAsset",
                                  "DownloadMyFile",
                                  "DownloadMyFile",
                                  "test",
                                  "QuarrowAPIPublish",
                                  "QuarrowAPIPublish",
                                  "QuarrowAPIUpdateExisting",
                                  "SetAccountEmail",
                                  "avatarOpenPictureDialog",
                                  "DoSaveAccountInformation",
                                  "DoLogout",
                                  "GetShotsFilePaths"}));
    // Both forms of each overloaded member, and the parameter names the pages know.
    const struct {
        // Position in the name list above, counted from 0: signalSignedIn is 0 and the two forms
        // of DownloadMyFile are 23 and 24. A method inserted earlier shifts the indexes after it.
        int index;
        // Qt's normalized form, without spaces after commas and with a const reference written as
        // the plain type.
        const char* signature;
        // Names are part of the meta-object but not of the signature, so renaming a parameter
        // changes this list while the signature still matches.
        QList<QByteArray> parameters;
    } members[] = {
        {23, "DownloadMyFile(QString,bool)", {"assetID", "saveAs"}},
        {24, "DownloadMyFile(QString)", {"assetID"}},
        {26,
         "QuarrowAPIPublish(QString,QString,QString,QString,QString,QString)",
         {"name", "imageFiles", "category", "description", "tags", "showInGallery"}},
        {27,
         "QuarrowAPIPublish(QString,QString,QString,QString,QString)",
         {"name", "imageFiles", "category", "description", "tags"}},
        {28,
         "QuarrowAPIUpdateExisting(QString,QString,QString,QString,QString,QString,QString,QString,QString)",
         {"name", "imageFiles", "category", "description", "tags", "showInGallery", "attachModel",
          "modelFiles", "assetID"}},
        {31,
         "DoSaveAccountInformation(QString,QString,QString,QString,QString,QString,QString,QString,QString,"
         "QString)",
         {"memberName", "password", "email", "location", "description", "twitter", "facebook", "personal",
          "newsletters", "avatarImage"}},
    };
    for (const auto& member : members) {
        // The table's index is relative to the class, while method() counts from the start of the
        // inheritance chain, hence the added offset.
        const QMetaMethod method = meta.method(meta.methodOffset() + member.index);
        EXPECT_EQ(method.methodSignature(), member.signature);
        EXPECT_EQ(method.parameterNames(), member.parameters) << member.signature;
    }
    // Found by signature instead of by position. If the method is gone, the lookup gives -1 and
    // method() returns an invalid entry without parameter names, so the comparison fails rather
    // than crashes.
    EXPECT_EQ(meta.method(meta.indexOfMethod("SetSessionID(QString)")).parameterNames(),
              QList<QByteArray>{"session"});
}

} // namespace
