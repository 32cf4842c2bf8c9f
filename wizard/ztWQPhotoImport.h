#pragma once

#include <QString>

class CztWQSceneAccess;
class QProgressDialog;

// The film back of a photo: its short side is 24 mm, the long side keeps the photo's aspect.
struct CztWQFilmBack {
    double width = 24.0;
    double height = 24.0;
};
CztWQFilmBack ZtWQFilmBack(int imageWidth, int imageHeight);

// The field of view (degrees, horizontal) of a new device for a photo without EXIF data.
inline constexpr double kZtWQUnknownDeviceFov = 49.1343;

// Imports one photo as a shot of the document and puts it on the camera device its EXIF data and
// size choose, making the device when none fits. Answers -1 without a current view, -2 when the
// image size cannot be read, else the shot creation's result (the shot id, or -1). With a progress
// dialog the counter is shown and incremented.
int ZtWQImportPhoto(CztWQSceneAccess& scene, const QString& path, int& progressCounter,
                    QProgressDialog* progressDialog);
