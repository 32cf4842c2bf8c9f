#include "docio/ztImportPanorama.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztKeyFrame.h"
#include "numerics/ztQuaternion.h"
#include "numerics/ztRotation.h"
#include "ztml/elements/ztmlAnimation.h"
#include "ztml/elements/ztmlShot.h"
#include "ztml/elements/ztmlTransform.h"

#include <memory>
#include <numbers>

namespace {

constexpr double kRadians = std::numbers::pi / 180.0;

} // namespace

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
        CztMatrix33 rotation;
        rotation.SetIdentity();
        if (const CztmlRotation* r = frame->GetRotation()) {
            ZtEulerToMatrix(rotation.m, r->GetX() * kRadians, r->GetY() * kRadians, r->GetZ() * kRadians);
        }
        auto key = std::make_unique<CztKeyFrame>(static_cast<double>(frame->GetTime()), position,
                                                 frame->GetFovX(), ZtMatrixToQuaternion(rotation));
        if (database.AddKeyFrame(key.get(), true) < 0) {
            reason = "no id left for a key frame";
            return false;
        }
        (void)key.release(); // the database owns it now
    }
    return true;
}
