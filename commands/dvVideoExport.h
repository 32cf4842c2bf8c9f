#pragma once

class QDialog;
class QWidget;

// The animation path tool, the offscreen renderer and the two video dialogs live in layers above
// the command handler: the application installs this, through which the video commands reach them.
// It owns the one renderer both dialogs share, made on first use.
class CdvVideoExport_Itf {
public:
    virtual ~CdvVideoExport_Itf() = default;
    // Stops the animation path tool's playback when it plays.
    virtual void StopPlayback() = 0;
    virtual bool HasPixelBuffers() = 0;
    // Opens the animation row of the current 3D view's strip with the path tool selected.
    virtual void ShowAnimationRow() = 0;
    virtual int AnimationKeyCount() = 0;
    // The message bubble of the current 3D view's strip.
    virtual void ShowStripMessage(const char* text) = 0;
    // The movie export dialog, run modally and destroyed.
    virtual void RunMovieDialog(QWidget* parent) = 0;
    // A new video-sharing dialog; the handler keeps it.
    virtual QDialog* MakeShareDialog(QWidget* parent) = 0;
    // A project was opened: the movie export dialog starts from its defaults when it next opens.
    virtual void MarkProjectOpened() = 0;
};
