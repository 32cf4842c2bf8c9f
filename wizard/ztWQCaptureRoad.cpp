/*
 * Gathers the computations around a capture job that need no wizard: reading the progress file,
 * forming paths and names, checking user text, mapping error codes to messages and building the
 * local program's arguments. The functions take plain values and return plain values; apart from
 * two patterns compiled once, they share no state. One file format serves two readers: the first
 * three lines carry the progress, and the lines after them the photo report. Input that cannot be
 * read gives a default result or -1 rather than an error.
 */
#include "wizard/ztWQCaptureRoad.h"

#include "ui/mainwindow/dvAppFileNames.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// The progress file is a few short lines; anything larger is not one.
constexpr qint64 kMaxProgressFileBytes = 4096;

} // namespace

// Each stage is worth 20 points and progress is the fraction within it: stage 3 at 0.5 gives (3 -
// 1 + 0.5) * 20 = 50. The result is cut to a whole number but not clamped, so stage 8 at 0 gives
// 140 and the caller must expect values outside 0 to 100.
int CztCaptureProgress::Percent() const {
    const double value = (stage - 1 + progress) * 20.0;
    // Far outside the bar's range either way; the cast stays defined.
    if (!std::isfinite(value) || value < -1.0e6 || value > 1.0e6) {
        return -1;
    }
    return static_cast<int>(value);
}

// The first line is ignored, the second is the progress and the third the stage. Both are assigned
// together at the end, so a half-written file never mixes a new progress with a default stage.
CztCaptureProgress ZtParseCaptureProgress(const QByteArray& content) {
    CztCaptureProgress reading;
    const QList<QByteArray> lines = content.split('\n');
    if (lines.size() < 3) {
        return reading;
    }
    bool progressRead = false;
    const double progress = lines[1].trimmed().toDouble(&progressRead);
    bool stageRead = false;
    const int stage = lines[2].trimmed().toInt(&stageRead, 10);
    // A line being written may still be a number: both must read, and "nan" or "inf" is no progress.
    if (!progressRead || !stageRead || !std::isfinite(progress)) {
        return reading;
    }
    reading.progress = progress;
    reading.stage = stage;
    return reading;
}

CztCaptureProgress ZtReadCaptureProgress(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Reads at most the limit; a longer file is judged by its beginning.
    return ZtParseCaptureProgress(file.read(kMaxProgressFileBytes));
}

// Starts at the fourth line, after the progress part. Fields are separated by tabs, and a line
// with an unknown tag or another field count is skipped, so other lines may stand in between.
CztCapturePhotoReport ZtParseCapturePhotoReport(const QByteArray& content) {
    CztCapturePhotoReport report;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        bool read = false;
        if (fields.size() == 3 && fields[0] == "photos") {
            bool total = false;
            const int calibrated = fields[1].toInt(&read);
            const int given = fields[2].toInt(&total);
            // Only a sensible pair is taken: 18 of 20 is stored, while 20 of 18 or a negative
            // count leaves the report's values as they were.
            if (read && total && calibrated >= 0 && given >= calibrated) {
                report.calibrated = calibrated;
                report.given = given;
            }
        } else if (fields.size() == 3 && fields[0] == "photo") {
            report.leftOut << QString::fromUtf8(fields[1]) + QStringLiteral(": ") +
                                  QString::fromUtf8(fields[2]);
        } else if (fields.size() == 2 && fields[0] == "more") {
            const int more = fields[1].toInt(&read);
            report.more = read && more > 0 ? more : report.more;
        }
    }
    return report;
}

CztCapturePhotoReport ZtReadCapturePhotoReport(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return ZtParseCapturePhotoReport(file.read(kMaxProgressFileBytes));
}

// A negative calibrated count selects the general sentence without numbers. The names and the
// "more" line follow only when there are any.
QString CztCapturePhotoReport::Text() const {
    QString text = calibrated >= 0
                       ? QCoreApplication::translate("CztWQWizard", "%1 of %2 photos were calibrated.")
                             .arg(calibrated)
                             .arg(given)
                       : QCoreApplication::translate("CztWQWizard", "Not every photo could be calibrated.");
    if (!leftOut.isEmpty()) {
        text += QLatin1Char('\n') + QCoreApplication::translate("CztWQWizard", "Not calibrated:") +
                QStringLiteral("\n") + leftOut.join(QLatin1Char('\n'));
    }
    if (more > 0) {
        text += QLatin1Char('\n') + QCoreApplication::translate("CztWQWizard", "and %1 more").arg(more);
    }
    return text;
}

// Puts the tilde before the extension: "/a/b.x" becomes "/a/b~.x". A dot counts only after at
// least one character of the file name, so "/a/.x" and "/a.b/c" get the tilde at the end. Without
// a slash lastIndexOf gives -1, and the same comparison still holds.
QString ZtCaptureResultPath(const QString& projectPath) {
    const qsizetype slash = projectPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = projectPath.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) {
        return projectPath + QLatin1Char('~');
    }
    return projectPath.left(dot) + QLatin1Char('~') + projectPath.mid(dot);
}

// Uses the same dot rule as the result path: "/a/b.x" gives "/a/b/", and a name without an
// extension just gets the slash.
QString ZtCaptureSideFolder(const QString& projectPath) {
    const qsizetype slash = projectPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = projectPath.lastIndexOf(QLatin1Char('.'));
    return (dot <= slash + 1 ? projectPath : projectPath.left(dot)) + QLatin1Char('/');
}

