/*
 * Turns what a mesh job needs or reports into plain values: progress readings, percentages, paths,
 * program arguments, resolutions and store texts. The functions keep no job state and call no
 * host. For progress, ZtReadJobProgress fetches the bytes, ZtParseJobProgress splits them and
 * ZtJobNumber reads the numbers. Bad input becomes a default or an empty text, not an error.
 */
#include "commands/dvMeshJob.h"

#include "foundation/ztApplication.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#include <curl/curl.h>

namespace {

constexpr int kDefaultResolution = 3200000;
constexpr int kVeryHighResolution = 30000000;

} // namespace

int ZtJobNumber(const QByteArray& line) {
    bool ok = false;
    // Trimming also removes the carriage return that splitting at line feeds leaves on a Windows
    // line; "12a" still fails as a whole and gives 0.
    const int value = line.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

CdvJobProgress ZtParseJobProgress(const QByteArray& content) {
    // The program rewrites the file while we read it: whatever lines are there count.
    const QList<QByteArray> lines = content.split('\n');
    CdvJobProgress progress;
    if (!lines.isEmpty()) {
        progress.total = ZtJobNumber(lines.value(0));
    }
    // value() gives an empty line past the end of the list, so a file cut short after its first
    // line reads as stage 0 with no message.
    progress.current = ZtJobNumber(lines.value(1));
    progress.message = QString::fromLatin1(lines.value(2).trimmed());
    return progress;
}

CdvJobProgress ZtReadJobProgress(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Three short lines; a larger file is not the program's.
    constexpr qint64 kMaxBytes = 64 * 1024;
    return ZtParseJobProgress(file.read(kMaxBytes));
}

int ZtJobPercent(int current, int total) {
    if (total <= 0) {
        return 0;
    }
    // Widened before multiplying: 30,000,000 × 100 would overflow a 32-bit int. A current of 5 out
    // of 4 gives 125, which the clamp holds to 100.
    const long long percent = static_cast<long long>(current) * 100 / total;
    return static_cast<int>(std::clamp<long long>(percent, 0, 100));
}

CdvJobStatus ZtJobStatusOf(const QString& value) {
    if (value.compare(QStringLiteral("done"), Qt::CaseInsensitive) == 0) {
        return CdvJobStatus::kDone;
    }
    if (value.compare(QStringLiteral("error"), Qt::CaseInsensitive) == 0) {
        return CdvJobStatus::kError;
    }
    // Any other text, the empty one included, counts as still running.
    return CdvJobStatus::kRunning;
}

QString ZtWorkingCopyPath(const QString& documentPath) {
    const int slash = documentPath.lastIndexOf(QLatin1Char('/'));
    const int dot = documentPath.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: "/a.b/c" becomes "/a.b/c~", while
    // "/a/b.3dp" becomes "/a/b~.3dp". With neither character both indexes are -1 and the tilde
    // goes at the end.
    if (dot <= slash) {
        return documentPath + QLatin1Char('~');
    }
    return documentPath.left(dot) + QLatin1Char('~') + documentPath.mid(dot);
}

QString ZtMeshBoxText(const std::array<double, 3>& centre, const std::array<double, 3>& size) {
    // Only a region flat in all three directions counts as none. For a centre of 0 and a size of
    // 10 an axis runs from -5.5 to 5.5.
    if (size[0] == 0.0 && size[1] == 0.0 && size[2] == 0.0) {
        return {};
    }
    // QString::asprintf follows the C locale whatever LC_NUMERIC says: the program reads dots.
    return QString::asprintf("%f,%f,%f,%f,%f,%f", centre[0] - 0.55 * size[0], centre[1] - 0.55 * size[1],
                             centre[2] - 0.55 * size[2], centre[0] + 0.55 * size[0],
                             centre[1] + 0.55 * size[1], centre[2] + 0.55 * size[2]);
}

QStringList ZtMeshProgramArguments(const QString& sidePath, const QString& quality, const QString& box,
                                   const QString& progressFile) {
    return {QStringLiteral("--runkp"),  sidePath, QStringLiteral("--kpquality"), quality,
            QStringLiteral("--kpbbox"), box,      QStringLiteral("--progress"),  progressFile};
}

CdvMeshResolutions ZtReadMeshResolutions(int wizardResolution, bool veryHighOverride) {
    CdvMeshResolutions r;
    r.resolution = wizardResolution > 0 ? wizardResolution : kDefaultResolution;
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                       QStringLiteral("KVE_UI"));
    settings.beginGroup(QStringLiteral("MeshPrefs"));
    // The wizard's value only fills in for a missing setting. With a proxy setting of 5,000,000,
    // no texture setting and no wizard value, the three end as 5,000,000, 5,000,000 and 3,200,000.
    r.proxy = settings.value(QStringLiteral("proxyResolutionForMeshTech"), r.resolution).toInt();
    r.proxyTexture =
        settings.value(QStringLiteral("proxyTextureResolutionForMeshTech"), r.resolution).toInt();
    if (veryHighOverride) {
        r.proxy = kVeryHighResolution;
        r.proxyTexture = kVeryHighResolution;
    }
    r.resolution = std::max(r.proxy, r.proxyTexture);
    return r;
}

QString ZtXrefStoreKey(const QString& url) {
    if (url.contains(QLatin1Char('/'))) {
        return url;
    }
    return QStringLiteral("2.1.0/XREF/") + url;
}

namespace {

QString CurlEscaped(const QString& text) {
    // The static makes curl's global set-up run once, at the first call.
    static const bool initialised = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    CURL* curl = initialised ? curl_easy_init() : nullptr;
    if (curl == nullptr) {
        // The same unreserved set as curl's escape.
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    }
    const QByteArray bytes = text.toUtf8();
    char* escaped = curl_easy_escape(curl, bytes.constData(), static_cast<int>(bytes.size()));
    QString result = escaped != nullptr ? QString::fromLatin1(escaped) : QString();
    // The escaped text is curl's memory, so it is copied into the result first and released with
    // curl's own function.
    curl_free(escaped);
    curl_easy_cleanup(curl);
    return result;
}

} // namespace

QString ZtProjectStoreText(const QString& outFilename, const QString& documentPath, bool asLink,
                           const QString& sessionBucket, const QString& dataBucket, const QString& suffix) {
    if (outFilename.isEmpty()) {
        return {};
    }
    const int separator =
        std::max(outFilename.lastIndexOf(QLatin1Char('/')), outFilename.lastIndexOf(QLatin1Char('\\')));
    // Without a separator the index is -1 and the folder is empty. "a/old.3dp" with the document
    // "/x/new.3dp" gives "a/new.3dp".
    const QString folder = outFilename.left(separator + 1);
    const QString name = QFileInfo(documentPath).fileName();
    if (!asLink) {
        return folder + name;
    }
    QString text = QStringLiteral("<http://") + sessionBucket + QLatin1Char('/');
    if (sessionBucket != dataBucket) {
        text += dataBucket + suffix + QLatin1Char('/');
    }
    return text + folder + CurlEscaped(name) + QLatin1Char('>');
}
