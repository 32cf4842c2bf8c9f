// The photo commands over a fake editor: which photos a removal or an unstitch takes, the
// confirmation, the lock on a photo, the photo steps and the services the wizard provides.
#include "commands/dvCommandHandler.h"
#include "commands/dvPhotoServices.h"
#include "tests/commands/fakeCommandEnvironment.h"
#include "ui/mainwindow/dvCommandIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Joins the ids with commas in the order given, so {7, 5, 3} becomes "7,5,3" and an expected call
// also pins the order; an empty list gives an empty text.
std::string Ids(const std::vector<std::int32_t>& ids) {
    std::string text;
    for (std::int32_t id : ids) {
        text += (text.empty() ? "" : ",") + std::to_string(id);
    }
    return text;
}

// The strip, the shots and the answers of the photo commands, with their calls recorded.
class PhotoEnvironment : public FakeCommandEnvironment {
public:
    std::int32_t ContextShot() const override { return contextShot; }
    std::vector<std::int32_t> MarkedShots() const override { return marked; }
    void ClearMarkedShots() override {
        marked.clear();
        calls.push_back("clear marks");
    }
    // Only the presence of the key counts, here and in HasCalibratedSceneCamera() and
    // LockOnShot(): an entry {5, false} would still make photo 5 calibrated.
    bool IsShotCalibrated(std::int32_t shot) const override { return calibrated.count(shot) != 0; }
    // While missingShot is -1, every id but -1 has its image; setting it to 6 takes the image from
    // photo 6 alone.
    bool IsShotImageAvailable(std::int32_t shot) const override { return shot != -1 && shot != missingShot; }
    bool HasCalibratedSceneCamera(std::int32_t shot) const override { return calibrated.count(shot) != 0; }
    bool HasMissingImage() const override { return missingShot != -1; }
    bool IsWizardReady() const override { return wizardReady; }
    CdvPhotoServices_Itf* PhotoServices() const override { return services; }
    bool ConfirmRemovePhotos() override {
        calls.push_back("confirm");
        return confirm;
    }
    bool IsViewOnShot(std::int32_t shot) const override { return shot == viewShot; }
    // Records the call but leaves viewShot as it is, so a test that wants another photo in view
    // has to set it by hand.
    void LeaveShotCamera() override { calls.push_back("leave " + std::to_string(viewShot)); }
    void RemoveShots(const std::vector<std::int32_t>& shots) override {
        calls.push_back("remove " + Ids(shots));
    }
    // The call is recorded before the answer is worked out, so a refused lock shows up in the
    // calls too.
    bool LockOnShot(std::int32_t shot) override {
        calls.push_back("lock " + std::to_string(shot));
        return calibrated.count(shot) != 0;
    }
    void UnstitchShots(const std::vector<std::int32_t>& shots) override {
        calls.push_back("unstitch " + Ids(shots));
    }
    void StepPhoto(int step) override { calls.push_back("step " + std::to_string(step)); }
    void LockToNearestCamera() override { calls.push_back("lock nearest"); }

    // -1 stands for no photo, here and in missingShot and viewShot.
    std::int32_t contextShot = -1;
    std::vector<std::int32_t> marked;
    std::map<std::int32_t, bool> calibrated;
    std::int32_t missingShot = -1;
    std::int32_t viewShot = -1;
    bool wizardReady = false;
    bool confirm = true;
    CdvPhotoServices_Itf* services = nullptr;
};

// Keeps a call list of its own, so what reaches the wizard is checked apart from what reaches the
// editor, and Run() neither clears nor trims it.
class FakeServices : public CdvPhotoServices_Itf {
public:
    bool IsWizardReady() const override { return true; }
    bool CanResubmit() const override { return canResubmit; }
    void AddPhotos() override { calls.push_back("add photos"); }
    void ConfirmResubmit() override { calls.push_back("resubmit"); }
    bool CanCreateCapture() const override { return canCreate; }
    void CreateCapture() override { calls.push_back("create capture"); }
    void ShowWizardStartPage() override { calls.push_back("start page"); }
    bool IsLocalMode() const override { return false; }

    bool canResubmit = true;
    bool canCreate = false;
    std::vector<std::string> calls;
};

// The handler takes ownership of the environment. The plain pointer is taken before the move and
// is usable as long as the handler lives; the tests set the state and read the calls through it.
struct Photos : testing::Test {
    Photos() {
        auto made = std::make_unique<PhotoEnvironment>();
        env = made.get();
        handler = std::make_unique<CdvCommandHandler>(std::move(made));
    }

    // The calls of the command, without the refresh that follows it.
    std::vector<std::string> Run(int id, int param = -1) {
        // Drops what an earlier command recorded, so the result holds the calls of this command
        // only.
        env->calls.clear();
        handler->Execute(id, param);
        std::vector<std::string> made = env->calls;
        const std::vector<std::string> refresh = FakeCommandEnvironment::Refresh();
        // Cuts the tail only when it equals the refresh calls. Any other ending is returned whole,
        // so an expectation on Run() does not prove that a refresh took place.
        if (made.size() >= refresh.size() && std::equal(refresh.begin(), refresh.end(), made.end() - 3)) {
            made.resize(made.size() - refresh.size());
        }
        return made;
    }

