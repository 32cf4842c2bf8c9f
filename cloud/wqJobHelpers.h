#pragma once

#include "cloud/store/wqStoreNames.h"
#include "foundation/ztString.h"
#include "platform/ztNetworkAdapters.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class CztImage;
class CztShot;

// The storage keys of uploaded files and the identifiers that name a job.

QString CwqContentKeyText(const QByteArray& bytes);

// "IMAGES/" + the chunked content key of the shot's current image file + "-size-number"; the key
// without "IMAGES/" becomes the shot's storage key (its image hash).
QString CwqImageObjectKey(CztShot* shot, int number);
// The same key of any file, without "IMAGES/", behind "folder/" when a folder is given.
QString CwqFileObjectKey(const QString& path, int number, const QString& folder);

// The file to upload for a shot: its own JPEG file when the image is the shot's own one and the
// path is plain ASCII ending in ".jpg" or "jpeg"; otherwise a temporary JPEG (quality 85) of the
// image, with the photo's EXIF block copied in. Throws the int 1 when that JPEG cannot be written.
QString CwqPrepareUploadFile(const CztString& shotImagePath, const CztImage* imageToUpload,
                             const CztImage* shotImage);

// "%02X:..." of the last adapter whose first IPv4 address is one of the host's addresses; empty
// when none matches.
QString CwqMachineAddressText(const std::vector<CztNetworkAdapter>& adapters,
                              const QStringList& hostAddresses);
// The same over the system's adapters and the addresses the host name resolves to.
QString CwqMachineAddressText();
// Cached for the process; made again when empty or when renew is set.
QString CwqMachineKey(bool renew);
QString CwqJobUid(bool renew);
