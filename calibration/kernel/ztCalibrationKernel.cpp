/*
 * Checks whether the database holds enough markers to calibrate, lets a calibrator solve it up to
 * three times, judges each solution by its mean marker residual and installs an accepted one as an
 * undoable action. RunCalibration is the core, and Calibrate and CalibrateIncremental only choose
 * its mode and flags. The solution travels in three maps that each attempt refills, so the
 * solution judged last is the one installed. Apart from this, UpdateCurrentShot picks a shot and
 * ComputeScore rates its camera against the calibration triedron; that score, the kernel's
 * m_dScore, is unrelated to the residual in CztCalibrationResult::m_dScore.
 */
#include "calibration/kernel/ztCalibrationKernel.h"

#include "calibration/kernel/ztCalibrateAction.h"
#include "database/core/ztDatabase.h"
#include "database/elements/ztCalibElement.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztKernelNotifiers.h"
#include "foundation/ztApplication.h"
#include "foundation/ztDataControl.h"
#include "foundation/ztMessageServer.h"
#include "numerics/geometry/ztMatrix33.h"
#include "preferences/ztPreferences.h"
#include "scenegraph/sgKernel.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgScene.h"
#include "scenegraph/sgWorldSpace.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kShotKind = 1;
constexpr int kRefreshAll = 31;
// Used only when neither the kernel nor the application offers preferences; the threshold is then
// 3.
constexpr double kDefaultHighResidual = 3.0;

using Vect = CztVect3<double>;

// The text is also the lookup key, so a literal passed here must match the translation source
// exactly, line breaks included. Without a translation it comes back unchanged.
CztString Translated(const char* text) {
    return CztString(QCoreApplication::translate("CalibrationKernel", text).toStdU16String());
}

// Counting walks the iterator to its end, so callers make a new one for each query.
int CountMarkers(CztCombinationIterator& it) {
    int count = 0;
    for (; it.IsValid(); it.Next()) {
        ++count;
    }
    return count;
}

// False for a vector too short to give a direction.
bool Normalised(Vect v, Vect& out) {
    const double length = Vect::Length(v);
    // Written as a negated comparison because a NaN length fails every comparison and must be
    // refused too; isfinite catches a length that overflowed. On failure out is left as it was.
    if (!(length > 1e-12) || !std::isfinite(length)) {
        return false;
    }
    out = v * (1.0 / length);
    return true;
}

// The scene camera's frame looks along -z with y up, the photo's along +z with y down.
Vect Flipped(const Vect& v) { return {v.x, -v.y, -v.z}; }

} // namespace

CztCalibrationKernel::CztCalibrationKernel()
    : m_calibratorFactory([] { return std::make_unique<CztCalibrator>(); }) {}

void CztCalibrationKernel::RegisterCommands() {
    RegisterIds(10000000, 10000001, 10000002, 10000005, 10000006, 10000007);
}

void CztCalibrationKernel::SetValue(CztDataControl& request) {
    if (request.GetId() != kEdgeLengthId) {
        return;
    }
    const double value = request.GetDouble();
    // Both limits are themselves accepted: 0.001 passes and 0.0005 does not. A rejected value
    // leaves the stored length as it was, and the notice names the limit that was missed.
    if (value < kMinimumEdgeLength || value > kMaximumEdgeLength) {
        CztDataRejectedNotifier rejected(request);
        const CztString name = CztMessageServer::Instance().GetMessage(kEdgeLengthMessage);
        if (value < kMinimumEdgeLength) {
            rejected.FormatGreaterThan(name, kMinimumEdgeLength);
        } else {
            rejected.FormatLessThan(name, kMaximumEdgeLength);
        }
        CztNotify(rejected);
        return;
    }
    m_dEdgeLength = value;
}

void CztCalibrationKernel::GetValue(CztDataControl& request) {
    if (request.GetId() == kEdgeLengthId) {
        request.SetDouble(m_dEdgeLength);
    } else if (request.GetId() == kScoreId) {
        request.SetChecked(true);
        // A negative score, such as the -1 of ComputeScore, is not answered as a number. Zero is,
        // and that is also the value Reset leaves.
        if (m_dScore >= 0.0) {
            request.SetDouble(m_dScore);
        } else {
            request.SetNamedValues();
        }
    }
}

void CztCalibrationKernel::Reset() {
    m_dScore = 0.0;
    m_dEdgeLength = 1.0;
    m_pCurrentShot = nullptr;
    m_bFirstIncremental = true;
    if (IsAttached()) {
        RefreshWidgets(kScoreId, kRefreshAll);
    }
}

