/*
 * Gives the export dialog tests an in-memory backend, so a test can set what the dialog sees and
 * then read what it did. One class answers the dialog's control ids from plain fields and stores
 * the chosen format and path back into them; the other plays the project, writing a three-file OBJ
 * or noting the calls it gets. The format field ties them together: the project looks up its
 * current extension through it on each call, so the IO object must be built first and outlive the
 * project.
 */
#pragma once

#include "export/dvExportDialog.h"

#include "../ui/widgets/widgetTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <utility>
#include <vector>

// The IO kernel and the project that the export dialog tests put behind the dialog.

inline QString Text(const CztString& text) { return QString::fromStdU16String(text.Text()); }

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // The marker keeps a file that can't be opened apart from an empty one, which reads as no
    // bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline const char* const kFormats[] = {"OBJ (obj)", "LAS (las)", "VKP (vkp)", "ZWK (zwk)", "Project (zti)"};
// Runs parallel to kFormats by index: entry 2 is "VKP (vkp)" there and "vkp" here, so both must
// change together.
inline const char* const kExtensions[] = {"obj", "las", "vkp", "zwk", "zti"};

// The IO kernel's side of the dialog's ids: the formats, the options and the path.
class FakeIo : public CztDataServerPart {
public:
    explicit FakeIo(CztDataServer& server) : m_server(server) {
        m_pDataServer = &server;
        RegisterCommands();
    }
    void RegisterCommands() override {
        for (int id = 18000003; id <= 18000020; ++id) {
            m_server.RegisterData(id, this);
        }
    }
    void GetValue(CztDataControl& c) override {
        switch (c.GetId()) {
        case 18000003:
            for (int i = 0; i < 5; ++i) {
                c.AddNamedString(i + 1, kFormats[i]);
            }
            break;
        case 18000005:
            c.SetInt(format + 1);
            break;
        case 18000010:
            c.SetBool(geometry);
            break;
        case 18000011:
            c.SetBool(cameras);
            break;
        case 18000020:
            c.SetText(path);
            break;
        default:
            c.SetBool(false);
            break;
        }
    }
    void SetValue(CztDataControl& c) override {
        if (c.GetId() == 18000005 && (c.HasInt() || c.HasPointer())) {
            // The list's ids start at 1 and the field at 0, so choosing 3 stores 2, the "vkp"
            // entry. CurrentExtension indexes kExtensions with the result, so ids must stay within
            // 1 to 5.
            format = c.GetInt() - 1;
        } else if (c.GetId() == 18000020 && c.HasText()) {
            path = c.GetText();
        }
        // Reached for each id, including those that store nothing, such as the two options, whose
        // fields change only when a test sets them.
        RefreshWidgets(c.GetId(), 1 | 4 | 8);
    }
    int format = 0;
    bool geometry = true;
    bool cameras = false;
    CztString path;

private:
    CztDataServer& m_server;
};

// The project behind the dialog: its mesh writes a small textured OBJ, and the IO kernel's exports
// are recorded.
class FakeHost : public CdvExportHost {
public:
    explicit FakeHost(const FakeIo& io) : m_io(io) {}
    QString DocumentPath() const override { return document; }
    QString CurrentExtension() const override { return QString::fromLatin1(kExtensions[m_io.format]); }
    bool HasCompactMesh() const override { return mesh; }
    bool WriteObj(const CztString& path, bool welded, bool groups) override {
        writes.push_back({welded, groups});
        const QFileInfo obj(Text(path));
        // For "a.b.obj" the title is "a.b", which also names the .mtl beside it. The chain below
        // stops at the first write that fails and returns false.
        const QString title = obj.completeBaseName();
        return WriteFile(obj.filePath(),
                         "mtllib " + title.toUtf8() + ".mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n") &&
               WriteFile(obj.path() + "/" + title + ".mtl", "newmtl wall\nmap_Kd wall.png\n") &&
               WriteFile(obj.path() + "/wall.png", "png");
    }
    bool HasColourReference() const override { return colours; }
    bool MayWrite(const CztString&) override { return mayWrite; }
    int Export(const CztString& path) override {
        exports.push_back(Text(path));
        if (writeOnExport) {
            WriteFile(Text(path), "exported");
        }
        return 0;
    }
    void ExportSelection(const CztString& path) override { selections.push_back(Text(path)); }

    QString document;
    bool mesh = true;
    bool colours = true;
    bool mayWrite = true;
    bool writeOnExport = false; // the IO kernel's export writes its path
    std::vector<std::pair<bool, bool>> writes;
    QStringList exports;
    QStringList selections;

private:
    const FakeIo& m_io;
};
