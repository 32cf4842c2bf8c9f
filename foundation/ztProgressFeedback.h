#pragma once

// A progress display for long work on the GUI thread; the command handler wraps its progress dialog
// in one. Step returns false when the user asked to stop.
class CztProgressFeedback {
public:
    virtual ~CztProgressFeedback() = default;
    virtual void Start(int total) = 0;
    virtual bool Step(int index) = 0;
    virtual void Finish() = 0;
};
