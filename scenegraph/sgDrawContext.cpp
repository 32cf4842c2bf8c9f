#include "scenegraph/sgDrawContext.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

double g_dTextureScale = 1.0;

} // namespace

double CsgDrawContext::GetTextureScale() { return g_dTextureScale; }

void CsgDrawContext::SetTextureScale(double ratio) { g_dTextureScale = std::clamp(ratio, 0.01, 1.0); }

CztVect2<std::int32_t> CsgDrawContext::WorldToPixel(const CztVect4<double>& point) const {
    const CztVect2<double> pixel = ProjectToPixel({point.x, point.y, point.z});
    return {static_cast<std::int32_t>(std::floor(pixel.x)), static_cast<std::int32_t>(std::floor(pixel.y))};
}

std::uint32_t* CsgDrawContext::GetSelectBuffer() {
    if (!m_pSelectBuffer) {
        m_pSelectBuffer = std::make_unique<std::uint32_t[]>(kSelectBufferSize);
    }
    return m_pSelectBuffer.get();
}

bool CsgDrawContext::FindHit(int hitCount, std::uint32_t names[2], bool nearest) {
    const std::uint32_t* buffer = GetSelectBuffer();
    bool found = false;
    double best = 0.0;
    long long at = 0;
    for (int hit = 0; hit < hitCount; ++hit) {
        if (at + 3 > kSelectBufferSize) {
            break;
        }
        const std::uint32_t count = buffer[at];
        if (at + 3 + count > static_cast<long long>(kSelectBufferSize)) {
            break;
        }
        const double depth = std::ldexp(static_cast<double>(buffer[at + 1]), -31);
        if (count == 0) {
            names[0] = names[1] = 0;
        } else if (!found || (nearest ? depth < best : depth > best)) {
            found = true;
            best = depth;
            names[0] = buffer[at + 3];
            names[1] = buffer[at + 3 + count - 1];
        }
        at += 3 + count;
    }
    return true;
}

bool CsgDrawContext::FindNearestHit(int hitCount, std::uint32_t names[2]) {
    return FindHit(hitCount, names, true);
}

bool CsgDrawContext::FindFarthestHit(int hitCount, std::uint32_t names[2]) {
    return FindHit(hitCount, names, false);
}

bool CsgDrawContext::GetHitNames(int hitCount, std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
    if (hitCount < 0) {
        return false;
    }
    const std::uint32_t* buffer = GetSelectBuffer();
    long long at = 0;
    for (int hit = 0; hit < hitCount && at + 3 <= kSelectBufferSize; ++hit) {
        const std::uint32_t count = buffer[at];
        if (at + 3 + count > static_cast<long long>(kSelectBufferSize)) {
            break;
        }
        pairs.emplace_back(count ? buffer[at + 3] : 0u, count ? buffer[at + 3 + count - 1] : 0u);
        at += 3 + count;
    }
    return true;
}

void CsgDrawContext::DrawUnitBox(bool filled) {
    if (m_nUnitBoxList == 0) {
        static const double kLoop[10][3] = {{-1, 1, -1},  {-1, 1, 1},  {1, 1, 1},  {1, 1, -1},  {-1, 1, -1},
                                            {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}};
        static const double kLines[6][3] = {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1},
                                            {1, -1, 1},  {1, 1, -1}, {1, -1, -1}};
        m_nUnitBoxList = glGenLists(1);
        if (m_nUnitBoxList == 0) {
            return;
        }
        glNewList(m_nUnitBoxList, GL_COMPILE);
        if (filled) {
            glBegin(GL_POLYGON);
            glNormal3d(0.0, 0.0, 1.0);
        } else {
            glBegin(GL_LINE_LOOP);
        }
        for (const auto& v : kLoop) {
            glVertex3dv(v);
        }
        glEnd();
        glBegin(GL_LINES);
        for (const auto& v : kLines) {
            glVertex3dv(v);
        }
        glEnd();
        glEndList();
    }
    glCallList(m_nUnitBoxList);
}

void CsgDrawContext::DrawDashedSegment(const CztVect3<double>& p1, const CztVect3<double>& p2, int parts,
                                       const CsgColor3& colourA, const CsgColor3& colourB,
                                       std::uint8_t alpha) {
    if (parts < 1) {
        return;
    }
    const CztVect3<double> step = (1.0 / parts) * (p2 - p1);
    auto drawPieces = [&](int first, const CsgColor3& colour) {
        glColor4ub(colour.red, colour.green, colour.blue, alpha);
        glBegin(GL_LINES);
        for (int i = first; i < parts; i += 2) {
            const CztVect3<double> a = p1 + static_cast<double>(i) * step;
            // The last piece ends exactly at p2.
            const CztVect3<double> b = i + 1 == parts ? p2 : p1 + static_cast<double>(i + 1) * step;
            glVertex3d(a.x, a.y, a.z);
            glVertex3d(b.x, b.y, b.z);
        }
        glEnd();
    };
    drawPieces(1, colourA);
    drawPieces(0, colourB);
}
