#include "tests/support/storeStandin.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

extern char** environ;

namespace {

// Gives a connected descriptor that the caller must close, or -1. A socket whose connect fails is
// closed here, so a polling caller can retry without using up descriptors.
int ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

// The first element is the program, which posix_spawnp looks up in PATH. With -B Python writes no
// bytecode cache beside the script.
std::vector<std::string> StandInArguments(const std::string& certFile, const std::string& keyFile, bool web,
                                          const std::string& batchProgram) {
    std::vector<std::string> arguments = {"python3", "-B", KILVO_STANDIN_SCRIPT};
    if (!certFile.empty()) {
        arguments.insert(arguments.end(), {"--cert", certFile, "--key", keyFile});
    }
    // The batch program counts only together with the web side; without web input it is dropped.
    if (web) {
        arguments.push_back("--web");
        if (!batchProgram.empty()) {
            arguments.insert(arguments.end(), {"--batch", batchProgram});
        }
    }
    return arguments;
}

// The control key of one stand-in: only the test that started it may steer it.
std::string FreshControlKey() {
    // 32 hex digits of 4 bits each give a 128-bit key. Since 16 divides the generator's range
    // evenly, the remainder favours no digit.
    std::random_device source;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key;
    for (int k = 0; k < 32; ++k) {
        key += kDigits[source() % 16];
    }
    return key;
}

// The lines the stand-in reads, each ended: the web input may come without its last line end.
std::string StandInInput(const std::string& keyId, const std::string& secret, std::string webInput,
                         const std::string& controlKey) {
    // Empty web input must stay empty and not become a blank line: the control key is then the
    // third line. With three web lines it is the sixth, whether or not the last one came with its
    // line end.
    if (!webInput.empty() && webInput.back() != '\n') {
        webInput += '\n';
    }
    return keyId + "\n" + secret + "\n" + webInput + controlKey + "\n";
}

} // namespace