QString ZtPhotoFolder(const QString& photoPath) {
    QString path = photoPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The slash stays in the result. A bare file name has none, so -1 + 1 keeps 0 characters and
    // the folder is empty.
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ZtFilterCaptureText(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar character : text) {
        // Characters above 255 are dropped before the file name test, so it sees only the Latin-1
        // range without the null character.
        if (character.unicode() != 0 && character.unicode() <= 255 && IsFileNameChar(character)) {
            kept.append(character);
        }
    }
    return kept;
}

// match would accept an address inside a longer text, hence the anchored pattern. The last label
// must have two to four letters: ".info" passes, ".photo" does not.
bool ZtIsCaptureEmail(const QString& text) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,4}\b)")),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

// PREPARING must match in case and gives 1 whatever the status says; the other two messages ignore
// case and take the number from the status, "42.7" giving 42. -1 stands for no usable value.
int ZtCreationBarValue(const QString& message, const QString& status) {
    if (message == QLatin1String("PREPARING")) {
        return 1;
    }
    if (message.compare(QLatin1String("PROCESSING"), Qt::CaseInsensitive) == 0 ||
        message.compare(QLatin1String("Analyzing Project Data"), Qt::CaseInsensitive) == 0) {
        bool read = false;
        const double value = status.trimmed().toDouble(&read);
        if (!read || !std::isfinite(value) || value < 0.0 || value > 100.0) {
            return -1;
        }
        return static_cast<int>(value);
    }
    return -1;
}

double ZtUploadPercent(int current, int total) {
    if (total <= 0) {
        return 0.0;
    }
    // 100.0 makes the arithmetic floating point, so 3 of 8 gives 37.5 instead of a whole number.
    // Only the upper end is limited.
    return std::min(100.0, current * 100.0 / total);
}

// Each result names the kind of box, its title and text, and what follows it. Codes that share a
// text can still differ in the follow-up: 2, 11 and 13 show the same message, but 13 returns
// kNoCreation.
CztCaptureProblem ZtCaptureProblem(int code) {
    const QString connection = QStringLiteral(
        "The application is unable to access the remote server.\nPlease check your connection and try again "
        "later.");
    const QString partial =
        QStringLiteral("One or more images could not be uploaded. The upload process will continue.");
    const QString title = QStringLiteral("Process Error");
    using P = CztCaptureProblem;
    switch (code) {
    case 1:
        return {
            P::kCritical, title,
            QStringLiteral("The application cannot find the project on the remote server.\nPlease check your "
                           "connection and try again later."),
            P::kStandard};
    case 2:
    case 11:
        return {P::kCritical, title, connection, P::kStandard};
    case 3:
    case 7:
    case 8:
        return {P::kWarning, title, partial, P::kFailedRecord};
    case 4:
        return {
            P::kCritical, title,
            QStringLiteral("The application cannot copy the photo scene to the remote server.\nPlease check "
                           "your connection and try again later."),
            P::kStandard};
    case 5:
        return {P::kCritical, title,
                QStringLiteral("The application cannot write to the specified location.\nPlease check your "
                               "connection and try again later."),
                P::kStandard};
    case 6:
        return {P::kCritical, title,
                QStringLiteral("An unknown error occurred during the upload process.\nPlease check your "
                               "connection and try again later."),
                P::kStandard};
    case 9:
    case 10:
        // Title and text stay empty because the kind asks for the connection dialog instead of a
        // message box.
        return {P::kConnectionDialog, QString(), QString(), P::kNothing};
    case 12:
        return {P::kCritical, title, QStringLiteral("The application cannot write on local disk."),
                P::kStandard};
    case 13:
        return {P::kCritical, title, connection, P::kNoCreation};
    case 15:
        return {P::kCritical, title, QStringLiteral("Please sign in."), P::kHandOver};
    // Codes without a case, such as 14, give a default-constructed problem.
    default:
        return {};
    }
}

// Cuts an earlier time stamp, and everything after it, before adding the new one, so repeated runs
// do not pile up stamps. A name without a stamp loses its last four characters, taken as a dot and
// three letters: "cup.abc" gives "cup".
QString ZtLocalOutputBase(const QString& referenceName, const QDateTime& now) {
    static const QRegularExpression stamp(
        QStringLiteral("_[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{2}"));
    const QRegularExpressionMatch match = stamp.match(referenceName);
    const QString base = match.hasMatch()
                             ? referenceName.left(match.capturedStart())
                             : referenceName.chopped(std::min<qsizetype>(4, referenceName.size()));
    return base + QLatin1Char('_') + now.date().toString(QStringLiteral("yyyy_MM_dd_")) +
           now.time().toString(QStringLiteral("hh_mm_ss"));
}

QStringList ZtLocalProgramArguments(int size, const QString& output, const QString& progressFile, bool remesh,
                                    const QString& referenceName) {
    // The output name is passed twice, as the result and as the input file. The reference name
    // goes in only for a remesh and is otherwise unused.
    QStringList arguments{QStringLiteral("--proxy"),    QString::number(size),
                          QStringLiteral("--output"),   output,
                          QStringLiteral("--infile"),   output,
                          QStringLiteral("--progress"), progressFile,
                          QStringLiteral("--fkp")};
    if (remesh) {
        arguments << QStringLiteral("--reffile") << referenceName;
    }
    return arguments;
}
