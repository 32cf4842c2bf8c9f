/*
 * Fills a frame's time record from separate fields or from seconds since 1970, and answers for
 * loaders without time stamps with a record that knows no time.
 */
#include "imagefile/movies/ztMovieLoader.h"

#include <ctime>

void CztFrameTime::Set(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
    m_nYear = year;
    m_nMonth = month;
    m_nDay = day;
    m_nHour = hour;
    m_nMinute = minute;
    m_nSecond = second;
    m_nMilliseconds = milliseconds;
}

void CztFrameTime::SetFromTime(std::int64_t seconds, int milliseconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&time, &local)) {
        m_nSecond = local.tm_sec;
        m_nMinute = local.tm_min;
        m_nHour = local.tm_hour;
        m_nDay = local.tm_mday;
        m_nMonth = local.tm_mon;
        m_nYear = local.tm_year;
        m_nWeekDay = local.tm_wday;
        m_nYearDay = local.tm_yday;
        m_nDaylightSaving = local.tm_isdst;
    } else {
        Reset();
    }
    // Stored after Reset as well, so seconds that cannot be converted leave -1 in the time fields
    // beside the milliseconds passed in.
    m_nMilliseconds = milliseconds;
}

CztFrameTime CztMovieLoader::GetFrameTime(int) {
    CztFrameTime time;
    time.Reset();
    return time;
}
