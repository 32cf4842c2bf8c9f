// The sign-in program: asks for the member's e-mail and password, posts them to the sign-in address it
// is given and writes the two session words on its standard output, a pipe the bridge reads. Nothing
// goes to disk or to the command line; prompts and failures go to standard error.
//   BrenmoorSignIn <title> <sign-in address>
#include "cloud/web/jsinterop.h"
#include "cloud/web/wqSignIn.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// 64 << 10 is 65536 bytes, the most the program accepts from the service before it aborts the
// transfer.
constexpr qint64 kMaxReply = 64 << 10;
constexpr int kTimeoutMs = 60000;

// Reads one line from standard input; at end of input the result is empty. Echo is switched off
// only when hidden is set and the input is a terminal whose settings could be read, so piped input
// works unchanged.
std::string ReadLine(bool hidden) {
    termios saved{};
    const bool terminal = hidden && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        // The saved settings must go back before returning, or the user's shell would stay without
        // echo. The Enter key was not echoed either, hence the line break written next.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    // Input with CRLF line ends leaves a carriage return behind, which would otherwise be posted
    // as part of the value.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: BrenmoorSignIn <title> <sign-in address>\n", stderr);
        return kCwqSignInBadAddress;
    }
    const QString address = QString::fromLocal8Bit(argv[2]);
    if (!CwqIsSafeWebAddress(address)) {
        std::fputs("The sign-in address must use https.\n", stderr);
        return kCwqSignInBadAddress;
    }
    const bool prompt = isatty(STDIN_FILENO);
    if (prompt) {
        std::fprintf(stderr, "%s: sign in\nE-mail: ", argv[1]);
    }
    const std::string email = ReadLine(false);
    if (prompt) {
        std::fputs("Password: ", stderr);
    }
    std::string password = ReadLine(true);
    // Both values are encoded, so an "&" in a password travels as "%26" and cannot start another
    // form field.
    QByteArray body = "email=" + jsinterop::UrlEncode(QString::fromStdString(email)).toLatin1() +
                      "&password=" + jsinterop::UrlEncode(QString::fromStdString(password)).toLatin1();
    password.assign(password.size(), '\0');

    QNetworkRequest request{QUrl(address)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setTransferTimeout(kTimeoutMs);
    // A redirect is not followed, so the credentials are not sent on to another address; its 3xx
    // status ends as a failed sign-in below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.post(request, body);
    body.fill('\0');
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the bytes received are checked as well.
        // Aborting finishes the reply with an error, which ends the wait.
        if (received > kMaxReply || total > kMaxReply) {
            reply->abort();
        }
    });
    if (!reply->isFinished()) {
        loop.exec();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString session;
    QString secure;
    // The exit code tells the application why: no answer, a refused password, or no session.
    if (status == 401 || status == 403) {
        std::fputs("Sign-in refused.\n", stderr);
        return kCwqSignInRefused;
    }
    // Without an HTTP answer the status attribute is absent and converts to 0.
    if (status == 0) {
        std::fputs("The sign-in service cannot be reached.\n", stderr);
        return kCwqSignInUnreachable;
    }
    if (reply->error() != QNetworkReply::NoError || status != 200 ||
        !CwqParseSignInReply(reply->readAll(), session, secure)) {
        std::fputs("Sign-in failed.\n", stderr);
        return kCwqSignInFailed;
    }
    // One line with the two words separated by a space. A pipe error may show only at the flush,
    // so success needs both the full write and the flush.
    const QByteArray line = session.toLatin1() + ' ' + secure.toLatin1() + '\n';
    return std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout) ==
                       static_cast<std::size_t>(line.size()) &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
