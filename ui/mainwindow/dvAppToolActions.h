#pragma once

class CdvApp;

// The modelling tools' view actions, answered by the main window's current 3D view, its shortcut
// table and its preferences; removed before the window's parts go.
void InstallToolViewActions(CdvApp& app);
void RemoveToolViewActions();