void CztCalibrationKernel::UpdateCurrentShot(const CztString& /*documentName*/) {
    CztDatabase* database = GetDatabase();
    // Cleared before the database is tested, so that no shot of an earlier document stays behind
    // when there is no database.
    m_pCurrentShot = nullptr;
    if (database == nullptr) {
        return;
    }
    CztDequeIterator<int> selection = database->GetSelection(kShotKind);
    // The first selected shot wins. With nothing selected the database is asked for id -1; if that
    // yields no shot, the old score stands.
    m_pCurrentShot = !selection.IsDone() ? database->GetShot(selection.Current()) : database->GetShot(-1);
    if (m_pCurrentShot != nullptr) {
        ComputeScore();
    }
}

// The triedron's axes as the current shot's camera should see the world axes, compared axis by
// axis: 100 when they coincide, lower as they turn away; -1 (no value) when a direction cannot be
// formed. The camera is the shot's first-frame record, the one the calibration wrote.
void CztCalibrationKernel::ComputeScore() {
    CztCalibTriedron* triedron = FindCalibTriedron();
    // Four points are needed: index 0 is the origin and 1 to 3 are the ends of the axes. Without
    // them, or without a shot, the previous score is kept and no widget is refreshed.
    if (m_pCurrentShot == nullptr || triedron == nullptr || triedron->GetPoints().GetCount() <= 3) {
        return;
    }
    CztCamParam camera;
    camera.Reset();
    m_pCurrentShot->m_camera.GetFrameParams(camera, -1);
    const CztMatrix33 toCamera = TransposedRotation(camera);
    // The world origin and the unit point on each axis, in the same order as the triedron's points
    // so that equal indices can be compared.
    const Vect world[4] = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    Vect p[4];
    Vect c[4];
    bool usable = true;
    for (int i = 0; i < 4; ++i) {
        // The call stands left of the && so that it runs for each point even after one has failed.
        // The c vectors may keep their lengths, because only the directions of their cross
        // products are used.
        usable = Normalised(Flipped(triedron->GetPoint(i)), p[i]) && usable;
        c[i] = Flipped(Matrix33TimesVector(toCamera, world[i] - camera.position));
    }
    double sum = 0.0;
    for (int i = 1; i < 4 && usable; ++i) {
        Vect a;
        Vect b;
        // Each cross product is the normal of the plane through the camera centre, the origin and
        // one axis end. Comparing planes instead of points makes depth and the drawn length of an
        // axis irrelevant. An axis that points straight along the line of sight gives no plane,
        // hence no score.
        if (!Normalised(Vect::Cross(p[0], p[i]), a) || !Normalised(Vect::Cross(c[0], c[i]), b)) {
            usable = false;
            break;
        }
        // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
        // return NaN.
        double angle = std::acos(std::clamp(Vect::Dot(a, b), -1.0, 1.0));
        // The two normals of a plane are equally valid, so an angle of 170 degrees counts as a
        // deviation of 10.
        if (angle > std::numbers::pi / 2.0) {
            angle = std::numbers::pi - angle;
        }
        sum += angle;
    }
    // The three deviations are added and measured against one right angle: 9 degrees in total give
    // (90 - 9) / 90 * 100 = 90.
    m_dScore = usable ? (std::numbers::pi / 2.0 - sum) / (std::numbers::pi / 2.0) * 100.0 : -1.0;
    if (IsAttached()) {
        RefreshWidgets(kScoreId, kRefreshAll);
    }
}

// Needs two shots, eight reconstructed locators with at least two markers each, and two shots with
// at least seven markers each. The cheap count comes first, and the two marker loops stop as soon
// as their number is reached.
bool CztCalibrationKernel::CanCalibrate() {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return false;
    }
    int shots = 0;
    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
        ++shots;
    }
    if (shots < 2) {
        return false;
    }
    CztMarkerDatabase& markers = database->GetMarkerDatabase();
    int locators = 0;
    for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone() && locators < 8; it.Next()) {
        auto* locator = dynamic_cast<CsgLocator*>(it.Current());
        if (locator == nullptr || !locator->IsReconstructed()) {
            continue;
        }
        CztCombinationIterator marker;
        markers.MarkersOfLocator(marker, CztMarkerDatabase::kPlaneCode, 0, 0, locator->GetPointId());
        // A point marked in a single photo fixes a direction but no depth, so it does not count.
        if (CountMarkers(marker) > 1) {
            ++locators;
        }
    }
    if (locators < 8) {
        return false;
    }
    int busyShots = 0;
    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone() && busyShots < 2; it.Next()) {
        CztCombinationIterator marker;
        markers.MarkersOfShot(marker, CztMarkerDatabase::kPlaneCode, 0, it.Current()->m_nId, 0);
        if (CountMarkers(marker) > 6) {
            ++busyShots;
        }
    }
    return busyShots >= 2;
}

