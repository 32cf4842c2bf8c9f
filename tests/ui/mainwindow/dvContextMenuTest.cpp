// The tool context menu as data: which entries a right press offers for the tool, the strip's photo
// and its selection.
#include "ui/mainwindow/tools/dvContextMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = CdvContextMenuState;

// The menu read as one line: labels in order, "-" for a separator, "[" and "]" around a sub-menu.
std::string Read(const std::vector<CdvMenuItem>& items) {
    // A bar goes before an item whenever there is text already, brackets included, so a sub-menu
    // reads "[Show Only|Stitched Source Photos|]". An empty list gives an empty string, which is
    // how the cases below write "no menu".
    std::string text;
    for (const CdvMenuItem& item : items) {
        if (!text.empty()) {
            text += "|";
        }
        switch (item.kind) {
        case CdvMenuItem::kSeparator:
            text += "-";
            break;
        case CdvMenuItem::kSubMenu:
            text += "[" + item.label.toStdString();
            break;
        case CdvMenuItem::kEndSubMenu:
            text += "]";
            break;
        default:
            text += item.label.toStdString();
        }
    }
    return text;
}

// Fields other than the tool keep their defaults. A case then changes the one flag it is about.
State View(const std::string& tool) {
    State s;
    s.selectedTool = tool;
    return s;
}

// A photo of -1 stands for a press on the strip that hits no photo. The selection arguments
// default to a photo outside an empty selection.
State Strip(std::int32_t photo, bool stitched, bool selected = false, int selection = 0) {
    State s;
    s.context = State::kStrip;
    s.hasThumbnailTool = true;
    s.photo = photo;
    s.photoStitched = stitched;
    s.photoSelected = selected;
    s.selectedPhotos = selection;
    return s;
}

struct Case {
    const char* name;
    State state;
    std::string menu;
};

const std::string kViewHead = "Photo Lock|Look at Selected|-|Delete|Fit to View";
// It begins with its own separator, so it can be appended straight to a head such as kViewHead.
const std::string kSelection = "|-|Select Points|Select Cameras|Select Lines|Select Distance Measures|Select "
                               "Faces|Select All (No Cameras)|Select All";
const std::string kStitchedPhoto =
    "Select and Lock Photo|Unstitch Photo|Check Manual Points|-|-|Remove Photo "
    "from Scene|Add Photos to Capture...|Submit Photo Scene for Processing|-|[Show "
    "Only|Stitched Source Photos|Unstitched Source Photos|Display All Source "
    "Photos|]|Hide Thumbnails";

