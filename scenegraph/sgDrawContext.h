#pragma once

#include "numerics/geometry/ztVect.h"
#include "scenegraph/sgColor3.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CoglPort;
class CsgCamera;

// The drawing state of one view as the scene-graph nodes read it, with the selection buffer and hit
// parsing of OpenGL picking and small drawing helpers. The renderer completes it with the rest of
// the view's state; the projection through the view camera arrives with the camera node, so until
// then the view that owns the context supplies ProjectToPixel.
class CsgDrawContext {
public:
    static constexpr int kSelectBufferSize = 102400;
    // The selection mode in which nodes draw and pick their pivots.
    static constexpr int kPivotSelectionMode = 64;

    CsgDrawContext() = default;
    CsgDrawContext(const CsgDrawContext&) = delete;
    CsgDrawContext& operator=(const CsgDrawContext&) = delete;
    // The unit box display list stays with the GL context, which frees it when it goes.
    virtual ~CsgDrawContext() = default;

    CsgCamera* GetCamera() const { return m_pCamera; }
    void SetCamera(CsgCamera* camera) { m_pCamera = camera; }
    // The shot camera the view looks through; the view camera itself when there is none.
    CsgCamera* GetReferenceCamera() const { return m_pReferenceCamera ? m_pReferenceCamera : m_pCamera; }
    void SetReferenceCamera(CsgCamera* camera) { m_pReferenceCamera = camera; }
    CoglPort* GetPort() const { return m_pPort; }
    void SetPort(CoglPort* port) { m_pPort = port; }

    int GetSelectionMode() const { return m_nSelectionMode; }
    void SetSelectionMode(int mode) { m_nSelectionMode = mode; }
    // The side in pixels of the pick square.
    int GetPickTolerance() const { return m_nPickTolerance; }
    void SetPickTolerance(int pixels) { m_nPickTolerance = pixels; }
    int GetShadingMode() const { return m_nShadingMode; }

    float GetLineWidth() const { return m_fLineWidth; }
    float GetThickLineWidth() const { return m_fThickLineWidth; }
    float GetPointSize() const { return m_fPointSize; }
    float GetLargePointSize() const { return m_fLargePointSize; }
    // The colour scale of photos and textures, 1.0 at start.
    float GetExposure() const { return m_fExposure; }
    void SetExposure(float exposure) { m_fExposure = exposure; }
    // The preference "TextureProxySize" / 100, shared by every draw context; 1.0 until set.
    static double GetTextureScale();
    // Clamped to 0.01 .. 1.
    static void SetTextureScale(double ratio);

    // Window pixel coordinates of a world point.
    virtual CztVect2<double> ProjectToPixel(const CztVect3<double>& point) const = 0;
    // ProjectToPixel of (x, y, z) rounded down to integers.
    CztVect2<std::int32_t> WorldToPixel(const CztVect4<double>& point) const;

    // The hit buffer of OpenGL selection picking, allocated on first use.
    static int GetSelectBufferSize() { return kSelectBufferSize; }
    std::uint32_t* GetSelectBuffer();
    // Walk hitCount records of the buffer. The nearest and farthest searches keep the record with the
    // smallest (largest) minimum depth among those with names; a record without names clears the
    // names when it is read. A record that would run past the buffer ends the walk.
    bool FindNearestHit(int hitCount, std::uint32_t names[2]);
    bool FindFarthestHit(int hitCount, std::uint32_t names[2]);
    // Appends (first name, last name) of each record; (0, 0) for a record without names. False for
    // a negative count.
    bool GetHitNames(int hitCount, std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);

    // The box with corners at -1 and +1 from a display list built at the first call, in the style of
    // that call: a filled polygon or a line loop, plus the three edges the loop misses.
    void DrawUnitBox(bool filled);
    // The segment cut into parts equal pieces: the odd ones in colour A, then the even ones in colour
    // B, as GL_LINES with the given alpha.
    static void DrawDashedSegment(const CztVect3<double>& p1, const CztVect3<double>& p2, int parts,
                                  const CsgColor3& colourA, const CsgColor3& colourB, std::uint8_t alpha);

private:
    bool FindHit(int hitCount, std::uint32_t names[2], bool nearest);

    CsgCamera* m_pCamera = nullptr;
    CsgCamera* m_pReferenceCamera = nullptr;
    CoglPort* m_pPort = nullptr;
    int m_nSelectionMode = 32;
    int m_nPickTolerance = 0;
    int m_nShadingMode = 2;
    float m_fLineWidth = 1.2f;
    float m_fThickLineWidth = 2.4f;
    float m_fPointSize = 4.0f;
    float m_fLargePointSize = 8.0f;
    float m_fExposure = 1.0f;
    std::unique_ptr<std::uint32_t[]> m_pSelectBuffer;
    std::uint32_t m_nUnitBoxList = 0;
};
