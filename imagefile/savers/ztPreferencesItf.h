#pragma once

class CztImageSaver;

// What the image savers need of the preferences: setting a saver's options from the live
// preference record by the saver's class. The preferences kernel implements it.
class CztPreferences_Itf {
public:
    virtual ~CztPreferences_Itf() = default;
    // JPEG: quality, optimise, progressive, smoothing; PNG: compression level, interlace; TGA:
    // compression; TIFF: compression. Other savers are left unchanged.
    virtual void ConfigureSaver(CztImageSaver& saver) = 0;
};

// The saver values of the preference record ("JPEGQuality" to "TIFFCompression") with their
// defaults, for the savers' users until the preferences kernel provides the live record.
class CztSaverPreferences : public CztPreferences_Itf {
public:
    void ConfigureSaver(CztImageSaver& saver) override;

    int m_nJPEGQuality = 85;
    bool m_bJPEGOptimize = false;
    bool m_bJPEGProgressive = false;
    int m_nJPEGSmoothing = 0;
    int m_nPNGCompression = 6;
    bool m_bPNGInterlace = false;
    bool m_bTGACompression = false;
    int m_nTIFFCompression = 0;
};
