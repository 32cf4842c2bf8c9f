/*
 * Holds two elements of a camera animation: the time range and the path with its camera frames.
 * Each keeps its values in plain members and overrides the attribute writer and reader that carry
 * them to and from the document.
 */
#pragma once

#include "ztml/elements/ztmlElement.h"

#include <cstdint>
#include <string>
#include <vector>

class CztmlCameraFrame;

// "TRNG": a time range: a start, a length and a rate.
class CztmlTimeRange : public CztmlElement {
public:
    CztmlTimeRange() : CztmlElement(u"TRNG") {}

    std::int32_t GetStart() const { return m_nStart; }
    void SetStart(std::int32_t start) { m_nStart = start; }
    std::int32_t GetDuration() const { return m_nDuration; }
    void SetDuration(std::int32_t duration) { m_nDuration = duration; }
    double GetRate() const { return m_dRate; }
    void SetRate(double rate) { m_dRate = rate; }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    std::int32_t m_nStart = 0;
    // Has to stay equal to the value WriteAttributes leaves out: a missing "d" leaves this 1 in
    // place.
    std::int32_t m_nDuration = 1;
    double m_dRate = 24.0;
};

// "ANIM": a camera animation path: its key frames in order.
class CztmlAnimationPath : public CztmlElement {
public:
    CztmlAnimationPath() : CztmlElement(u"ANIM") {}

    std::uint32_t GetIndex() const { return m_nIndex; }
    void SetIndex(std::uint32_t index) { m_nIndex = index; }
    const std::u16string& GetName() const { return m_sName; }
    void SetName(const std::u16string& name) { m_sName = name; }

    // Appends to the list, so frames keep the order in which they were added.
    CztmlCameraFrame* AddCameraFrame();
    int GetCameraFrameCount() const { return CountOf(m_cameraFrames); }
    CztmlCameraFrame* GetCameraFrame(int i) const { return At(m_cameraFrames, i); }

    void WriteAttributes(CxmlFormatter& formatter) const override;
    bool ReadAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    // An index of 0 is not written, so it must remain the initial value.
    std::uint32_t m_nIndex = 0;
    std::u16string m_sName;
    std::vector<CztmlCameraFrame*> m_cameraFrames;
};
