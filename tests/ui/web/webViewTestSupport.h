#pragma once

// Shared by the web view's tests: the engine's start-up settings, a small page server on the loopback,
// and waiting for pages and their scripts.
#include "ui/web/dvBrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariant>
#include <QWebEngineView>

#include <map>
#include <memory>

// Serves fixed pages over plain HTTP on the loopback and notes every request it gets. It runs on the
// test's thread, so it answers while the test waits in the event loop.
class PageServer : public QObject {
public:
    PageServer() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool Started() const { return m_server.isListening(); }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void SetPage(const QString& path, const QByteArray& html) { m_pages[path] = html; }
    // The paths asked for, in order.
    QStringList requests;

private:
    void Serve(QTcpSocket* socket) {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n")) {
            return;
        }
        const QList<QByteArray> words = pending.left(pending.indexOf("\r\n")).split(' ');
        m_pending.erase(socket);
        const QString path = QString::fromLatin1(words.value(1));
        requests << path;
        const auto found = m_pages.find(path);
        const QByteArray body = found != m_pages.end() ? found->second : QByteArray("missing");
        socket->write(
            QByteArray(found != m_pages.end() ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
            "Content-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<QString, QByteArray> m_pages;
    std::map<QTcpSocket*, QByteArray> m_pending;
};

// Lets the event loop run for the time given.
inline void PumpEvents(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The value of a script in the page, once it is there; invalid after the time-out.
inline QVariant Evaluate(dvBrowser& host, const QString& script, int timeoutMs = 15000) {
    struct Answer {
        bool done = false;
        QVariant value;
    };
    // The answer may come after a time-out; it then goes into an object that still exists.
    auto answer = std::make_shared<Answer>();
    host.RunScript(script, [answer](const QVariant& value) {
        answer->value = value;
        answer->done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!answer->done && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return answer->value;
}

// Evaluates the script until it gives the expected value; the last value seen.
inline QVariant EvaluateUntil(dvBrowser& host, const QString& script, const QVariant& expected,
                              int timeoutMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    QVariant value;
    do {
        value = Evaluate(host, script);
        if (value == expected) {
            break;
        }
        PumpEvents(20);
    } while (timer.elapsed() < timeoutMs);
    return value;
}

// Loads the address and waits for the load to end; whether it succeeded.
inline bool LoadAndWait(dvBrowser& host, const QString& address, int timeoutMs = 20000) {
    QSignalSpy finished(host.View(), &QWebEngineView::loadFinished);
    host.Load(address);
    if (!finished.wait(timeoutMs)) {
        return false;
    }
    return finished.takeFirst().at(0).toBool();
}

// The bridge's session id as the page's scripts get it over the channel; "no bridge" when the page has
// none.
inline QString PageSessionId(dvBrowser& host) {
    EvaluateUntil(host, QStringLiteral("typeof window.jsinteropReady"), QStringLiteral("object"));
    const QVariant asked = Evaluate(host, QStringLiteral(R"((function () {
        window.kilvoTestSession = undefined;
        if (!window.jsinteropReady) {
            return "no bridge";
        }
        window.jsinteropReady.then(function (bridge) {
            bridge.SessionID(function (value) { window.kilvoTestSession = value; });
        });
        return "asked";
    })())"));
    if (asked.toString() != QLatin1String("asked")) {
        return asked.toString();
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        const QVariant value = Evaluate(host, QStringLiteral("window.kilvoTestSession"));
        if (value.isValid() && !value.isNull()) {
            return value.toString();
        }
        PumpEvents(20);
    }
    return QStringLiteral("no answer");
}
