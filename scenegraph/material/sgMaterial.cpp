/*
 * Keeps the state that the material classes share: the last GL values set, the refresh stamp and
 * the renderer's entity list. Each Apply method sets GL unconditionally, remembers the value and
 * raises a changed flag; its Update partner compares the context's present wish with that value
 * and calls Apply only on a difference. Begin is the place for Apply, ApplyTo the place for
 * Update.
 */
#include "scenegraph/material/sgMaterial.h"

#include "database/elements/ztEntity.h"
#include "scenegraph/oglPort.h"
#include "scenegraph/sgDrawContext.h"

#include <GL/gl.h>

namespace {

// Counts up before returning, so the first stamp is 1 and 0 is never handed out.
std::uint64_t NextRefreshStamp() {
    static std::uint64_t stamp = 0;
    return ++stamp;
}

float OrContext(float value, float contextValue) { return value == 0.0f ? contextValue : value; }

} // namespace

CsgMaterial::CsgMaterial() : m_nRefreshStamp(NextRefreshStamp()) { m_sName = CztString(u"Material"); }

// A pure virtual destructor still needs a body, because every derived destructor calls it.
CsgMaterial::~CsgMaterial() = default;

void CsgMaterial::SetNeedsRefresh(bool refresh) {
    m_bNeedsRefresh = refresh;
    // Lowering the flag leaves the stamp alone, so a mesh that has not caught up yet can still
    // tell that it is behind.
    if (refresh) {
        m_nRefreshStamp = NextRefreshStamp();
    }
}

void CsgMaterial::SetPortColor(CsgDrawContext& context, const CsgColor3& colour) {
    if (CoglPort* port = context.GetPort()) {
        port->SetColor(colour);
    } else {
        glColor3ub(colour.red, colour.green, colour.blue);
    }
}

void CsgMaterial::ClearEntities() {
    m_entities.Clear();
    m_bEntityListChanged = false;
}

void CsgMaterial::AddEntity(CztEntity* entity) {
    // The id is read here, so the entity must not be null.
    m_entities.Append({entity->m_nId, entity});
    m_bEntityListChanged = true;
}

void CsgMaterial::ApplyShadeModel(CsgDrawContext& context) {
    // Modes other than 1 and 2 are remembered as well; otherwise UpdateShadeModel would see a
    // difference at every entity.
    m_nLastShadeMode = context.GetShadingMode();
    m_bShadeModelChanged = true;
    if (m_nLastShadeMode == 1) {
        glShadeModel(GL_FLAT);
    } else if (m_nLastShadeMode == 2) {
        glShadeModel(GL_SMOOTH);
    }
}

void CsgMaterial::ApplyBlend(CsgDrawContext& context) {
    m_bLastBlend = context.IsTransparent();
    m_bBlendChanged = true;
    if (m_bLastBlend) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
}

void CsgMaterial::ApplyPointSize(CsgDrawContext& context, float size) {
    m_fLastPointSize = OrContext(size, context.GetPointSize());
    m_bPointSizeChanged = true;
    glPointSize(m_fLastPointSize);
}

void CsgMaterial::ApplyLineWidth(CsgDrawContext& context, float width) {
    m_fLastLineWidth = OrContext(width, context.GetLineWidth());
    m_bLineWidthChanged = true;
    glLineWidth(m_fLastLineWidth);
}

void CsgMaterial::ApplyDepthTest(CsgDrawContext& context) {
    // The depth test hangs on the shading mode: mode 0 draws without it, every other mode with it.
    m_nLastDepthKey = context.GetShadingMode();
    m_bDepthTestChanged = true;
    if (m_nLastDepthKey != 0) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
}

namespace {

// Takes the flag; applies again when the wanted value moved.
template <typename Apply>
bool TakeAndUpdate(bool& flag, bool differs, Apply apply) {
    // The flag is lowered before apply() runs, because the Apply methods raise it again. Traced
    // for a line width: Begin applies 1, the first update with 1 returns true, the second returns
    // false, and an update with 2 applies it and returns true.
    const bool taken = flag;
    flag = false;
    if (differs) {
        apply();
        return true;
    }
    return taken;
}

} // namespace

bool CsgMaterial::UpdateShadeModel(CsgDrawContext& context) {
    // The lambda calls the virtual Apply method, so an override in a derived class takes part in
    // updates too.
    return TakeAndUpdate(m_bShadeModelChanged, context.GetShadingMode() != m_nLastShadeMode,
                         [&] { ApplyShadeModel(context); });
}

bool CsgMaterial::UpdateBlend(CsgDrawContext& context) {
    return TakeAndUpdate(m_bBlendChanged, context.IsTransparent() != m_bLastBlend,
                         [&] { ApplyBlend(context); });
}

bool CsgMaterial::UpdatePointSize(CsgDrawContext& context, float size) {
    // The 0 is resolved before comparing; a raw 0 would differ from the remembered width or size
    // and cause a GL call per entity.
    const float wanted = OrContext(size, context.GetPointSize());
    return TakeAndUpdate(m_bPointSizeChanged, wanted != m_fLastPointSize,
                         [&] { ApplyPointSize(context, wanted); });
}

bool CsgMaterial::UpdateLineWidth(CsgDrawContext& context, float width) {
    const float wanted = OrContext(width, context.GetLineWidth());
    return TakeAndUpdate(m_bLineWidthChanged, wanted != m_fLastLineWidth,
                         [&] { ApplyLineWidth(context, wanted); });
}

bool CsgMaterial::UpdateDepthTest(CsgDrawContext& context) {
    return TakeAndUpdate(m_bDepthTestChanged, context.GetShadingMode() != m_nLastDepthKey,
                         [&] { ApplyDepthTest(context); });
}
