/*
 * Reads the photos small and grey, describes them in parallel, indexes the descriptors and writes
 * the pairs planned from the index's neighbours and the capture order. A photo's position in the
 * list ties these steps together: descriptors, devices and planned pairs all refer to it. Failures
 * return false with a reason in error, and pairs is set only on success.
 */
#include "app/batch/ztBatchMatching.h"

#include "matching/ztImageRetrieval.h"
#include "platform/ztParallelFor.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace {

// The side the photos are read at: enough for the corners of a scene's larger structure.
constexpr int kRetrievalSide = 640;
constexpr int kRetrievalWords = 64;
constexpr int kRetrievedNeighbours = 20;
constexpr int kCaptureOrderWindow = 5;

std::vector<CztRetrievalDescriptor> DescribePhoto(const QString& file) {
    QImageReader reader(file);
    // The photo as COLMAP reads it: its pixels as stored, whatever the camera's orientation tag says.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // Only shrinks: a 4000 x 3000 photo is read at 640 x 480, a smaller one at its own size.
    if (size.isValid() && (size.width() > kRetrievalSide || size.height() > kRetrievalSide)) {
        reader.setScaledSize(size.scaled(kRetrievalSide, kRetrievalSide, Qt::KeepAspectRatio));
    }
    // A failed read gives a null image, which stays null through the conversion, so the check
    // below covers both.
    const QImage image = reader.read().convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull()) {
        return {};
    }
    return ZtRetrievalDescriptors(image.constBits(), image.width(), image.height(),
                                  static_cast<int>(image.bytesPerLine()));
}

} // namespace

bool ZtWriteMatchPairs(const std::vector<CztMatchPhoto>& photos, const QString& path, int& pairs,
                       QString& error) {
    const int count = static_cast<int>(photos.size());
    std::vector<std::vector<CztRetrievalDescriptor>> descriptors(photos.size());
    // Each photo fills only its own slot of the presized vector, so the workers need no lock.
    ZtParallelFor(count, 1, true, [&](int first, int last, int) {
        for (int p = first; p < last; ++p) {
            descriptors[static_cast<std::size_t>(p)] =
                DescribePhoto(photos[static_cast<std::size_t>(p)].file);
        }
    });
    const auto described =
        std::count_if(descriptors.begin(), descriptors.end(), [](const auto& d) { return !d.empty(); });
    // At least half must be described: of 5 photos, 2 fail (4 < 5) and 3 pass.
    if (2 * described < count) {
        error = QStringLiteral("only %1 of %2 photos could be described for the choice of pairs")
                    .arg(described)
                    .arg(count);
        return false;
    }
    CztRetrievalIndex index(kRetrievalWords);
    std::vector<int> devices;
    for (std::size_t p = 0; p < photos.size(); ++p) {
        // Photos without descriptors are added too, in list order, because the plan's numbers are
        // used below as positions in photos.
        index.Add(std::move(descriptors[p]));
        devices.push_back(photos[p].device);
    }
    if (!index.Build()) {
        error = QStringLiteral("the photos show too little texture for the choice of pairs");
        return false;
    }
    const auto plan = ZtPlanMatchPairs(index.Neighbours(kRetrievedNeighbours), devices, kCaptureOrderWindow);
    QByteArray text;
    for (const auto& [a, b] : plan) {
        text += photos[static_cast<std::size_t>(a)].name.toUtf8() + ' ' +
                photos[static_cast<std::size_t>(b)].name.toUtf8() + '\n';
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        error = QStringLiteral("cannot write the pair list ") + path;
        return false;
    }
    pairs = static_cast<int>(plan.size());
    return true;
}
