/*
 * Makes the storage keys of files to upload, picks or writes the JPEG to send for a shot, and
 * derives the identifiers of the machine and the job. The job identifier hashes the time, a random
 * number and the machine key, which is itself a hash of a network adapter's hardware address. Both
 * identifiers are kept in function statics without a lock, so they belong to one thread.
 */
#include "cloud/wqJobHelpers.h"

#include "cloud/store/wqStoreNames.h"
#include "database/elements/ztShot.h"
#include "database/sequences/ztImageSequence.h"
#include "foundation/ztPath.h"
#include "imagefile/exif/ztExifTagList.h"
#include "imagefile/savers/ztJPGSaver.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>

namespace {

QString ToQString(const CztString& text) { return QString::fromStdU16String(text.Text()); }
CztString ToCztString(const QString& text) { return CztString(text.toStdU16String()); }

} // namespace

QString CwqContentKeyText(const QByteArray& bytes) {
    return ToQString(CwqContentKey(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Changes the shot as well as returning the key: the part after "IMAGES/" is stored as its image
// hash. With an image sequence the key is that of the current frame's file, so it depends on the
// frame selected at the time of the call.
QString CwqImageObjectKey(CztShot* shot, int number) {
    CztImageSequence* source = shot->GetImageSource();
    const CztString file =
        source != nullptr ? source->GetFrameFileName(shot->GetCurrentFrame()) : shot->GetImagePath();
    const QString key = CwqStoredFileKey(file, number);
    shot->SetImageHash(ToCztString(key));
    return QStringLiteral("IMAGES/") + key;
}

QString CwqFileObjectKey(const QString& path, int number, const QString& folder) {
    const QString key = CwqStoredFileKey(ToCztString(path), number);
    return folder.isEmpty() ? key : folder + QLatin1Char('/') + key;
}

QString CwqPrepareUploadFile(const CztString& shotImagePath, const CztImage* imageToUpload,
                             const CztImage* shotImage) {
    QString path = ToQString(shotImagePath);
    const QString ending = path.right(4);
    // The first test compares pointers: a reduced copy has to be written out even if the shot's
    // file is a JPEG. The ending is case-sensitive, so ".JPG" takes the long way. UTF-8 and
    // Latin-1 agree for ASCII alone: "é" is two bytes in one and one byte in the other.
    if (imageToUpload == shotImage && (ending == QLatin1String(".jpg") || ending == QLatin1String("jpeg")) &&
        path.toUtf8() == path.toLatin1()) {
        return path;
    }
    const CztString source = ZtCopyToTemp(shotImagePath);
    const CztString target = ZtNarrowSafeTempPath(true);
    CztJPGSaver saver;
    saver.m_nQuality = 85;
    if (target.IsEmpty() || imageToUpload == nullptr || !saver.Save(imageToUpload, target)) {
        throw 1;
    }
    // A photo without EXIF data is uploaded without it.
    copyExifBlock(source, target);
    return ToQString(target);
}

QString CwqMachineAddressText(const std::vector<CztNetworkAdapter>& adapters,
                              const QStringList& hostAddresses) {
    QString result;
    // There is no break, so a later match replaces an earlier one. Bytes 0, 26, 43, 60, 77, 94
    // give "00:1A:2B:3C:4D:5E".
    for (const CztNetworkAdapter& adapter : adapters) {
        for (const QString& address : hostAddresses) {
            if (address.toStdString() == adapter.firstIpAddress) {
                const auto& b = adapter.hardwareAddress;
                result =
                    QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
            }
        }
    }
    return result;
}

QString CwqMachineAddressText() {
    QStringList hostAddresses;
    // The lookup of the host name blocks the calling thread until it is answered.
    for (const QHostAddress& address : QHostInfo::fromName(QHostInfo::localHostName()).addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            hostAddresses << address.toString();
        }
    }
    return CwqMachineAddressText(ZtReadNetworkAdapters(), hostAddresses);
}

QString CwqMachineKey(bool renew) {
    // GUI thread only, as the job identifier that uses it.
    static QString cache;
    if (cache.isEmpty() || renew) {
        cache = CwqContentKeyText(CwqMachineAddressText().toLatin1());
    }
    return cache;
}

QString CwqJobUid(bool renew) {
    static QString cache;
    const quint32 r = QRandomGenerator::global()->generate();
    // Without renew, later calls return the same identifier, so a new job needs renew, which also
    // reads the adapters again. The time has a resolution of one second; the random number tells
    // apart identifiers made within the same second.
    if (cache.isEmpty() || renew) {
        const QString machine = CwqMachineKey(renew);
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        cache = CwqContentKeyText((now + QString::number(r) + machine).toLatin1());
    }
    return cache;
}
