#pragma once

#include "database/core/ztDatabase.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztNotify.h"
#include "foundation/ztString.h"

#include <cstdint>
#include <set>

// The document notifications of the main kernel (type 1000000; the changed notifier with sub-id 7
// is the database's own).
constexpr int kDatabaseLoadedSubId = 0;
constexpr int kDatabaseEmptiedSubId = 1;
constexpr int kDatabaseSavedSubId = 2;
constexpr int kDatabaseNameChangedSubId = 3;
constexpr int kDatabaseShotLoadedSubId = 4;
constexpr int kDatabaseBeforeEmptySubId = 5;

class CztDatabaseLoadedNotifier : public CztNotifier {
public:
    CztDatabaseLoadedNotifier() : CztNotifier(kDatabaseNotification, kDatabaseLoadedSubId) {}
};

class CztDatabaseEmptiedNotifier : public CztNotifier {
public:
    CztDatabaseEmptiedNotifier() : CztNotifier(kDatabaseNotification, kDatabaseEmptiedSubId) {}
};

class CztDatabaseSavedNotifier : public CztNotifier {
public:
    CztDatabaseSavedNotifier() : CztNotifier(kDatabaseNotification, kDatabaseSavedSubId) {}
};

class CztDatabaseNameChangedNotifier : public CztNotifier {
public:
    CztDatabaseNameChangedNotifier() : CztNotifier(kDatabaseNotification, kDatabaseNameChangedSubId) {}
};

class CztDatabaseShotLoadedNotifier : public CztNotifier {
public:
    explicit CztDatabaseShotLoadedNotifier(std::int32_t shotId)
        : CztNotifier(kDatabaseNotification, kDatabaseShotLoadedSubId), m_nShotId(shotId) {}
    std::int32_t m_nShotId;
};

class CztDatabaseBeforeEmptyNotifier : public CztNotifier {
public:
    CztDatabaseBeforeEmptyNotifier() : CztNotifier(kDatabaseNotification, kDatabaseBeforeEmptySubId) {}
};

constexpr int kMessagePromptNotification = 1000003;

// How the kernels ask or tell the user something: the application shows a box and writes the
// answer before CztNotify returns.
class CztMessagePromptNotifier : public CztNotifier {
public:
    // Box kinds: 0 error, 1 warning, 2 and 4 information, 3 question (default No); others show
    // nothing and answer Ok.
    enum Kind : std::int32_t { kError = 0, kWarning = 1, kInformation = 2, kQuestion = 3, kNote = 4 };
    // Buttons: 1 Ok Cancel, 2 Yes No, 3 Yes No Cancel, 4 Retry Cancel, 5 Abort Retry Cancel, else Ok.
    enum Buttons : std::int32_t {
        kOk = 0,
        kOkCancel = 1,
        kYesNo = 2,
        kYesNoCancel = 3,
        kRetryCancel = 4,
        kAbortRetryCancel = 5
    };
    enum Answer : std::int32_t {
        kNone = 0,
        kAnswerOk = 1,
        kAnswerCancel = 2,
        kAnswerYes = 3,
        kAnswerNo = 4,
        kAnswerAbort = 5,
        kAnswerRetry = 6,
        kAnswerIgnore = 7
    };

    CztMessagePromptNotifier() : CztNotifier(kMessagePromptNotification, 0) {}

    CztString m_sText;
    std::int32_t m_nKind = kInformation;
    std::int32_t m_nButtons = kOk;
    std::int32_t m_nAnswer = kNone;
};

constexpr int kPromptOverwriteFileNotification = 1000010;

// Asks whether an existing file may be overwritten; the user interface sets the answer.
class CztPromptOverwriteFileNotifier : public CztNotifier {
public:
    explicit CztPromptOverwriteFileNotifier(const CztString& path)
        : CztNotifier(kPromptOverwriteFileNotification, 0), m_sPath(path) {}

    CztString m_sPath;
    bool m_bOverwrite = false;
};

constexpr int kSelectionChangeNotification = 1000004;

// Sent around every selection change of the main kernel, with the last selected kind and its
// selected ids before and after the change.
class CztSelectionChangeNotifier : public CztNotifier {
public:
    enum Change : std::int32_t {
        kSelected = 0,
        kAdded = 1,
        kRemoved = 3,
        kKindCleared = 4,
        kLoaded = 5,
        kEmptied = 6,
    };

    explicit CztSelectionChangeNotifier(std::int32_t change)
        : CztNotifier(kSelectionChangeNotification, 0), m_nChange(change) {}

    std::int32_t m_nChange;
    std::int32_t m_nKindBefore = 0;
    std::int32_t m_nKindAfter = 0;
    std::set<std::int32_t> m_before;
    std::set<std::int32_t> m_after;
};

constexpr int kElementRenamedNotification = 1000012;

class CztElementRenamedNotifier : public CztNotifier {
public:
    explicit CztElementRenamedNotifier(std::int32_t id)
        : CztNotifier(kElementRenamedNotification, 0), m_nId(id) {}
    std::int32_t m_nId;
};

constexpr int kDataRejectedNotification = 1000002;

// A value that a kernel refused, with the reason for the user; the value is not applied.
class CztDataRejectedNotifier : public CztNotifier {
public:
    explicit CztDataRejectedNotifier(const CztDataControl& request)
        : CztNotifier(kDataRejectedNotification, 0), m_nSubIndex(request.GetSourceId()),
          m_nId(request.GetId()), m_nIndex(request.GetParam()) {}

    // Each text is its message formatted with the value's name and bounds.
    void FormatIntAtLeast(const CztString& name, int bound);
    void FormatGreaterThan(const CztString& name, double bound);
    void FormatLessThan(const CztString& name, double bound);
    void FormatIntBetween(const CztString& name, int low, int high);
    void FormatBetween(const CztString& name, double low, double high);
    void FormatReservedKeyword(const CztString& name);

    std::int32_t m_nSubIndex;
    std::int32_t m_nId;
    std::int32_t m_nIndex;
    CztString m_sText;
    bool m_bFlag = false;
};

constexpr int kProgressNotification = 1000005;

// Sent while a computation runs; a subscriber that wants it stopped sets the go-on byte to 0.
class CztProgressNotifier : public CztNotifier {
public:
    CztProgressNotifier() : CztNotifier(kProgressNotification, 0) {}
    std::uint8_t m_nGoOn = 1;
};

// A status-bar message and its detail, each with whether it was set.
class CztStatusNotifier : public CztNotifier {
public:
    CztStatusNotifier() : CztNotifier(kProgressNotification, 1) {}

    void SetMessage(const CztString& text) {
        m_sMessage = text;
        m_bHasMessage = true;
    }
    void SetDetail(const CztString& text) {
        m_sDetail = text;
        m_bHasDetail = true;
    }

    CztString m_sMessage;
    bool m_bHasMessage = false;
    CztString m_sDetail;
    bool m_bHasDetail = false;
};
