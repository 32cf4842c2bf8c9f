/*
 * Turns a document's camera element into a new camera device. The distortion234 flag, of the kind
 * ZtUsesDistortion234 works out from label and version, travels through ZtImportCameraDevice into
 * ZtDeviceModelTypeFromDocument, which packs it with the projection into one code. Nothing is kept
 * between calls: the result is a raw pointer to a new device, or null with a reason when the lens
 * does not fit the project kind.
 */
#include "docio/ztImportCameras.h"

#include "database/core/ztDocumentCodes.h"
#include "database/elements/ztCameraDevice.h"
#include "docio/ztLoadProject.h"
#include "foundation/ztPath.h"
#include "ztml/elements/ztmlCameraInfo.h"
#include "ztml/elements/ztmlPanorama.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr int kPinhole = 1;
constexpr int kEquidistantFishEye = 8;
constexpr int kTableFishEye = 9;
constexpr int kNoDistortion = 1;
constexpr int kDistortion3 = 3;
constexpr int kDistortion234 = 7;
constexpr int kPanoramaProjectKind = 4;

// A plain cast of a size above 2147483647 would come out negative, so larger values stop there:
// 4000000000 becomes 2147483647.
std::int32_t ClampToInt(std::uint32_t value) {
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(value, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// The projection sits in the low four bits and the distortion above them: lens type 1 gives 1 | (3
// << 4) = 49, or 113 with the 234 model. Types 2, 4 and 5 give 56 or 120. Type 3 and unknown types
// give 25 whatever the flag says.
int ZtDeviceModelTypeFromDocument(int lensType, bool distortion234) {
    const int distortion = distortion234 ? kDistortion234 : kDistortion3;
    switch (lensType) {
    case 1:
        return kPinhole | (distortion << 4);
    case 2:
    case 4:
    case 5:
        return kEquidistantFishEye | (distortion << 4);
    default:
        return kTableFishEye | (kNoDistortion << 4);
    }
}

bool ZtUsesDistortion234(const CztString& applicationLabel, const CztLoadVersionRules& rules) {
    const bool ownLabel =
        applicationLabel.Find(CztString(u"Dravik")) >= 0 || applicationLabel.Find(CztString(u"Loomary")) >= 0;
    return ownLabel && ZtVersionLess(rules.m_sVersion, CztString(u"1.4.0"));
}

CztCameraDevice* ZtImportCameraDevice(const CztmlCameraInfo& element, int documentKind, bool distortion234,
                                      const CztLoadVersionRules& rules, std::string& reason) {
    const int type = element.GetLensType();
    // The refusal comes before the device is allocated, so nothing has to be freed on that path.
    if (type >= 2 && type <= 5 && documentKind != kPanoramaProjectKind) {
        reason = "a panoramic camera device outside a panorama project";
        return nullptr;
    }
    auto* device = new CztCameraDevice;
    if (const CztmlCameraResponse* response = element.GetCameraResponse()) {
        if (const CztmlFunc* function = response->GetFunction()) {
            // The first number of every row.
            std::vector<double> values;
            // Empty rows are left out, so the response can hold fewer values than the function has
            // items.
            values.reserve(static_cast<std::size_t>(function->GetItemCount()));
            for (int i = 0; i < function->GetItemCount(); ++i) {
                const std::vector<double> row = function->GetItem(i);
                if (!row.empty()) {
                    values.push_back(row[0]);
                }
            }
            device->SetResponse(values);
        }
    }
    device->m_sName = element.GetName().empty() ? CztString(u"Camera Device") : CztString(element.GetName());
    device->SetFilmBack(ZtDeviceStatusFromDocument(element.GetFilmBackStatus()), element.GetFilmBackWidth(),
                        element.GetFilmBackHeight());
    device->SetFieldOfView(ZtDeviceStatusFromDocument(element.GetFovStatus()), element.GetFovX());
    device->SetDistortion(ZtDeviceStatusFromDocument(element.GetDistortionStatus()),
                          element.GetRadialDistortion(), element.GetRadialDistortion2(),
                          element.GetRadialDistortion3());
    device->SetLensTypeCode(ZtDeviceModelTypeFromDocument(type, distortion234));
    // Under the old coordinates y is measured from the opposite edge: a stored 0.3 becomes 0.7,
    // while x is taken as it is.
    const double ppy = element.GetPrincipalPointY();
    device->SetPrincipalPoint(ZtDeviceStatusFromDocument(element.GetPrincipalPointStatus()),
                              element.GetPrincipalPointX(), rules.m_bOldCoordinates ? 1.0 - ppy : ppy);
    device->SetImageSize(ClampToInt(element.GetWidth()), ClampToInt(element.GetHeight()));
    device->SetHdValue(element.GetHd());
    device->SetRadius(ZtDeviceStatusFromDocument(element.GetRadiusStatus()), element.GetRadius());
    device->SetLensKind(ZtDeviceLensKindFromDocument(type));
    return device;
}
