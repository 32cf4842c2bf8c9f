#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class CztCommandWidget;
class CztShortcutManager;
class QPoint;
class QWidget;

// One entry of the tool context menu. Own items carry their label (untranslated, context "DVUI"),
// command and parameter; shortcut items name an entry of the shortcut table, whose action the menu
// shows, and carry its default label for reading the menu as data.
struct CdvMenuItem {
    enum Kind { kCommand, kShortcut, kSeparator, kSubMenu, kEndSubMenu };
    Kind kind = kSeparator;
    QString label;
    int shortcut = -1;
    int commandId = -1;
    int param = -1;
    bool checkable = false;
    QString keyText;
};

// What decides the menu: where it opens, the tools, and for the strip the photo under the mouse.
struct CdvContextMenuState {
    static constexpr int kView = 0;
    static constexpr int kStrip = 3;
    static constexpr int kCreationTools = 5;

    int context = kView;
    // The current tool shows its magnifier: no menu at all.
    bool magnifierShown = false;
    // The scene's stitch selection is not empty (a selection of element kind 2).
    bool stitchSelection = false;
    bool temporaryNavigationTool = false;
    // The registered class name of the selected (main) tool; empty without one.
    std::string selectedTool;

    bool hasThumbnailTool = false;
    // False when the strip's hot element belongs to its animation part.
    bool wantsPhotoMenu = true;
    std::int32_t photo = -1;
    bool photoStitched = false;
    bool photoSelected = false;
    int selectedPhotos = 0;
};

// The items of the menu, in order; empty when no menu opens.
std::vector<CdvMenuItem> CdvContextMenuItems(const CdvContextMenuState& state);

// Builds the menu of the items over the command widget (shortcut items from the manager), runs it
// modally at the global position and returns after the user's choice, which has run its command.
void CdvRunContextMenu(const std::vector<CdvMenuItem>& items, const QPoint& globalPos,
                       CztShortcutManager* shortcuts, CztCommandWidget* commands, QWidget* parent);

class CztShot;

// A photo that has a place in the scene: its camera has a computed pose or a manual stitch placed
// it, and its image is available.
bool ZtIsStitchedShot(CztShot& shot);
