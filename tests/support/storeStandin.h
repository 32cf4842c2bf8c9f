#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

#include <sys/types.h>

// A helper program of a test (the stand-in, a proxy), started without a shell and stopped by its
// process id when the object goes, also when the test fails.
class CwqTestProcess {
public:
    // Standard input gets the text and stays open until Stop; standard output is kept for ReadLine.
    // With quiet set its standard error goes nowhere (the proxies log each connection there).
    CwqTestProcess(const std::vector<std::string>& arguments, const std::string& input, bool quiet = false);
    CwqTestProcess(const CwqTestProcess&) = delete;
    CwqTestProcess& operator=(const CwqTestProcess&) = delete;
    ~CwqTestProcess();

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // A line of standard output without its line end; empty after the time-out.
    std::string ReadLine(int timeoutMs);
    void Stop();
    // Waits for the program to end; its exit status, or -1.
    int Wait();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffered;
};

// A port nobody listens on at this moment.
int CwqFreeLoopbackPort();
// A loopback port that refuses connections for as long as this lives: bound and never listening, so
// that no test running beside this one can start a server on it meanwhile.
class CwqRefusingPort {
public:
    CwqRefusingPort();
    ~CwqRefusingPort();
    CwqRefusingPort(const CwqRefusingPort&) = delete;
    CwqRefusingPort& operator=(const CwqRefusingPort&) = delete;
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};
// Waits until something accepts connections on the loopback port.
bool CwqWaitForPort(int port, int timeoutMs);

// The loopback stand-in of the store, queues and table database (tools/standin/standin.py).
class CwqStandIn {
public:
    // With a certificate and its key the stand-in also answers TLS. The web input (client id, signing
    // key and member password, a line each) turns its web side on; with a batch program there, a
    // started photo scene is computed by it.
    CwqStandIn(const std::string& keyId, const std::string& secret,
               const std::string& certFile = std::string(), const std::string& keyFile = std::string(),
               const std::string& webInput = std::string(), const std::string& batchProgram = std::string());

    bool Started() const { return m_nPort > 0; }
    int Port() const { return m_nPort; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_nPort); }

    // A control request, with the key this stand-in was given; returns the reply body.
    std::string Control(const std::string& method, const std::string& target,
                        const std::string& body = std::string());
    void Reset() { Control("POST", "/__control/reset"); }
    void SetFault(const std::string& kind, const std::string& ops = std::string()) {
        Control("POST", "/__control/fault?kind=" + kind + "&ops=" + ops);
    }
    int Count(const std::string& op);
    int TotalCount();
    const std::string& ControlKey() const { return m_controlKey; }
    // The requests of the operation in order; of every operation when it is empty.
    QJsonArray Requests(const std::string& op);

private:
    QJsonObject Stats();

    std::string m_controlKey;
    CwqTestProcess m_process;
    int m_nPort = 0;
};

// How the stand-in's recorded requests show a secret that passed through them.
QString CwqConcealed(const QString& secret);

// Makes a self-signed certificate for 127.0.0.1 with `openssl req` in the folder; false on failure.
bool CwqMakeTestCertificate(const std::string& folder, std::string& certFile, std::string& keyFile);