CwqTestProcess::CwqTestProcess(const std::vector<std::string>& arguments, const std::string& input,
                               bool quiet) {
    int in[2];
    int out[2];
    // Close-on-exec keeps the original pipe ends out of the child, which gets just the copies on 0
    // and 1, as dup2 clears the flag. If the child inherited the write end of its own input, it
    // would never see that input end. When a pipe cannot be made the members keep -1, so Started
    // is false and Stop has nothing to do.
    if (pipe2(in, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    // The pointers reach into the caller's strings, which live until the spawn is done. The first
    // argument must name the program, and the null pointer ends the list.
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number, with 0 for success. The pid is taken over just in that
    // case, so m_pid stays -1 after a failure.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        m_pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. With out[1] still open here, a read would not report
    // the end of output after the child is gone; with in[0] open, a write to a dead child would
    // not fail.
    close(in[0]);
    close(out[1]);
    // The helper may ignore its input; a closed pipe must not end the test.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    // A pipe may take less than it is offered, so the rest is written in further rounds. With the
    // signal ignored, a write to a pipe nobody reads returns -1 and ends the loop.
    while (m_pid > 0 && written < input.size()) {
        const ssize_t n = write(in[1], input.data() + written, input.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The input stays open: the stand-in ends when it closes, so it never outlives a crashed test.
    m_input = in[1];
    m_output = out[0];
}

CwqTestProcess::~CwqTestProcess() { Stop(); }

// May run more than once, and after Wait, because each member is reset as soon as it is released.
// The input is closed before the signal, so a program that ends with its input gets that cue
// first.
void CwqTestProcess::Stop() {
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        // A helper that does not end on SIGTERM within two seconds is killed.
        for (int i = 0; i < 200; ++i) {
            // With WNOHANG the call returns 0 while the child still runs. The call that returns
            // the pid also collects the child, so no zombie stays behind.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_pid > 0) {
            // SIGKILL cannot be caught or ignored, which is why the wait after it may block.
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    if (m_output >= 0) {
        close(m_output);
        m_output = -1;
    }
}

// Closes the input first, as a program that reads to the end of its input would otherwise never
// finish. A program ended by a signal gives -1, and so does a second call.
int CwqTestProcess::Wait() {
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
    int status = 0;
    if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid) {
        return -1;
    }
    // Forgotten once collected: the system may reuse the number, and Stop must not signal a
    // foreign process.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One read can bring several lines, so the surplus stays in m_buffered for the next call: after
// "PORT 8\nready\n" the first call gives "PORT 8" and the next gives "ready" without reading. An
// empty line, a time-out and the end of output all look the same to the caller.
std::string CwqTestProcess::ReadLine(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_output >= 0) {
        if (const std::size_t eol = m_buffered.find('\n'); eol != std::string::npos) {
            std::string line = m_buffered.substr(0, eol);
            m_buffered.erase(0, eol + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{m_output, POLLIN, 0};
        // Waits just for the time left to the common deadline, so output arriving in small pieces
        // does not extend it. The read below follows a ready descriptor and does not block; at the
        // end of output it returns 0.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t n = read(m_output, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        m_buffered.append(buffer, static_cast<std::size_t>(n));
    }
    return std::string();
}

int CwqFreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // The port is still zero here, which lets the system pick a free one; getsockname then tells
    // which. On failure the result is 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Without a call to listen the system refuses connections to the bound port. If binding fails,
// Port stays 0.
CwqRefusingPort::CwqRefusingPort() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_port = ntohs(address.sin_port);
    }
}

CwqRefusingPort::~CwqRefusingPort() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool CwqWaitForPort(int port, int timeoutMs) {
    // Counts the pauses and not the time spent connecting: a time-out of 100 gives five attempts,
    // at 0, 20, 40, 60 and 80. With 0 nothing is tried and the result is false.
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (const int fd = ConnectLoopback(port); fd >= 0) {
            // The probe is a real connection that closes without sending a byte, and the server
            // sees it as such.
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Members are made in the order of their declaration, so m_controlKey must stay declared before
// m_process, whose input text contains it.
CwqStandIn::CwqStandIn(const std::string& keyId, const std::string& secret, const std::string& certFile,
                       const std::string& keyFile, const std::string& webInput,
                       const std::string& batchProgram)
    : m_controlKey(FreshControlKey()),
      m_process(StandInArguments(certFile, keyFile, !webInput.empty(), batchProgram),
                StandInInput(keyId, secret, webInput, m_controlKey)) {
    // "PORT 40123" gives 40123, as the number starts after five characters. Another line, or none
    // within 20 seconds, leaves the port 0 and Started false.
    const std::string line = m_process.ReadLine(20000);
    if (line.starts_with("PORT ")) {
        m_nPort = std::stoi(line.substr(5));
    }
}

// Opens a new connection per request. The status line goes away with the headers, so the caller
// sees just the body; a failed connection gives an empty string.
std::string CwqStandIn::Control(const std::string& method, const std::string& target,
                                const std::string& body) {
    const int fd = ConnectLoopback(m_nPort);
    if (fd < 0) {
        return std::string();
    }
    const std::string request = method + " " + target + " HTTP/1.0\r\nHost: " + Host() +
                                "\r\nX-Control-Key: " + m_controlKey +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a connection closed by the other side into an error return instead of
        // a SIGPIPE.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[65536];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
        reply.append(buffer, static_cast<std::size_t>(n));
        // HTTP/1.1 keeps the connection: stop once the announced body is in.
        const std::size_t head = reply.find("\r\n\r\n");
        const std::size_t at = reply.find("Content-Length: ");
        // The length counts only when it stands before the blank line, so the same words in a body
        // are not taken for the header. Its number starts 16 characters on. With the blank line at
        // 60 and a length of 5, the reply is complete at 69 bytes.
        if (head != std::string::npos && at != std::string::npos && at < head) {
            const std::size_t length = std::stoul(reply.substr(at + 16));
            if (reply.size() >= head + 4 + length) {
                break;
            }
        }
    }
    close(fd);
    // A reply that broke off before the end of its headers counts as no reply.
    const std::size_t head = reply.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : reply.substr(head + 4);
}

// An empty or unreadable reply parses to an empty object, so the counts built on it become 0 and
// the request list empty.
QJsonObject CwqStandIn::Stats() {
    return QJsonDocument::fromJson(QByteArray::fromStdString(Control("GET", "/__control/stats"))).object();
}

int CwqStandIn::Count(const std::string& op) {
    return Stats().value("counts").toObject().value(QString::fromStdString(op)).toInt();
}

int CwqStandIn::TotalCount() {
    int total = 0;
    const QJsonObject counts = Stats().value("counts").toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        total += it.value().toInt();
    }
    return total;
}

QJsonArray CwqStandIn::Requests(const std::string& op) {
    QJsonArray out;
    for (const QJsonValue& request : Stats().value("requests").toArray()) {
        if (op.empty() || request.toObject().value("op").toString().toStdString() == op) {
            out.append(request);
        }
    }
    return out;
}

// Both paths are set before openssl runs and stay set on failure. The key is written without a
// passphrase, so nothing prompts for one. The address stands in the subject alternative name too,
// where TLS clients look for it.
bool CwqMakeTestCertificate(const std::string& folder, std::string& certFile, std::string& keyFile) {
    certFile = folder + "/standin-cert.pem";
    keyFile = folder + "/standin-key.pem";
    CwqTestProcess openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                            "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", keyFile,
                            "-out", certFile},
                           std::string());
    if (openssl.Wait() != 0) {
        return false;
    }
    return access(certFile.c_str(), R_OK) == 0 && access(keyFile.c_str(), R_OK) == 0;
}

// Keeps the first 16 hex digits, that is 8 bytes, of the SHA-256 of the UTF-8 text. Equal secrets
// give equal results, so a test can compare without the secret appearing in the record.
QString CwqConcealed(const QString& secret) {
    const QByteArray digest = QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("concealed:") + QString::fromLatin1(digest.left(16));
}
