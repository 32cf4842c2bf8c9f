#pragma once

#include <QImage>
#include <QMap>

#include <algorithm>
#include <cmath>

// The relative luminance of a colour as the accessibility guidelines define it.
inline double ZtTestLuminance(QRgb colour) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

// The guidelines' contrast ratio of two colours: 1 for equal ones, 21 for black on white.
inline double ZtTestContrast(QRgb a, QRgb b) {
    const double la = ZtTestLuminance(a);
    const double lb = ZtTestLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text in a picture of some text: the background is its most frequent colour,
// the text the pixel that differs most from it (the glyphs' cores, past their smoothed edges). A
// picture without text gives 1.
inline double ZtTestTextContrast(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    if (counts.isEmpty()) {
        return 1.0;
    }
    QRgb background = counts.firstKey();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(background)) {
            background = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        best = std::max(best, ZtTestContrast(background, it.key()));
    }
    return best;
}