CztCalibrationResult& CztCalibrationKernel::Calibrate(CztCalibrationResult& result, bool evaluateOnly) {
    return RunCalibration(result, kFull, evaluateOnly);
}

// The result is local and dropped; a success becomes known to others through
// CztCalibrationSuccessNotifier.
void CztCalibrationKernel::CalibrateIncremental() {
    CztCalibrationResult result;
    RunCalibration(result, kIncremental, false);
}

int CztCalibrationKernel::HighResidualThreshold() const {
    const auto* preferences = dynamic_cast<const CztPreferences*>(GetPreferences());
    if (preferences == nullptr) {
        preferences = CztApplication::Preferences();
    }
    const double high = preferences != nullptr ? preferences->GetHighResidual() : kDefaultHighResidual;
    // Truncated on purpose: the preference is edited as a real but compared as a whole number.
    return static_cast<int>(high);
}

int CztCalibrationKernel::Prompt(const CztString& text, int kind, int buttons) {
    CztMessagePromptNotifier prompt;
    prompt.m_sText = text;
    prompt.m_nKind = kind;
    prompt.m_nButtons = buttons;
    // The answer is read from this same local object on the next line, so whoever shows the prompt
    // has to fill in m_nAnswer before CztNotify returns.
    CztNotify(prompt);
    return prompt.m_nAnswer;
}

CztCalibrationResult& CztCalibrationKernel::RunCalibration(CztCalibrationResult& result, int mode,
                                                           bool evaluateOnly) {
    // Cleared before the running test, so that a refused call does not hand back what the caller's
    // object held from an earlier run.
    result = {};
    if (m_bRunning) {
        return result;
    }
    m_bRunning = true;
    CztDatabase* database = GetDatabase();
    if (database != nullptr && CanCalibrate()) {
        result.m_bPossible = true;
        CztCalibPointMap points;
        CztCalibCameraMap cameras;
        CztCalibResidualMap residuals;
        std::unique_ptr<CztCalibrator> calibrator = m_calibratorFactory();

        // Gives the scene a world space when it has none: the first one whose axis frame is
        // complete. It stays current afterwards, even if this run installs nothing.
        if (m_pSceneKernel != nullptr && m_pSceneKernel->GetWorldSpace() == nullptr) {
            for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
                auto* space = dynamic_cast<CsgWorldSpace*>(it.Current());
                if (space != nullptr && space->HasAxisFrame(*database, nullptr)) {
                    m_pSceneKernel->SetWorldSpace(space);
                    break;
                }
            }
        }
        calibrator->SetWorldSpace(m_pSceneKernel != nullptr ? m_pSceneKernel->GetWorldSpace() : nullptr);

        const int t = HighResidualThreshold();
        // Solves once and returns the mean residual. The maps are emptied first so that they hold
        // this attempt alone, and the wish to stop is asked before the solver starts.
        auto attempt = [&](double focalFactor, bool useConstraints) {
            points.clear();
            cameras.clear();
            residuals.clear();
            // A cancelled attempt has no value, so nothing is installed or asked after it.
            if (!ShouldContinue()) {
                return -1.0;
            }
            calibrator->Run(&points, &cameras, &residuals, *database, focalFactor, useConstraints);
            return MeanLocatorResidual(residuals, *database);
        };
        double g = attempt(1.0, true);
        // With a threshold of 3, a first mean of 2.5 ends the search, while 4.1 or an empty
        // residual map leads to a second start with focal factor 1.5. An incremental run makes no
        // further attempt.
        if (mode == kFull && (residuals.empty() || g > t)) {
            g = attempt(1.5, true);
        }
        // Settled before the attempt without constraints. If that attempt brings g from 4 down to
        // 2, its solution can be installed, but the run is still not reported as a success.
        const bool bad = residuals.empty() || g > t;
        if (mode == kFull && bad && !database->GetGeometricConstraints().IsDone()) {
            g = attempt(1.0, false);
            // The lower bound keeps the -1 of a cancelled attempt from passing as a good residual.
            if (!evaluateOnly && g >= 0.0 && g <= t) {
                Prompt(CztMessageServer::Instance().GetMessage(kConstraintsUnusedMessage),
                       CztMessagePromptNotifier::kInformation, CztMessagePromptNotifier::kOk);
            }
        }
        // Yes is the default, so a full run that raises no question can still be installed.
        int answer = CztMessagePromptNotifier::kAnswerYes;
        if (!evaluateOnly && mode == kFull && g > t) {
            answer = Prompt(CztMessageServer::Instance().GetMessage(kNotOptimalMessage),
                            CztMessagePromptNotifier::kQuestion, CztMessagePromptNotifier::kYesNo);
        }
        result.m_dScore = g;
        result.m_bSuccess = !bad;

        // A full run may install a poor solution the user agreed to, such as g = 4 with Yes; an
        // incremental one has to be within the threshold. Both refuse g = -1, where there is
        // nothing to judge.
        const bool install =
            mode == kFull ? g >= 0.0 && answer == CztMessagePromptNotifier::kAnswerYes : g >= 0.0 && g <= t;
        if (!evaluateOnly && install) {
            Install(points, cameras, residuals, *database, result.m_bSuccess, mode);
        }
    }
    // Cleared before the success notice goes out, so that its listeners find the kernel idle.
    m_bRunning = false;
    if (result.m_bSuccess) {
        CztCalibrationSuccessNotifier success;
        CztNotify(success);
    }
    return result;
}

