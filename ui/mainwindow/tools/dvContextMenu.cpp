/*
 * Turns the situation at the mouse into a flat list of menu entries, then builds and runs a Qt
 * menu from that list. CdvContextMenuItems picks the builder for the view, the strip or the
 * creation tools, and the builder looks only at the state it is given, so the choice of entries
 * needs no widget. CdvRunContextMenu walks the same list, resolves shortcut entries through the
 * manager and creates actions for the others. Nesting is not stored as a tree: kSubMenu and
 * kEndSubMenu entries bracket the items between them, so their order in the list is the structure.
 */
#include "ui/mainwindow/tools/dvContextMenu.h"

#include "database/elements/ztShot.h"
#include "ui/mainwindow/dvCommandIds.h"
#include "ui/widgets/ztQAction.h"
#include "ui/widgets/ztShortcutManager.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QPoint>
#include <QWidget>

#include <utility>

namespace {

using Item = CdvMenuItem;

// Collects entries through chained calls; each adding method returns the same object, so helpers
// that take an Items& can append to a list another function began.
class Items {
public:
    // The label here is only data for readers of the list. When the menu runs, the entry, command
    // and parameter together look up the action, and the label is not used.
    Items& Shortcut(int entry, const char* label, int command, int param = -1) {
        Item item;
        item.kind = Item::kShortcut;
        item.shortcut = entry;
        item.label = QString::fromLatin1(label);
        item.commandId = command;
        item.param = param;
        m_items.push_back(std::move(item));
        return *this;
    }
    // Label and key text are stored as plain Latin-1 source text; translation happens when the
    // menu is built. An empty key means the action gets no key sequence, and param stays -1 for
    // commands that need none.
    Items& Command(const char* label, int command, int param = -1, bool checkable = false,
                   const char* key = "") {
        Item item;
        item.kind = Item::kCommand;
        item.label = QString::fromLatin1(label);
        item.commandId = command;
        item.param = param;
        item.checkable = checkable;
        item.keyText = QString::fromLatin1(key);
        m_items.push_back(std::move(item));
        return *this;
    }
    // A default-constructed item already has kind kSeparator.
    Items& Separator() {
        m_items.push_back(Item{});
        return *this;
    }
    // Items added after this go into the submenu until the matching EndSubMenu call. Without that
    // call, all the entries that follow would land in the submenu too.
    Items& SubMenu(const char* title) {
        Item item;
        item.kind = Item::kSubMenu;
        item.label = QString::fromLatin1(title);
        m_items.push_back(std::move(item));
        return *this;
    }
    Items& EndSubMenu() {
        Item item;
        item.kind = Item::kEndSubMenu;
        m_items.push_back(std::move(item));
        return *this;
    }
    // Moves the list out, so call it last: the builder's contents are not to be relied on
    // afterwards.
    std::vector<Item> Take() { return std::move(m_items); }

private:
    std::vector<Item> m_items;
};

// The two export labels come from the caller because the strip and the animation path tool word
// them differently, and each wording is its own translation key. No leading separator is added,
// since the strip menu starts with these items.
void AnimationItems(Items& items, const char* exportVideo, const char* exportShared) {
    items.Shortcut(72, "Create New Keyframe", kCmdCreateNewKeyframe)
        .Shortcut(74, "Update Selected Keyframe", kCmdUpdateSelectedKeyframe)
        .Shortcut(73, "Delete Selected Keyframe", kCmdDeleteSelectedKeyframe)
        .Command("Delete All KeyFrames", kCmdDeleteAllKeyframes)
        .Separator()
        .Command("Display Animation Path", kCmdDisplayAnimationPath, -1, true)
        .Separator()
        .Command(exportVideo, kCmdExportVideo)
        .Command(exportShared, kCmdExportVideoToYouTube);
}

// Appends the entries of the selected tool, matched by its exact class name. An unlisted or empty
// name adds nothing. Each branch begins with a separator because the items follow "Fit to View".
void ToolItems(Items& items, const std::string& tool) {
    if (tool == "CdvMarkerTool") {
        items.Separator()
            .Command("Rename Point...", kCmdRename)
            .Separator()
            .Command("Delete Current Point Match", kCmdDeleteCurrentPointMatch);
    } else if (tool == "CdvCreatePolylineTool") {
        // One command serves the whole submenu and the parameter tells the entries apart: 0 to 2
        // are the axes, 3 to 5 the planes, 6 no constraint, 7 cycling, 8 locking and 9 the snap
        // toggle. Reordering the lines is harmless, renumbering them is not.
        items.Separator()
            .SubMenu("Constraints")
            .Command("Snap to Axis Constraints", kCmdPolylineConstraint, 9, true, "a")
            .Separator()
            .Command("Cycle Constraints", kCmdPolylineConstraint, 7, false, "Tab")
            .Command("Lock Current Constraint", kCmdPolylineConstraint, 8, false, "Shift")
            .Separator()
            .Command("X-Axis", kCmdPolylineConstraint, 0)
            .Command("Y-Axis", kCmdPolylineConstraint, 1)
            .Command("Z-Axis", kCmdPolylineConstraint, 2)
            .Command("XY-Plane", kCmdPolylineConstraint, 3)
            .Command("XZ-Plane", kCmdPolylineConstraint, 4)
            .Command("YZ-Plane", kCmdPolylineConstraint, 5)
            .Command("No Constraints", kCmdPolylineConstraint, 6, false, "Esc")
            .EndSubMenu();
    } else if (tool == "CdvSnapWSTool") {
        items.Separator().Command("Exit Tool", kCmdExitTool);
    } else if (tool == "CdvReferenceDistanceTool") {
        items.Separator()
            .Command("Set Distance Value...", kCmdSetDistanceValue)
            .Command("Reset Reference Distance", kCmdReset)
            .Command("Exit Tool", kCmdExitTool);
    } else if (tool == "CdvRulerTool") {
        items.Separator()
            .Command("Create a new Distance Measure", kCmdCreateDistanceMeasure)
            .Command("Select a Distance Measure", kCmdSelectDistanceMeasure);
    } else if (tool == "CdvSelectTool" || tool == "CdvStrokeTool") {
        // The filter parameter does not follow the shortcut entry: entry 33 goes with 9, but entry
        // 34 with 1. Both must match for the manager's lookup, so change them only as pairs.
        items.Separator()
            .Shortcut(30, "Select Points", kCmdSelectionFilter, 4)
            .Shortcut(31, "Select Cameras", kCmdSelectionFilter, 7)
            .Shortcut(32, "Select Lines", kCmdSelectionFilter, 8)
            .Shortcut(33, "Select Distance Measures", kCmdSelectionFilter, 9)
            .Shortcut(34, "Select Faces", kCmdSelectionFilter, 1)
            .Shortcut(35, "Select All (No Cameras)", kCmdSelectionFilter, 10)
            .Shortcut(36, "Select All", kCmdSelectionFilter, 11);
    } else if (tool == "CdvAnimationPathTool") {
        items.Separator();
        AnimationItems(items, "Export Video...", "Export video to YouTube...");
    }
}

// With a stitch selected, the photo lock, look-at and delete entries drop out and the menu starts
// at "Fit to View". A temporary navigation tool replaces the selected tool's entries with its own
// exit.
std::vector<Item> ViewMenu(const CdvContextMenuState& state) {
    Items items;
    if (!state.stitchSelection) {
        items.Shortcut(42, "Photo Lock", kCmdPhotoLock)
            .Shortcut(44, "Look at Selected", kCmdLookAtSelected)
            .Separator()
            .Shortcut(14, "Delete", kCmdDelete);
    }
    items.Shortcut(43, "Fit to View", kCmdFitToView);
    if (state.temporaryNavigationTool) {
        items.Separator().Command("Exit Navigation Tool", kCmdExitNavigationTool);
    } else {
        ToolItems(items, state.selectedTool);
    }
    return items.Take();
}

void Filters(Items& items) {
    items.Command("Display All Source Photos", kCmdDisplayAllSourcePhotos, -1, true)
        .Command("Stitched Source Photos", kCmdStitchedSourcePhotos, -1, true)
        .Command("Unstitched Source Photos", kCmdUnstitchedSourcePhotos, -1, true);
}

// Narrows down step by step: no thumbnail tool gives no menu, the animation part gives the
// keyframe entries, empty strip space gives the filters, and a photo gives the entries that act on
// it.
std::vector<Item> StripMenu(const CdvContextMenuState& state) {
    Items items;
    if (!state.hasThumbnailTool) {
        return {};
    }
    if (!state.wantsPhotoMenu) {
        AnimationItems(items, "Export video...", "Export video to Youtube...");
        return items.Take();
    }
    // A negative index means that no photo lies under the mouse.
    if (state.photo < 0) {
        Filters(items);
        items.Separator()
            .Command("Add Photos to Capture...", kCmdAddPhotosToCapture)
            .Separator()
            .Shortcut(48, "Hide Thumbnails", kCmdHideThumbnails);
        return items.Take();
    }
    // The plural wording needs the photo under the mouse to be part of the selection. With three
    // photos selected and a click on a fourth, photoSelected is false and the labels stay
    // singular. Only the text changes; the command is the same.
    const bool several = state.photoSelected && state.selectedPhotos >= 2;
    // "Check Manual Points" and "Manually Stitch Photo" send the same command; the label alone
    // reflects whether the photo is already stitched.
    if (state.photoStitched) {
        items.Command("Select and Lock Photo", kCmdSelectAndLockPhoto)
            .Command(several ? "Unstitch Selected Photos" : "Unstitch Photo", kCmdUnstitchPhoto)
            .Command("Check Manual Points", kCmdManuallyStitchPhoto);
    } else {
        items.Command("Manually Stitch Photo", kCmdManuallyStitchPhoto);
    }
    items.Separator()
        .Separator()
        .Command(several ? "Remove Selected Photos from Scene" : "Remove Photo from Scene",
                 kCmdRemovePhotoFromScene)
        .Command("Add Photos to Capture...", kCmdAddPhotosToCapture)
        .Command("Submit Photo Scene for Processing", kCmdSubmitPhotoSceneForProcessing)
        .Separator()
        .SubMenu("Show Only")
        .Command("Stitched Source Photos", kCmdStitchedSourcePhotos, -1, true)
        .Command("Unstitched Source Photos", kCmdUnstitchedSourcePhotos, -1, true)
        .Command("Display All Source Photos", kCmdDisplayAllSourcePhotos, -1, true)
        .EndSubMenu()
        .Shortcut(48, "Hide Thumbnails", kCmdHideThumbnails);
    return items.Take();
}

// The entries that send kCmdCreationTool differ only in the tool constant passed as parameter,
// while the reference point and line have commands of their own.
std::vector<Item> CreationMenu() {
    Items items;
    items.Shortcut(39, "Create Reference Point", kCmdCreateReferencePoint)
        .Shortcut(40, "Create Reference Line", kCmdCreateReferenceLine)
        .Shortcut(41, "Create Distance Measure", kCmdCreationTool, kToolCreateDistanceMeasure)
        .Separator()
        .Shortcut(38, "Define Reference Distance", kCmdCreationTool, kToolDefineReferenceDistance)
        .Shortcut(37, "Define World Coordinate System", kCmdCreationTool, kToolDefineWorldCoordinateSystem);
    return items.Take();
}

} // namespace

