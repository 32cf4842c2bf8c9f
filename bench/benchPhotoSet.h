#pragma once

// Many names for the benchmark photo (links, so that the disk holds it once), each with a planar shot,
// and a folder of the temporary set for the peer's output.
#include "bench/benchPhoto.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztShot.h"
#include "foundation/ztString.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

struct KilvoBenchPhotoSet {
    KilvoBenchPhotoSet(int count, const QString& peerFolder) {
        const QString photo = QString::fromStdString(KilvoBenchPhotoPath());
        for (int i = 0; i < count; ++i) {
            const QString path =
                folder.filePath(QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            QFile::link(photo, path);
            paths.push_back(path);
            auto shot = std::make_unique<CztShot>();
            shot->SetImageFile(CztString(path.toStdU16String()), CztShot::kKindPlanar);
            shot->m_nId = ZtMakeElementId(kKindShot, i + 1);
            shots.push_back(std::move(shot));
        }
        QDir().mkpath(folder.filePath(peerFolder));
    }
    QTemporaryDir folder;
    QStringList paths;
    std::vector<std::unique_ptr<CztShot>> shots;
};
