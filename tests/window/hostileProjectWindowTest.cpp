// A project whose photos name files outside its folders, opened in the real program as a user opens a
// project given to them: the program shows it, says once which files it left out, and no file outside
// the project is ever opened. Two outside names lead to named pipes: a pipe that a reader has open is
// seen from here, and a program that opened one to read would wait on it for good.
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
    const QString shell = home + "/.bashrc";
    QFile::remove(shell);
    for (const QString& pipe : {climbed, shell}) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    }
    const QString project = folder + "/given.3dp";
    ASSERT_TRUE(WriteText(project, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZTML v=\"1.4.10\">" +
                                       Shot(1, "inside", "inside.jpg") + Shot(2, "climbed", "../../x.jpg") +
                                       Shot(3, "shell", shell) + Shot(4, "passwords", "/etc/shadow") +
                                       Shot(5, "zeros", "/dev/zero") + "</ZTML>\n"));
    const auto readOutside = [&] {
        return PipeIsBeingRead(climbed) || PipeIsBeingRead(shell);
    };

    QString error;
    ASSERT_TRUE(session.Start({project}, {}, &error)) << error.toStdString();
    // The main window comes up with the project and the notice of the files left out; any other
    // message on the way is read and answered.
    const QString noticeTitle = QStringLiteral("Photos left out");
    bool opened = false;
    std::optional<CztAccessible> window;
    std::optional<CztAccessible> notice;
    const bool shown = CztWindowSession::WaitUntil(
        [&] {
            opened = opened || readOutside();
            notice =
                session.Find({QStringLiteral("label"), QStringLiteral("were not opened"), noticeTitle}, 0s);
            if (!notice) {
                for (const CztAccessible& alert :
                     session.FindAll({QStringLiteral("alert message"), QString()})) {
                    if (alert.name.contains(noticeTitle)) {
                        continue;
                    }
                    session.Save(session.Grab(alert.extents), QStringLiteral("message"));
                    if (const auto ok = session.Find(
                            {QStringLiteral("push button"), QStringLiteral("OK"), alert.name}, 0s)) {
                        session.Click(*ok);
                    }
                }
            }
            for (const CztAccessible& w : session.Windows()) {
                if (w.name.contains(QStringLiteral("given"))) {
                    window = w;
                }
            }
            return (window.has_value() && notice.has_value()) || !session.IsRunning();
        },
        120s, 200ms);
    session.Save(session.Grab(), QStringLiteral("opened"));
    ASSERT_TRUE(shown && window.has_value() && notice.has_value())
        << session.Describe().toStdString() << session.ProgramOutput().toStdString();
    // Every name outside is told, with why; the photo inside is not.
    for (const QString& named :
         {climbed, shell, QStringLiteral("/etc/shadow"), QStringLiteral("/dev/zero")}) {
        EXPECT_TRUE(notice->name.contains(named))
            << named.toStdString() << " in " << notice->name.toStdString();
    }
    EXPECT_FALSE(notice->name.contains(QStringLiteral("inside.jpg"))) << notice->name.toStdString();
    const auto ok = session.Find({QStringLiteral("push button"), QStringLiteral("OK"), noticeTitle});
    ASSERT_TRUE(ok.has_value()) << session.Describe().toStdString();
    session.Click(*ok);
    const bool closed = CztWindowSession::WaitUntil(
        [&] {
            opened = opened || readOutside();
            return !session.Find({QStringLiteral("label"), QStringLiteral("were not opened"), noticeTitle},
                                 0s);
        },
        30s, 100ms);
    // A while longer with the project shown: nothing outside is read later either.
    CztWindowSession::WaitUntil(
        [&] {
            opened = opened || readOutside();
            return opened;
        },
        3s, 100ms);
    session.Save(session.Grab(), QStringLiteral("without-the-files-left-out"));
    EXPECT_TRUE(closed) << session.Describe().toStdString();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(session.IsRunning()) << session.ProgramOutput().toStdString();
    EXPECT_FALSE(window->extents.isEmpty());
}
