#pragma once

class QObject;

// What the cloud job client needs of the capture wizard, which implements it one layer up.
class CwqJobWizard {
public:
    virtual ~CwqJobWizard() = default;
    // Whether the member asked to be told by e-mail when the job is done.
    virtual bool EmailNotification() = 0;
    // The object that emits signalUploadFinished(bool).
    virtual QObject* UploadFinishedSender() = 0;
    // Bytes so far and expected of a result download.
    virtual void SetDownloadProgress(int done, int total) = 0;
};