    PhotoEnvironment* env = nullptr;
    std::unique_ptr<CdvCommandHandler> handler;
};

using Calls = std::vector<std::string>;

TEST_F(Photos, RemovalTakesTheContextPhotoOrTheMarkedPhotosItBelongsTo) {
    struct Case {
        const char* name;
        std::int32_t context;
        std::vector<std::int32_t> marked;
        Calls calls;
    };
    // With 5 as context and 7 and 3 marked, the marks are cleared once because 5 is not among them
    // and once more by the removal itself, hence the two entries. Without a context photo the
    // question is still asked, but the marks stay and nothing is removed.
    const Case cases[] = {
        {"nothing marked", 5, {}, {"confirm", "clear marks", "remove 5"}},
        {"among the marked, in marking order", 5, {7, 5, 3}, {"confirm", "clear marks", "remove 7,5,3"}},
        {"outside the marked: only that one",
         5,
         {7, 3},
         {"confirm", "clear marks", "clear marks", "remove 5"}},
        {"no context photo", -1, {7, 3}, {"confirm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env->contextShot = c.context;
        env->marked = c.marked;
        EXPECT_EQ(Run(kCmdRemovePhotoFromScene), c.calls);
    }
}

TEST_F(Photos, ADeclinedRemovalRemovesNothing) {
    env->contextShot = 5;
    env->confirm = false;
    EXPECT_EQ(Run(kCmdRemovePhotoFromScene), Calls{"confirm"});
    env->confirm = true;
    // The answer is back to yes, so only the missing 3D view can stop the command, and it does so
    // before the question.
    env->has3DView = false;
    EXPECT_EQ(Run(kCmdRemovePhotoFromScene), Calls{}) << "no 3D view: no question either";
}

// The camera is left after the confirmation but before the removal, so the view is off the photo
// by the time it goes.
TEST_F(Photos, RemovingTheViewedPhotoLeavesItsCameraFirst) {
    env->contextShot = 5;
    env->viewShot = 5;
    EXPECT_EQ(Run(kCmdRemovePhotoFromScene), (Calls{"confirm", "leave 5", "clear marks", "remove 5"}));
    env->viewShot = 9;
    EXPECT_EQ(Run(kCmdRemovePhotoFromScene), (Calls{"confirm", "clear marks", "remove 5"}))
        << "another photo in view stays";
}

TEST_F(Photos, UnstitchTakesTheParameterOrTheContextPhotoAndItsMarkedCompanions) {
    struct Case {
        const char* name;
        int param;
        std::int32_t context;
        std::vector<std::int32_t> marked;
        Calls calls;
    };
    // Unlike a removal, no question is asked. A parameter of 8 replaces context photo 5, while -1
    // falls back to it. With 3 and 5 marked both go in marking order, although only 5 is
    // calibrated. Marks without a context photo take nothing.
    const Case cases[] = {
        {"context photo", -1, 5, {}, {"unstitch 5"}},
        {"parameter wins", 8, 5, {}, {"unstitch 8"}},
        {"marked together", -1, 5, {3, 5}, {"unstitch 3,5"}},
        {"outside the marks", -1, 5, {3, 4}, {"clear marks", "unstitch 5"}},
        {"nothing", -1, -1, {3}, {}},
    };
    env->calibrated = {{5, true}, {8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env->contextShot = c.context;
        env->marked = c.marked;
        EXPECT_EQ(Run(kCmdUnstitchPhoto, c.param), c.calls);
    }
}

TEST_F(Photos, SelectAndLockSwitchesTheNavigationToolsToTheirPhotoForms) {
    env->contextShot = 5;
    env->calibrated = {{5, true}};
    // The command starts from a navigation tool. The lock has to be the first call; the call for
    // the zoom tool may stand anywhere after it.
    env->currentTool = "CdvDollyTool";
    const Calls calls = Run(kCmdSelectAndLockPhoto);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "lock 5");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "navigate CdvZoomTool"), calls.end());

    env->contextShot = 6; // not calibrated: the lock refuses and the tools stay
    EXPECT_EQ(Run(kCmdSelectAndLockPhoto), Calls{"lock 6"});
}

