#pragma once

class CztImage;

// Brings a photo down to a pixel budget before it is uploaded. The cloud client's proxy thread
// keeps one and hands it every image it sends, so an extractor is used by one thread at a time;
// two extractors run on two threads side by side.
class CztExtractor {
public:
    CztExtractor() = default;
    ~CztExtractor() = default;

    // The reduction ratio (pixels over the budget), or 1 when the image stays as it is; the out
    // values receive the size to send. Below 1.25 times the budget nothing is reduced.
    double ComputeReducedSize(int width, int height, int& outWidth, int& outHeight) const;

    // The image to send. With owned set, it is a new reduced copy the caller deletes; otherwise it
    // is the argument itself. Null only when the reduced copy could not be made.
    CztImage* ReduceImage(CztImage* image, bool& owned) const;

private:
    int m_nPixelBudget = 800000;
};