// Each case pairs a state with the full expected line, so a missing, additional or misplaced entry
// fails as well as a wrong label.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back({"plain view", View(""), "Photo Lock|Look at Selected|-|Delete|Fit to View"});
    State stitching = View("CdvSelectTool");
    // With this flag the head shrinks to "Fit to View", but the selection entries of the tool
    // stay.
    stitching.stitchSelection = true;
    cases.push_back({"stitch selection hides the lock and delete", stitching, ("Fit to View" + kSelection)});
    State navigating = View("CdvSelectTool");
    // The selected tool is still the select tool, yet its selection entries give way to the single
    // exit entry.
    navigating.temporaryNavigationTool = true;
    cases.push_back({"temporary navigation tool", navigating, (kViewHead + "|-|Exit Navigation Tool")});
    cases.push_back({"select tool", View("CdvSelectTool"), (kViewHead + kSelection)});
    cases.push_back(
        {"stroke tool: selection, no constraints", View("CdvStrokeTool"), (kViewHead + kSelection)});
    cases.push_back(
        {"polyline tool", View("CdvCreatePolylineTool"),
         (kViewHead + "|-|[Constraints|Snap to Axis Constraints|-|Cycle Constraints|Lock Current "
                      "Constraint|-|X-Axis|Y-Axis|Z-Axis|XY-Plane|XZ-Plane|YZ-Plane|No Constraints|]")});
    cases.push_back({"marker tool", View("CdvMarkerTool"),
                     (kViewHead + "|-|Rename Point...|-|Delete Current Point Match")});
    cases.push_back({"reference distance tool", View("CdvReferenceDistanceTool"),
                     (kViewHead + "|-|Set Distance Value...|Reset Reference Distance|Exit Tool")});
    cases.push_back({"ruler tool", View("CdvRulerTool"),
                     (kViewHead + "|-|Create a new Distance Measure|Select a Distance Measure")});
    cases.push_back({"world-space tool", View("CdvSnapWSTool"), (kViewHead + "|-|Exit Tool")});
    cases.push_back(
        {"animation path tool", View("CdvAnimationPathTool"),
         (kViewHead + "|-|Create New Keyframe|Update Selected Keyframe|Delete Selected "
                      "Keyframe|Delete All KeyFrames|-|Display Animation Path|-|Export Video...|Export "
                      "video to YouTube...")});
    cases.push_back({"points tool: nothing more", View("CdvCreatePointsTool"), kViewHead});
    // The marker tool has entries of its own in the case above, so the empty menu here comes from
    // the magnifier alone.
    State magnifier = View("CdvMarkerTool");
    magnifier.magnifierShown = true;
    cases.push_back({"magnifier: no menu", magnifier, ""});
    State stripMagnifier = Strip(7, true);
    stripMagnifier.magnifierShown = true;
    cases.push_back({"magnifier over the strip: no menu", stripMagnifier, ""});

    State noTool;
    // hasThumbnailTool is left at its default, unlike in Strip, and the strip then offers nothing.
    noTool.context = State::kStrip;
    cases.push_back({"strip without a thumbnail tool", noTool, ""});
    cases.push_back(
        {"strip, no photo", Strip(-1, false),
         "Display All Source Photos|Stitched Source Photos|Unstitched Source Photos|-|Add Photos to "
         "Capture...|-|Hide Thumbnails"});
    cases.push_back({"stitched photo", Strip(7, true), kStitchedPhoto});
    // The plural wording needs both conditions: the pressed photo is part of the selection, and
    // the selection holds more than one. Selected with a count of 1, or not selected with a count
    // of 2, gives the single-photo menu; selected with 2 gives "Unstitch Selected Photos".
    cases.push_back({"stitched photo, selected alone", Strip(7, true, true, 1), kStitchedPhoto});
    cases.push_back({"stitched photo outside a selection of two", Strip(7, true, false, 2), kStitchedPhoto});
    cases.push_back({"selected stitched photo among two", Strip(7, true, true, 2),
                     "Select and Lock Photo|Unstitch Selected Photos|Check Manual Points|-|-|Remove Selected "
                     "Photos from Scene|Add Photos to Capture...|Submit Photo Scene for Processing|-|[Show "
                     "Only|Stitched Source Photos|Unstitched Source Photos|Display All Source Photos|]|Hide "
                     "Thumbnails"});
    cases.push_back(
        {"photo not stitched", Strip(7, false),
         "Manually Stitch Photo|-|-|Remove Photo from Scene|Add Photos to Capture...|Submit Photo "
         "Scene for Processing|-|[Show Only|Stitched Source Photos|Unstitched Source "
         "Photos|Display All Source Photos|]|Hide Thumbnails"});
    State keys = Strip(7, true);
    // The state still names a stitched photo, but with this flag off the keyframe entries replace
    // the photo's.
    keys.wantsPhotoMenu = false;
    cases.push_back({"animation part of the strip", keys,
                     "Create New Keyframe|Update Selected Keyframe|Delete Selected Keyframe|Delete All "
                     "KeyFrames|-|Display Animation Path|-|Export video...|Export video to Youtube..."});
    State creation;
    creation.context = State::kCreationTools;
    // The select tool is set to show that the creation tools' menu does not pick up its entries.
    creation.selectedTool = "CdvSelectTool";
    cases.push_back(
        {"creation tools", creation,
         "Create Reference Point|Create Reference Line|Create Distance Measure|-|Define Reference "
         "Distance|Define World Coordinate System"});
    return cases;
}

TEST(ContextMenu, EntriesFollowTheToolThePhotoAndTheSelection) {
    for (const Case& c : Cases()) {
        // The trace puts the case's name into a failure message. EXPECT lets the loop go on, so
        // one run reports all the cases that fail.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(CdvContextMenuItems(c.state)), c.menu);
    }
}

} // namespace
