// A project whose photos name files outside its folders, opened in the real program as a user opens a
// project given to them: the program shows it, and no file outside the project is ever opened. The
// outside names lead to named pipes: a pipe that a reader has open is seen from here, and a program
// that opened one to read would wait on it for good.
#include "tests/window/windowSession.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// True while some process holds the pipe open for reading.
bool PipeIsBeingRead(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return false;
}

bool WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray Shot(int id, const QString& name, const QString& image) {
    return QStringLiteral("<SHOT i=\"%1\" n=\"%2\" w=\"64\" h=\"48\"><IPLN img=\"%3\"/></SHOT>")
        .arg(id)
        .arg(name, image.toHtmlEscaped())
        .toUtf8();
}

} // namespace

TEST(HostileProjectWindow, PhotosNamedOutsideTheProjectAreNeverOpened) {
    CztWindowSession session(QStringLiteral("hostile-project"));
    ASSERT_TRUE(session.SetUpError().isEmpty()) << session.SetUpError().toStdString();
    const QString home = session.Home();
    const QString folder = home + "/received/capture";
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 200));
    ASSERT_TRUE(photo.save(folder + "/inside.jpg"));
    // Two pipes outside the project, one reached by "../", one by its absolute name.
    const QString climbed = home + "/x.jpg";
    const QString absolute = home + "/secret.jpg";
    for (const QString& pipe : {climbed, absolute}) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    }
    const QString project = folder + "/given.3dp";
    ASSERT_TRUE(WriteText(project, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZTML v=\"1.4.10\">" +
                                       Shot(1, "inside", "inside.jpg") + Shot(2, "climbed", "../../x.jpg") +
                                       Shot(3, "absolute", absolute) + Shot(4, "passwords", "/etc/passwd") +
                                       Shot(5, "zeros", "/dev/zero") + "</ZTML>\n"));

    QString error;
    ASSERT_TRUE(session.Start({project}, {}, &error)) << error.toStdString();
    // The main window comes up with the project, whatever it asks on the way.
    bool readOutside = false;
    std::optional<CztAccessible> window;
    const bool shown = CztWindowSession::WaitUntil(
        [&] {
            readOutside = readOutside || PipeIsBeingRead(climbed) || PipeIsBeingRead(absolute);
            // A message on the way (the offline notice, a missing photo) is read and answered.
            const auto alerts = session.FindAll({QStringLiteral("alert message"), QString()});
            if (!alerts.empty()) {
                session.Save(session.Grab(alerts.front().extents), QStringLiteral("message"));
                if (const auto ok = session.Find({QStringLiteral("push button"), QStringLiteral("OK")}, 0s)) {
                    session.Click(*ok);
                }
            }
            for (const CztAccessible& w : session.Windows()) {
                if (w.name.contains(QStringLiteral("given"))) {
                    window = w;
                }
            }
            return window.has_value() || !session.IsRunning();
        },
        120s, 200ms);
    ASSERT_TRUE(shown && window.has_value())
        << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    // The names outside go to the missing-file handler: the user hears that photos are missing and
    // goes on without them; meanwhile nothing outside is opened.
    std::optional<CztAccessible> goOn;
    CztWindowSession::WaitUntil(
        [&] {
            readOutside = readOutside || PipeIsBeingRead(climbed) || PipeIsBeingRead(absolute);
            goOn = session.Find({QStringLiteral("push button"), QStringLiteral("Continue")}, 0s);
            return goOn.has_value();
        },
        60s, 100ms);
    session.Save(session.Grab(), QStringLiteral("opened"));
    ASSERT_TRUE(goOn.has_value()) << session.Describe().toStdString();
    session.Click(*goOn);
    CztWindowSession::WaitUntil(
        [&] {
            readOutside = readOutside || PipeIsBeingRead(climbed) || PipeIsBeingRead(absolute);
            return readOutside;
        },
        5s, 100ms);
    session.Save(session.Grab(), QStringLiteral("without-the-missing-photos"));
    EXPECT_FALSE(readOutside);
    EXPECT_TRUE(session.IsRunning()) << session.ProgramOutput().toStdString();
    EXPECT_FALSE(window->extents.isEmpty());
}
