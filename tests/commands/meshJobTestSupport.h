#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A batch program stand-in: a /bin/sh script that writes each argument it got on a line of its own,
// between "<" and ">", then runs the given shell lines.
class RecordingProgram {
public:
    explicit RecordingProgram(const QString& then = QString()) {
        m_program = m_dir.filePath(QStringLiteral("SkyloomBatch"));
        m_record = m_dir.filePath(QStringLiteral("argv.txt"));
        QFile script(m_program);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n");
        script.write(("for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > '" + m_record + "'\n").toUtf8());
        script.write(then.toUtf8());
        script.write("\n");
        script.close();
        QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Program() const { return m_program; }
    QString Folder() const { return m_dir.path(); }
    bool Ran() const { return QFile::exists(m_record); }
    // The recorded arguments.
    QStringList Arguments() const {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList arguments;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.size() >= 2) {
                arguments << QString::fromUtf8(line.mid(1, line.size() - 2));
            }
        }
        return arguments;
    }

private:
    QTemporaryDir m_dir;
    QString m_program;
    QString m_record;
};
