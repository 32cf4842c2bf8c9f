#pragma once

#include "foundation/ztString.h"

#include <cstdint>

class CztImage;

// The recording time of a movie frame: a broken-down local time in the order of the C library's
// record (month 0..11, years since 1900), then milliseconds.
struct CztFrameTime {
    std::int32_t m_nSecond = -1;
    std::int32_t m_nMinute = -1;
    std::int32_t m_nHour = -1;
    std::int32_t m_nDay = -1;
    std::int32_t m_nMonth = -1;
    std::int32_t m_nYear = -1;
    std::int32_t m_nWeekDay = 0;
    std::int32_t m_nYearDay = 0;
    std::int32_t m_nDaylightSaving = 0;
    std::int32_t m_nMilliseconds = 0xFFFF;

    // Stores the values as they are; day of week, day of year and daylight saving stay.
    void Set(int year, int month, int day, int hour, int minute, int second, int milliseconds);
    // The local time of seconds since 1970, then the milliseconds.
    void SetFromTime(std::int64_t seconds, int milliseconds);
    // Set with -1 for the six time fields and 0xFFFF milliseconds: no time known.
    void Reset() { Set(-1, -1, -1, -1, -1, -1, 0xFFFF); }
};

// A file holding a whole sequence of pictures, read frame by frame. Open replaces whatever a
// previous Open or Probe left; only one file is open at a time.
class CztMovieLoader {
public:
    CztMovieLoader() = default;
    CztMovieLoader(const CztMovieLoader&) = delete;
    CztMovieLoader& operator=(const CztMovieLoader&) = delete;
    virtual ~CztMovieLoader() = default;

    virtual bool Probe(const CztString& path) = 0;
    // 0 opened, 1 failure.
    virtual int Open(const CztString& path) = 0;
    virtual void Close() = 0;
    // A new image the caller owns, or null.
    virtual CztImage* LoadFrame(int frame) = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual int GetFirstFrame() = 0;
    virtual int GetFrameCount() = 0;
    // Frames per second; 0 when the file tells none.
    virtual int GetFrameRate() = 0;
    // This base knows no times: the reset record.
    virtual CztFrameTime GetFrameTime(int frame);
};
