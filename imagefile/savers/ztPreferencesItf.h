#pragma once

#include "foundation/ztString.h"
#include "image/ztPixel.h"

#include <cstdint>

class CztImageSaver;

// What the savers and the document kernels read of the live preference record. The preferences
// kernel implements it.
class CztPreferences_Itf {
public:
    virtual ~CztPreferences_Itf() = default;
    // JPEG: quality, optimise, progressive, smoothing; PNG: compression level, interlace; TGA:
    // compression; TIFF: compression. Other savers are left unchanged.
    virtual void ConfigureSaver(CztImageSaver& saver) = 0;
    // Whether a save empties the undo history.
    virtual bool GetClearUndoBufferOnSave() const = 0;
    // 0 mm, 1 cm, 2 m, 3 km, 4 inches, 5 feet, 6 miles.
    virtual std::int32_t GetDistMeasurementUnits() const = 0;
    // 7 radians, 8 degrees, 9 grads.
    virtual std::int32_t GetAngleMeasurementUnits() const = 0;
    // Decimals shown for measures.
    virtual std::int32_t GetMeasurementNbDecimals() const = 0;
    // 0 X, 1 Y, 2 Z, 3 -X, 4 -Y, 5 -Z.
    virtual std::int32_t GetUpAxis() const = 0;
    // The working folder, where generated texture files are written.
    virtual CztString GetWorkingDir() const = 0;
    // The largest side in pixels of an extracted texture.
    virtual std::int32_t GetMaxExtractTextureSize() const = 0;
    // Seconds between a new key frame of the camera path and the one before it.
    virtual double GetMovieToolKeyFrameGap() const = 0;
    // Whether marker edits of reconstructed locators run the incremental calibration instead of a
    // re-triangulation.
    virtual bool GetProgressiveCalibration() const = 0;
    // Texels left free around each UV chart of a projected texture.
    virtual int GetTextureBorder() const = 0;
    // The point tools' loupe: whether it opens, its window size in pixels and its zoom, which every
    // zoom change in a loupe writes back so that the next loupe opens with it.
    virtual bool GetMagnifierEnable() const = 0;
    virtual int GetMagnifierSize() const = 0;
    virtual int GetMagnifierZoom() const = 0;
    virtual void SetMagnifierZoom(int zoom) = 0;
    // The wheel turns the other way round.
    virtual bool GetInvertZoomWheel() const = 0;
    virtual CztColor GetGuidingLinesColor() const = 0;
    // Marker residuals in pixels: below the low one a marker is good, above the high one bad.
    virtual double GetLowResidual() const = 0;
    virtual double GetHighResidual() const = 0;
};

// The preference record's defaults of these values, for the savers' users until the preferences
// kernel provides the live record.
class CztSaverPreferences : public CztPreferences_Itf {
public:
    void ConfigureSaver(CztImageSaver& saver) override;
    bool GetClearUndoBufferOnSave() const override { return m_bClearUndoBufferOnSave; }
    std::int32_t GetDistMeasurementUnits() const override { return m_nDistMeasurementUnits; }
    std::int32_t GetAngleMeasurementUnits() const override { return m_nAngleMeasurementUnits; }
    std::int32_t GetMeasurementNbDecimals() const override { return m_nMeasurementNbDecimals; }
    std::int32_t GetUpAxis() const override { return m_nUpAxis; }
    // Empty: the temporary folder (its override when one is set).
    CztString GetWorkingDir() const override;
    double GetMovieToolKeyFrameGap() const override { return m_dMovieToolKeyFrameGap; }
    std::int32_t GetMaxExtractTextureSize() const override { return m_nMaxExtractTextureSize; }
    bool GetProgressiveCalibration() const override { return m_bProgressiveCalibration; }
    int GetTextureBorder() const override { return m_nTextureBorder; }
    bool GetMagnifierEnable() const override { return m_bMagnifierEnable; }
    int GetMagnifierSize() const override { return m_nMagnifierSize; }
    int GetMagnifierZoom() const override { return m_nMagnifierZoom; }
    void SetMagnifierZoom(int zoom) override { m_nMagnifierZoom = zoom; }
    bool GetInvertZoomWheel() const override { return m_bInvertZoomWheel; }
    CztColor GetGuidingLinesColor() const override { return m_guidingLinesColor; }
    double GetLowResidual() const override { return m_dLowResidual; }
    double GetHighResidual() const override { return m_dHighResidual; }

    int m_nJPEGQuality = 85;
    bool m_bJPEGOptimize = false;
    bool m_bJPEGProgressive = false;
    int m_nJPEGSmoothing = 0;
    int m_nPNGCompression = 6;
    bool m_bPNGInterlace = false;
    bool m_bTGACompression = false;
    int m_nTIFFCompression = 0;
    bool m_bClearUndoBufferOnSave = true;
    std::int32_t m_nDistMeasurementUnits = 2;
    std::int32_t m_nAngleMeasurementUnits = 8;
    std::int32_t m_nMeasurementNbDecimals = 2;
    std::int32_t m_nUpAxis = 2;
    CztString m_sWorkingDir;
    double m_dMovieToolKeyFrameGap = 2.0;
    std::int32_t m_nMaxExtractTextureSize = 2048;
    bool m_bProgressiveCalibration = true;
    int m_nTextureBorder = 4;
    bool m_bMagnifierEnable = true;
    int m_nMagnifierSize = 256;
    int m_nMagnifierZoom = 2;
    bool m_bInvertZoomWheel = true;
    CztColor m_guidingLinesColor{0, 128, 255}; // blue first: orange
    double m_dLowResidual = 1.0;
    double m_dHighResidual = 3.0;
};
