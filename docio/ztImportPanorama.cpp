/*
 * Copies the camera frames of an animation path into the database as key frames, in the order of
 * the path. A frame without a rotation gets the identity orientation, and one without a
 * translation keeps the position as constructed. The import stops at the first problem, and key
 * frames added before it stay in the database.
 */
#include "docio/ztImportPanorama.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztKeyFrame.h"
#include "docio/ztDocumentNumbers.h"
#include "numerics/ztQuaternion.h"
#include "ztml/elements/ztmlAnimation.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"

#include <memory>

bool ZtImportKeyFrames(CztDatabase& database, const CztmlAnimationPath* path, std::string& reason) {
    if (path == nullptr) {
        reason = "an animation path entry is missing";
        return false;
    }
    for (int i = 0; i < path->GetCameraFrameCount(); ++i) {
        const CztmlCameraFrame* frame = path->GetCameraFrame(i);
        if (frame == nullptr) {
            reason = "a key frame entry is missing";
            return false;
        }
        CztVect3<double> position;
        if (const CztmlTranslation* t = frame->GetTranslation()) {
            position = {t->GetX(), t->GetY(), t->GetZ()};
        }
        CztMatrix33 identity;
        identity.SetIdentity();
        const CztmlRotation* r = frame->GetRotation();
        const CztQuaternion orientation = r != nullptr
                                              ? ZtKeyOrientationFromDegrees(r->GetX(), r->GetY(), r->GetZ())
                                              : ZtMatrixToQuaternion(identity);
        // The unique_ptr keeps the key frame until the database has taken it, so a refusal below
        // frees it instead of leaking it.
        auto key = std::make_unique<CztKeyFrame>(static_cast<double>(frame->GetTime()), position,
                                                 frame->GetFovX(), orientation);
        if (database.AddKeyFrame(key.get(), true) < 0) {
            reason = "no id left for a key frame";
            return false;
        }
        (void)key.release(); // the database owns it now
    }
    return true;
}
