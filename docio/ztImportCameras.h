#pragma once

#include "foundation/ztString.h"

class CztCameraDevice;
class CztmlCameraInfo;
struct CztLoadVersionRules;

// The camera model type code of a document's lens type: projection OR (distortion << 4); the
// "234" distortion replaces the "3" one under the label rule.
int ZtDeviceModelTypeFromDocument(int lensType, bool distortion234);

// Whether the running program's label asks for the "234" distortion model on older documents.
bool ZtUsesDistortion234(const CztString& applicationLabel, const CztLoadVersionRules& rules);

// A new camera device made from a "CINF" element; null when the project kind does not admit its
// lens type (panoramic devices belong to kind 4 projects only). Why it failed goes to reason.
CztCameraDevice* ZtImportCameraDevice(const CztmlCameraInfo& element, int documentKind, bool distortion234,
                                      const CztLoadVersionRules& rules, std::string& reason);