TEST_F(Photos, EnablingFollowsTheContextPhotoTheWizardAndTheLock) {
    FakeServices services;
    env->calibrated = {{5, true}};
    // Stays set through all four cases, so the last two letters are F whatever the wizard and the
    // services say; those two commands get their turn after the loop.
    env->missingShot = 6;
    struct Case {
        std::int32_t context;
        bool wizard;
        bool services;
        // kCmdUnstitchPhoto kCmdSelectAndLockPhoto kCmdAddPhotosToCapture kCmdSubmitPhotoSceneForProcessing
        const char* expected;
    };
    const Case cases[] = {
        {-1, true, true, "FFFF"}, // no photo; a missing image keeps the wizard commands off
        {5, false, true, "TTFF"},
        {5, true, false, "TTFF"},
        {6, true, true, "FFFF"},
    };
    for (const Case& c : cases) {
        env->contextShot = c.context;
        env->wizardReady = c.wizard;
        env->services = c.services ? &services : nullptr;
        std::string got;
        for (int id : {kCmdUnstitchPhoto, kCmdSelectAndLockPhoto, kCmdAddPhotosToCapture,
                       kCmdSubmitPhotoSceneForProcessing}) {
            // Builds one letter per command in the order of the ids, so "TTFF" means that unstitch
            // and lock are on and both wizard commands are off.
            got += handler->UpdateCommand(id, -1) ? "T" : "F";
        }
        EXPECT_EQ(got, c.expected) << c.context << " " << c.wizard << " " << c.services;
    }
    // With the missing image gone, a calibrated photo in context, the wizard ready and services
    // present, nothing holds the two wizard commands back.
    env->missingShot = -1;
    env->contextShot = 5;
    env->wizardReady = true;
    env->services = &services;
    EXPECT_TRUE(handler->UpdateCommand(kCmdAddPhotosToCapture, -1));
    EXPECT_TRUE(handler->UpdateCommand(kCmdSubmitPhotoSceneForProcessing, -1));
    services.canResubmit = false;
    EXPECT_FALSE(handler->UpdateCommand(kCmdAddPhotosToCapture, -1)) << "a wizard that cannot submit again";
    EXPECT_TRUE(handler->UpdateCommand(kCmdRemovePhotoFromScene, -1));
}

TEST_F(Photos, WizardCommandsGoToTheServices) {
    FakeServices services;
    Run(kCmdAddPhotosToCapture);
    Run(kCmdSubmitPhotoSceneForProcessing);
    EXPECT_TRUE(services.calls.empty());
    // wizardReady stays false in this test, so an executed command is expected to reach the
    // services without it.
    env->services = &services;
    Run(kCmdAddPhotosToCapture);
    Run(kCmdSubmitPhotoSceneForProcessing);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"add photos", "resubmit"}));
}

TEST_F(Photos, ANewCaptureGoesToTheWizardWhileItTakesOne) {
    FakeServices services;
    // Goes through three states: no services, services that take no capture, and services that
    // take one. Only the last enables the command.
    EXPECT_FALSE(handler->UpdateCommand(kCmdCreateCapture, -1));
    Run(kCmdCreateCapture);
    env->services = &services;
    EXPECT_FALSE(handler->UpdateCommand(kCmdCreateCapture, -1));
    EXPECT_TRUE(services.calls.empty());
    services.canCreate = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdCreateCapture, -1));
    Run(kCmdCreateCapture);
    EXPECT_EQ(services.calls, std::vector<std::string>{"create capture"});
}

TEST_F(Photos, PhotoStepsNeedALockedViewOnAShot) {
    // The position in this list is also the step code expected below: next is 0, previous 1,
    // forward 2 and backward 3. Reordering the ids breaks the check.
    const int ids[] = {kCmdNextPhoto, kCmdPreviousPhoto, kCmdJumpForward, kCmdJumpBackward};
    env->facts.photoLocked = true;
    env->cameraIsShot = true;
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(handler->UpdateCommand(ids[k], -1)) << ids[k];
        EXPECT_EQ(Run(ids[k]), Calls{"step " + std::to_string(k)});
    }
    // From here one condition is taken away at a time and put back before the next, so each
    // refusal has a single cause.
    env->cameraIsShot = false;
    EXPECT_FALSE(handler->UpdateCommand(kCmdNextPhoto, -1));
    env->cameraIsShot = true;
    env->facts.photoLocked = false;
    EXPECT_FALSE(handler->UpdateCommand(kCmdPreviousPhoto, -1));
    env->facts.photoLocked = true;
    env->has3DView = false;
    EXPECT_FALSE(handler->UpdateCommand(kCmdJumpForward, -1));
}

TEST_F(Photos, LockToNearestCameraNeedsAFreeViewThroughAPhoto) {
    env->view3DImage = true;
    EXPECT_TRUE(handler->UpdateCommand(kCmdLockToNearestCamera, -1));
    EXPECT_EQ(Run(kCmdLockToNearestCamera), Calls{"lock nearest"});
    struct Case {
        const char* name;
        void (*set)(PhotoEnvironment&);
    };
    const Case cases[] = {
        {"photo-locked",
         [](PhotoEnvironment& e) {
             e.facts.photoLocked = true;
         }},
        {"no photo in the view",
         [](PhotoEnvironment& e) {
             e.view3DImage = false;
         }},
        {"uncalibrated view",
         [](PhotoEnvironment& e) {
             e.facts.uncalibratedView = true;
         }},
        {"manual stitch",
         [](PhotoEnvironment& e) {
             e.facts.stitchMode = true;
         }},
        {"no 3D view",
         [](PhotoEnvironment& e) {
             e.has3DView = false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the state in which the command is on, so that each case adds one obstacle and
        // none is carried over from the case before.
        env->facts.photoLocked = env->facts.uncalibratedView = env->facts.stitchMode = false;
        env->view3DImage = env->has3DView = true;
        c.set(*env);
        EXPECT_FALSE(handler->UpdateCommand(kCmdLockToNearestCamera, -1));
    }
}

} // namespace
