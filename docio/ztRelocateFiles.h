#pragma once

#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <map>

class CztCheckFileHandler;
class CztDatabase;

constexpr int kGetFromS3Notification = 1000033;

// Asks the cloud client to fetch a missing file of the project into the local path it expects.
class CztGetFromS3Notifier : public CztNotifier {
public:
    enum Answer : int { kAnswerNone = 0, kAnswerFetched = 1, kAnswerAskUser = 2, kAnswerGiveUp = 3 };
    enum FileKind : int {
        kKindNone = 0,
        kKindShotImage = 1,
        kKindCompactMesh = 2,
        kKindLocatorSidecar = 3,
        kKindColourSidecar = 4
    };

    CztGetFromS3Notifier() : CztNotifier(kGetFromS3Notification, 0) {}

    std::map<CztString, CztString> m_files; // storage key -> local path
    int m_nRequest = 0;
    bool m_bAnswered = false;
    int m_nAnswer = kAnswerNone;
    bool m_bReserved = false;
    int m_nFileKind = kKindNone;
    CztString m_sProjectId;
};

// A relative path from a document that stays below the folder it is joined to: no root, no drive
// part, no ".." ("\\" counts as a separator).
bool ZtStaysInside(const CztString& path);

// What the searched file is, for the fetch request.
enum class ZtRelocateKind { kShotImage, kDocument, kOther };

// Looks for a file that a document names at its candidate places: the folder it names, the path
// seen from either base, either base's folder and the "Tutorial" folder beside the application's.
// When none holds it and fetching is allowed, asks the cloud client once to fetch it (into the
// project's folder only), and, when told to, asks the user through the handler. True when found,
// with the path in outPath when given.
bool ZtRelocateMissingFiles(CztDatabase& database, CztCheckFileHandler& handler, const CztString& firstBase,
                            const CztString& secondBase, const CztString& path, CztString* outPath,
                            bool mayFetch, const CztString& storageKey, const CztString& applicationFolder);

// The kind of file a handler looks for: documents by their handler, textures are never fetched,
// every other handler looks for a shot image.
ZtRelocateKind ZtRelocateKindOf(const CztCheckFileHandler& handler);
