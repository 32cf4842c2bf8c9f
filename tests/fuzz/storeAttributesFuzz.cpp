// Fuzzes what the program makes of the cloud store's attribute values: the job status ("KPStatus"),
// the stage numbers, and the names of documents and cross-references that become store keys, links
// and local paths. Each line of the input is one value.
#include "commands/dvMeshJob.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList values = text.split(QLatin1Char('\n'));
    for (const QString& value : values) {
        const CdvJobStatus status = ZtJobStatusOf(value);
        if ((status == CdvJobStatus::kDone) != (value.toLower() == QStringLiteral("done"))) {
            std::abort();
        }
        const int stage = ZtJobNumber(value.toUtf8());
        const int percent = ZtJobPercent(stage, ZtJobNumber(value.right(3).toUtf8()));
        if (percent < 0 || percent > 100) {
            std::abort();
        }
        const QString key = ZtXrefStoreKey(value);
        if (!key.endsWith(value) || !key.contains(QLatin1Char('/'))) {
            std::abort();
        }
        const QString copy = ZtWorkingCopyPath(value);
        if (copy.size() != value.size() + 1 || !copy.contains(QLatin1Char('~'))) {
            std::abort();
        }
    }
    // The record's result key and a document name make the share link: one line, in angle brackets,
    // with nothing of the name left unescaped that a mail reader would break the link at.
    const QString out = values.value(0);
    const QString document = values.value(1);
    const QString link = ZtProjectStoreText(out, document, true, QStringLiteral("b"), QStringLiteral("d"),
                                            QStringLiteral("-s"));
    if (out.isEmpty() != link.isEmpty()) {
        std::abort();
    }
    if (!link.isEmpty()) {
        const qsizetype slash =
            std::max(out.lastIndexOf(QLatin1Char('/')), out.lastIndexOf(QLatin1Char('\\')));
        const QString name = link.mid(QStringLiteral("<http://b/d-s/").size() + slash + 1).chopped(1);
        if (!link.startsWith(QStringLiteral("<http://b/d-s/")) || !link.endsWith(QLatin1Char('>')) ||
            name.contains(QLatin1Char(' ')) || name.contains(QLatin1Char('>')) ||
            name.contains(QLatin1Char('\n'))) {
            std::abort();
        }
    }
    return 0;
}
