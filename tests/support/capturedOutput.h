/*
 * Works on descriptors 1 and 2 rather than the stdio streams, so text written straight to them is
 * captured too; duplicates of the old targets wait for the destructor.
 */
#pragma once

#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Standard output and error go to a file for the life of the object.
class CapturedOutput {
public:
    explicit CapturedOutput(const QString& file) {
        // Buffered text still belongs to the old target, so it leaves before the switch.
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = dup(1);
        m_err = dup(2);
        const int fd = open(file.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_out, 1);
        dup2(m_err, 2);
        close(m_out);
        close(m_err);
    }

private:
    int m_out = -1;
    int m_err = -1;
};
