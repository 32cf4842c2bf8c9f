#pragma once

// What the key-frame commands and the tool controller ask of the animation path tool, which lives in
// a layer above them.
class CdvAnimationTool_Itf {
public:
    virtual ~CdvAnimationTool_Itf() = default;
    virtual bool InsertKeyFromView() = 0;
    virtual void UpdateKeyFromView() = 0;
    // The strip's highlighted key (true) or its current key (false).
    virtual bool DeleteKeyAtTime(bool useHighlighted) = 0;
    virtual bool DeleteAllKeys() = 0;
    virtual bool IsPlaying() const = 0;
    // Stops a running playback, or starts one from the beginning or the strip's current key.
    virtual void TogglePlayback(bool fromSelectedKey) = 0;
};
