/*
 * Stores how far a staged job has come as a few lines of text, and reads it back. The writer
 * builds the whole text in memory, then passes it through CztAtomicFile; if a step fails, that
 * object removes its temporary file. The reader loads a bounded piece of the file and leaves every
 * check of the content to the text parser.
 */
#include "foundation/ztBatchProgress.h"

#include "foundation/ztAtomicFile.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Far more than the three short lines the writer makes.
constexpr qint64 kMaxProgressBytes = 4096;

std::string_view Trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string Number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

bool ZtWriteBatchProgress(const CztString& path, int stage, double progress, std::string_view notes) {
    progress = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    // Finished stages count in full and the current one by its fraction: stage 3 at 0.5 gives (3 -
    // 1 + 0.5) * 100 / 5 = 50. Stage 0 at 0 would give -20 and is held at 0.
    const double overall = stage == kZtBatchFinished
                               ? 100.0
                               : std::clamp((stage - 1 + progress) * 100.0 / kZtBatchStageCount, 0.0, 100.0);
    std::string text =
        Number(std::floor(overall)) + "\n" + Number(progress) + "\n" + std::to_string(stage) + "\n";
    text += notes;
    CztAtomicFile file(path);
    return file.IsOpen() && file.Write(text.data(), text.size()) && file.Commit();
}

bool ZtParseBatchProgress(std::string_view text, int& stage, double& progress) {
    stage = 0;
    progress = 0.0;
    std::string_view lines[3];
    for (std::string_view& line : lines) {
        const std::size_t end = text.find('\n');
        // A last line without a line feed still counts, so "50\n0.5\n3" parses, while "50\n0.5\n"
        // runs out of text at the third line and fails.
        if (end == std::string_view::npos && text.empty()) {
            return false;
        }
        line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    double p = 0.0;
    int s = 0;
    const auto [pEnd, pError] = std::from_chars(lines[1].data(), lines[1].data() + lines[1].size(), p);
    const auto [sEnd, sError] = std::from_chars(lines[2].data(), lines[2].data() + lines[2].size(), s);
    // The end pointers must reach the end of the line, which rejects "0.5x". The negated range
    // test also rejects NaN, which from_chars can read.
    if (pError != std::errc() || pEnd != lines[1].data() + lines[1].size() || !(p >= 0.0 && p <= 1.0) ||
        sError != std::errc() || sEnd != lines[2].data() + lines[2].size()) {
        return false;
    }
    stage = s;
    progress = p;
    return true;
}

bool ZtReadBatchProgress(const CztString& path, int& stage, double& progress) {
    stage = 0;
    progress = 0.0;
    QFile file(QString::fromStdString(path.ToUtf8()));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.read(kMaxProgressBytes);
    return ZtParseBatchProgress(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                stage, progress);
}
