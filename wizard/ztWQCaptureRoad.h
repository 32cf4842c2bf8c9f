#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

// The capture road's rules that need no window: the local program's progress file, the result and
// side-folder paths, the details dialog's typing filter and address check, and what each problem
// code shows and does.

// One reading of the local batch program's progress file: line 2 the progress within the stage (0
// to 1), line 3 the stage (99: finished). A file of fewer than three lines, or a line that is no
// number, reads as stage 0 at progress 0.
struct CztCaptureProgress {
    double progress = 0.0;
    int stage = 0;
    // The program is done: stage 99 with progress exactly 1.
    bool Finished() const { return stage == 99 && progress == 1.0; }
    // (stage - 1 + progress) × 20: five stages of 20 % each. Values outside 0..100 (an unread file
    // gives -20) leave the bar as it is.
    int Percent() const;
};
CztCaptureProgress ZtParseCaptureProgress(const QByteArray& content);
// A missing or unreadable file gives the empty reading.
CztCaptureProgress ZtReadCaptureProgress(const QString& path);

// What the local program's progress file says of the photos after its progress lines: how many were
// calibrated of how many given (-1 until known), and each one that was not, with the reason, as
// "name: reason"; those beyond the ones named are only counted.
struct CztCapturePhotoReport {
    int calibrated = -1;
    int given = 0;
    QStringList leftOut;
    int more = 0;
    // Worth telling the user: some photo was not calibrated.
    bool HasNews() const { return !leftOut.isEmpty() || more > 0 || (calibrated >= 0 && calibrated < given); }
    // The text of the box that tells it.
    QString Text() const;
};
CztCapturePhotoReport ZtParseCapturePhotoReport(const QByteArray& content);
CztCapturePhotoReport ZtReadCapturePhotoReport(const QString& path);

// The downloaded result beside the project file: its file title extended by "~".
QString ZtCaptureResultPath(const QString& projectPath);
// The project's side folder: the path without its extension, then "/".
QString ZtCaptureSideFolder(const QString& projectPath);
// The folder of a photo with "/" separators, ending in "/"; empty for a bare name.
QString ZtPhotoFolder(const QString& photoPath);

// The characters a capture name or address may hold: codes 1 to 255 that a file name may hold.
QString ZtFilterCaptureText(const QString& text);
// A whole address "name@host.tld" with a top-level part of two to four letters, any case.
bool ZtIsCaptureEmail(const QString& text);

// The creation bar for a job-state message and status: 1 for "PREPARING", the whole part of the
// status for "PROCESSING" or "Analyzing Project Data" (any case), otherwise -1 (unchanged).
int ZtCreationBarValue(const QString& message, const QString& status);
// current × 100 / total, at most 100; 0 without a total.
double ZtUploadPercent(int current, int total);

// What a problem code shows and how the job ends.
struct CztCaptureProblem {
    enum Box { kNoBox, kCritical, kWarning, kConnectionDialog };
    enum Ending {
        kNothing,
        // Back to the photos page, upload finished, job record "ERROR".
        kStandard,
        // Job record "FAILED"; the upload goes on.
        kFailedRecord,
        // No more new captures in this run.
        kNoCreation,
        // Photos page, main window shown, wizard hidden.
        kHandOver,
    };
    Box box = kNoBox;
    QString title;
    QString text;
    Ending ending = kNothing;
};
// Untranslated texts; codes outside the table show nothing and do nothing.
CztCaptureProblem ZtCaptureProblem(int code);

// The local program's output for a run that starts from the named project: the name cut before an
// earlier time stamp "_yyyy_MM_dd_hh_mm_ss" (or, without one, stripped of its four-character
// extension), then "_" and the time stamp of now. The extension is the caller's.
QString ZtLocalOutputBase(const QString& referenceName, const QDateTime& now);
// The local program's command line, one argument each: the size parameter of the reduced photos,
// the output (also the input), the progress file, "--fkp", and for a re-mesh the reference name.
QStringList ZtLocalProgramArguments(int size, const QString& output, const QString& progressFile, bool remesh,
                                    const QString& referenceName);
