#pragma once

#include "foundation/ztTimersOwner.h"
#include "modelling/dvAnimationPathHost.h"
#include "modelling/dvCreatePointsTool.h"
#include "ui/mainwindow/tools/dvAnimationToolItf.h"

class CsgCamera;
class CsgDrawContext;
class CztKeyFrame;

// The tool that builds the camera animation of a photo scene and plays it back in the 3D view. The
// key frames and the curves belong to the animation kernel; the tool edits them through it and keeps
// one point per key, in time order, for the points tool's hover and drawing.
class CdvAnimationPathTool : public CdvCreatePointsTool, public CztTimersOwner, public CdvAnimationTool_Itf {
public:
    static constexpr int kKind = 22;
    static constexpr int kPlaybackTimer = 1000;
    // Ends the hold on a photo key; single shot.
    static constexpr int kPhotoHoldTimer = 1001;

    explicit CdvAnimationPathTool(CdvAnimationPathHost_Itf& host);
    ~CdvAnimationPathTool() override;

    bool MatchShortcut(const CztToolEvent& event) override;
    void OnMousePress(const CztToolEvent& event) override;
    void OnMouseRelease(const CztToolEvent& event) override;
    void OnMouseDrag(const CztToolEvent& /*event*/) override {}
    void OnKeyPress(const CztToolEvent& event) override;
    void Activate() override;
    void Deactivate() override;
    void Draw(CztView* view) override;
    void OnTimer(int id) override;

    void ClearObservations() { Deactivate(); }
    // The restart of the tool base: nothing to do here.
    bool Restart() { return true; }

    bool AddKeyFromCamera(const CsgCamera* camera);
    bool InsertKeyFromView() override;
    void UpdateKeyFromView() override;
    bool DeleteKeyAtTime(bool useHighlighted) override;
    bool DeleteAllKeys() override;
    void TogglePlayback(bool fromSelectedKey) override;
    void PlaceCameraAtTime(CsgCamera& camera, double t) const;
    void SetHighlightedKey(int index);
    void RebuildKeyPoints();
    virtual double KeyFrameGapMs() const;
    int AnimationKeyCount() const;
    double AnimationDuration() const;

    // The photo overlay of a tool view during playback.
    void DrawPlaybackPhoto(CztView* view);
    // The opacity of the nearest photo key's picture at the playback time, with its shot; sets the
    // at-photo-key flag. 0 and shot -1 when no photo shows.
    double PlaybackPhotoOpacity(int& shotIndex);

    bool IsPlaying() const override { return m_bPlaying; }
    bool IsAtPhotoKey() const { return m_bAtPhotoKey; }
    bool IsHoldingPhoto() const { return m_bHolding; }
    double PlaybackPosition() const { return m_dPosition; }
    int PlaybackPeriodMs() const { return m_nPeriodMs; }
    int PhotoHoldMs() const { return m_nPhotoHoldMs; }
    int SelectedPoint() const { return m_nSelectedPoint; }
    // The photo strip's current key, by time order; -1 for none.
    void SetSelectedPoint(int index) { m_nSelectedPoint = index; }

protected:
    virtual void ApplyPlaybackCamera();
    virtual void OnPlaybackStarted() {}
    virtual void OnPlaybackStopped() {}

private:
    // A key frame at time t with the values of the camera, or of the current view when null; null
    // without either.
    CztKeyFrame* MakeKeyFrame(const CsgCamera* camera, double t) const;
    void StopPlayback();
    CztKeyFrame* SelectedKey() const;

    CdvAnimationPathHost_Itf& m_pathHost;
    bool m_bPlaying = false;
    bool m_bAtPhotoKey = false;
    bool m_bHolding = false;
    int m_nPhotoHoldMs = 1200;
    int m_nPeriodMs = 0;
    double m_dPosition = 0.0;
};

// The focal value of a camera: the world size of 32 pixels at the near plane.
double ZtCameraFocalValue(const CsgCamera& camera);
// Sets a camera's frustum from a focal value, keeping its near and far planes and its aspect.
void ZtSetCameraFocalValue(CsgCamera& camera, double focal);
// The photo of a camera node on its image plane, at the depth the node keeps for its photo, seen
// through the context's camera and blended over the frame at that opacity, in front of everything.
void ZtDrawCameraPhoto(CsgDrawContext& context, CsgCamera& camera, double opacity);