// The magnifier check comes first and overrides every context. An unknown context also yields an
// empty list, for which CdvRunContextMenu opens nothing.
std::vector<CdvMenuItem> CdvContextMenuItems(const CdvContextMenuState& state) {
    if (state.magnifierShown) {
        return {};
    }
    switch (state.context) {
    case CdvContextMenuState::kView:
        return ViewMenu(state);
    case CdvContextMenuState::kStrip:
        return StripMenu(state);
    case CdvContextMenuState::kCreationTools:
        return CreationMenu();
    default:
        return {};
    }
}

void CdvRunContextMenu(const std::vector<CdvMenuItem>& items, const QPoint& globalPos,
                       CztShortcutManager* shortcuts, CztCommandWidget* commands, QWidget* parent) {
    if (items.empty()) {
        return;
    }
    CztQMenu menu(parent);
    // The stack of menus being filled: the top menu stays at the bottom and the innermost open
    // submenu is at the back. For "Show Only", the stack grows to two, takes the three filters,
    // and shrinks to one before "Hide Thumbnails".
    std::vector<CztQMenu*> open{&menu};
    for (const CdvMenuItem& item : items) {
        CztQMenu* into = open.back();
        switch (item.kind) {
        case CdvMenuItem::kSeparator:
            into->addSeparator();
            break;
        case CdvMenuItem::kSubMenu: {
            // Owned by the menu it hangs in, so it goes with the top menu.
            auto* sub = new CztQMenu(into);
            // translate() wants the source text as a char string, so the label goes back to the
            // Latin-1 form it was built from.
            sub->setTitle(QCoreApplication::translate("DVUI", item.label.toLatin1().constData()));
            into->AddCommandMenu(sub);
            open.push_back(sub);
            break;
        }
        case CdvMenuItem::kEndSubMenu:
            // The top menu is never popped, so a surplus end entry leaves open.back() valid.
            if (open.size() > 1) {
                open.pop_back();
            }
            break;
        case CdvMenuItem::kShortcut:
            // Without a manager, or when it has no action for this combination, the entry is left
            // out and the rest of the menu still appears.
            if (CztQAction* action =
                    shortcuts ? shortcuts->GetAction(item.shortcut, item.commandId, item.param) : nullptr) {
                into->AddCommandAction(action);
            }
            break;
        case CdvMenuItem::kCommand: {
            // The action is created with the menu it appears in and with the command widget,
            // command and parameter it stands for.
            auto* action =
                new CztQAction(QCoreApplication::translate("DVUI", item.label.toLatin1().constData()), into,
                               commands, item.commandId, item.param);
            action->setCheckable(item.checkable);
            if (!item.keyText.isEmpty()) {
                action->setShortcut(QKeySequence(item.keyText));
            }
            into->AddCommandAction(action);
            break;
        }
        }
    }
    // Blocks until the menu closes; the menu and its submenus are destroyed on return.
    menu.exec(globalPos);
}

// Calibration counts only when the flag can be read and is set; otherwise bit 2 of the manual
// stitch flags decides, so a value of 6 passes and 4 does not. Either way a photo without a valid
// image is not stitched.
bool ZtIsStitchedShot(CztShot& shot) {
    // The manual stitch's "manually located" flag.
    constexpr std::int32_t kManuallyLocated = 2;
    bool calibrated = false;
    const bool placed = (shot.m_camera.GetCalibratedFlag(calibrated, -1) && calibrated) ||
                        (shot.m_nManualStitchFlags & kManuallyLocated) != 0;
    return placed && shot.IsImageValid();
}