void CztCalibrationKernel::Install(const CztCalibPointMap& points, const CztCalibCameraMap& cameras,
                                   const CztCalibResidualMap& residuals, CztDatabase& database, bool success,
                                   int mode) {
    // The message comes before the action group is opened, so the event loop of the prompt does
    // not run inside an unfinished undo step.
    if (success) {
        CztString text = Translated("Calibration successful");
        if (mode == kIncremental && m_bFirstIncremental) {
            m_bFirstIncremental = false;
            text += CztString(u"\n\n");
            text += Translated("Creation of a default coordinate system. You might need to create your own "
                               "coordinate system.");
        } else {
            text += Translated("\n\nCreation of a default coordinate system. You might need to create your "
                               "own coordinate system.");
        }
        Prompt(text, CztMessagePromptNotifier::kInformation, CztMessagePromptNotifier::kOk);
    }
    BeginActionGroup(CztString());
    CsgScene_Itf* scene = m_pSceneKernel != nullptr ? m_pSceneKernel->GetScene() : nullptr;
    CztCollection<CztEntity*> selected;
    // The selection is recorded before the action runs, because it is selected again afterwards
    // within the same group.
    if (scene != nullptr) {
        scene->CollectSelectedEntities(selected);
    }
    DoAction(new CztCalibrateAction(this, points, cameras, residuals, &database), false);
    // The world space reads its frame from the locators' positions whenever it is asked, so the
    // new positions need no further step here.
    if (scene != nullptr && selected.GetCount() > 0) {
        scene->SelectEntities(selected, true);
    }
    EndActionGroup();
}

double CztCalibrationKernel::MeanLocatorResidual(const CztCalibResidualMap& residuals,
                                                 CztDatabase& database) {
    // Each marker has the same weight, not each locator: residuals 1, 1 and 1 on one locator and 5
    // on another give 8 / 4 = 2, not 3.
    double sum = 0.0;
    int count = 0;
    for (const auto& [locatorId, byShot] : residuals) {
        auto* locator = dynamic_cast<CsgLocator*>(database.GetEntity(locatorId));
        if (locator == nullptr || !locator->IsReconstructed()) {
            continue;
        }
        for (const auto& [shotId, residual] : byShot) {
            sum += residual;
            ++count;
        }
    }
    return count > 0 ? sum / count : -1.0;
}

// With several triedrons in the database, the first one met is used.
CztCalibTriedron* CztCalibrationKernel::FindCalibTriedron() {
    CztDatabase* database = GetDatabase();
    if (database == nullptr) {
        return nullptr;
    }
    for (CztMapIterator<CztCalibElement*> it = database->GetCalibElements(); !it.IsDone(); it.Next()) {
        if (auto* triedron = dynamic_cast<CztCalibTriedron*>(it.Current())) {
            return triedron;
        }
    }
    return nullptr;
}

// Appends to what the collection already holds; the return value tells only whether this call
// found an edge.
bool CztCalibrationKernel::CollectCalibEdges(CztCollection<CztCalibEdge*>& edges) {
    CztDatabase* database = GetDatabase();
    bool found = false;
    if (database == nullptr) {
        return false;
    }
    for (CztMapIterator<CztCalibElement*> it = database->GetCalibElements(); !it.IsDone(); it.Next()) {
        if (auto* edge = dynamic_cast<CztCalibEdge*>(it.Current())) {
            edges.Append(edge);
            found = true;
        }
    }
    return found;
}

CsgCamera* CztCalibrationKernel::FindCameraOfShot(CztShot* shot) {
    CztDatabase* database = GetDatabase();
    if (shot == nullptr || database == nullptr) {
        return nullptr;
    }
    return CsgScene_Itf::FindCameraOfShot(shot->m_nId, *database);
}
