// The page-facing interface of the bridge: what the service's pages see through the web channel.
#include "cloud/web/jsinterop.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

namespace {

TEST(BridgeInterface, OffersItsSignalSlotsAndMethodsInThePagesOrder) {
    const QMetaObject& meta = jsinterop::staticMetaObject;
    EXPECT_STREQ(meta.className(), "jsinterop");
    QStringList names;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        names << QString::fromLatin1(meta.method(i).name());
    }
    // The members of the publishing and account pages come with those pages' own work.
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
                                  "test",
                                  "SetAccountEmail",
                                  "DoLogout"}));
    EXPECT_EQ(meta.method(meta.indexOfMethod("SetSessionID(QString)")).parameterNames(),
              QList<QByteArray>{"session"});
}

} // namespace
