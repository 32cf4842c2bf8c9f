/*
 * Lets the measuring tools run without a window, a kernel or a user. Calls by which a tool changes
 * something are counted or stored in public fields, and calls by which it asks for something are
 * answered from fields the test sets beforehand. Locators, world space and unit belong together:
 * the tool reads positions from the locators, and ApplyScale rescales these by the distances held
 * in the world space.
 */
#pragma once

// A host for the measuring tools over the snapping tests' fake view: a scene of locators by id, a
// world space, the rulers committed, and the answers the user gives to the input and the question.
#include "database/modelling/ztToolProperties.h"
#include "modelling/dvReferenceDistanceTool.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "tests/modelling/modellingTestSupport.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace measuretest {

using snaptest::V3;

class FakeMeasureHost : public CdvReferenceHost_Itf {
public:
    FakeMeasureHost() {
        // The keys are the tool kinds that GetToolProperties is asked for; any other kind gets
        // null.
        sets[12] = std::make_unique<CdvkToolRulerProperties>();
        sets[16] = std::make_unique<CdvkToolRefDistanceProperties>();
    }

    CdvkToolProperties* GetToolProperties(int kind) override {
        const auto it = sets.find(kind);
        return it == sets.end() ? nullptr : it->second.get();
    }
    CdvSnapView_Itf* SnapViewOf(CztView* v) override {
        // Only the 3D view can snap. Any other view gets null, which lets a test try a tool where
        // there is no snapping.
        return v == modeltest::FakeHost::k3DView ? &view : nullptr;
    }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override {
        return {event.m_nX, event.m_nY};
    }
    void Redraw() override { ++redraws; }

    // The host takes ownership. A ruler stays at its address while the vector grows, so a test may
    // keep a pointer to it.
    void CommitRuler(std::unique_ptr<CsgRuler> ruler) override { committed.push_back(std::move(ruler)); }
    CsgRuler* FirstSelectedRuler() override { return selectedRuler; }
    CsgRuler* RulerAtPoint(CztView* /*view*/, const CztVect2<std::int32_t>& /*at*/) override {
        return rulerUnder;
    }
    void SelectEntity(CztEntity* entity) override { selected = entity; }
    void ClearEntitySelection() override {
        selected = nullptr;
        ++selectionClears;
    }
    void MarkModified() override { ++modified; }

    CsgWorldSpace* WorldSpace(bool create) override {
        // Without create, a missing world space stays null. Once made it is reused, so
        // worldSpacesMade does not grow with further calls.
        if (!worldSpace && create) {
            worldSpace = std::make_unique<CsgWorldSpace>();
            ++worldSpacesMade;
        }
        return worldSpace.get();
    }
    bool LocatorPosition(int id, V3& position) override {
        const auto it = locators.find(id);
        // An unknown id leaves the caller's position untouched.
        if (it == locators.end())
            return false;
        position = it->second;
        return true;
    }
    bool IsLocator(int id) override { return locators.count(id) != 0; }
    bool IsHiddenReconstructed(CztView* /*view*/, int id) override {
        return hiddenReconstructed.count(id) != 0;
    }
    std::optional<double> AskDouble(const std::string& title, const std::string& label, double proposed,
                                    double minimum, double maximum, int decimals) override {
        // The request is stored before the answer is given, and the answer is not clamped to the
        // bounds. An empty answer goes back as no number.
        asked.push_back({title, label, proposed, minimum, maximum, decimals});
        return answer;
    }
    bool AskRemembered(const std::string& key, const std::string& title, const std::string& text) override {
        questions.push_back(key + "|" + title + "|" + text);
        return confirm;
    }
    // The two conversions are inverse to each other and both follow the unit field. The unit name
    // is a separate field, so a test that changes one should set the other too.
    double MetersToUnit(double metres) override { return metres * CdvRulerTool::DistanceFactor(unit); }
    double UnitToMeters(double length) override { return length / CdvRulerTool::DistanceFactor(unit); }
    std::string UnitName() override { return unitName; }
    void ApplyScale() override {
        ++scalings;
        // As the kernel's validation does: the scene takes the real length.
        if (worldSpace && worldSpace->HasReferencePair()) {
            // The factor is taken before the reference distance is overwritten. With a unit scale
            // of 10 and a reference distance of 4 it is 2.5, so a locator at x = 2 moves to x = 5.
            // The reference distance then becomes 10, and a second call has the factor 1 and moves
            // nothing.
            const double k = worldSpace->GetUnitScale() / worldSpace->GetReferenceDistance();
            for (auto& [id, p] : locators)
                p = p * k;
            worldSpace->SetReferenceDistance(worldSpace->GetUnitScale());
        }
    }
    void RefreshScene() override { ++sceneRefreshes; }
    void ReturnToDefaultTool() override { ++returnsToDefault; }
    void RefreshWorldSpaceData(std::initializer_list<int> ids) override {
        dataRefreshed.insert(dataRefreshed.end(), ids.begin(), ids.end());
    }

    // A locator pick at the locator's pixel on the plane z = 0.
    void HitLocator(int id) {
        CdvSnapElement element;
        // The locator must have been placed before, as at() throws for an unknown id. The position
        // is copied, so after a scaling the pick has to be set again.
        element.point = locators.at(id);
        element.entityId = id;
        element.node = &view.mesh;
        view.hits[10] = element;
    }

    // The order of the fields must match the list in AskDouble, which fills them by position;
    // swapped bounds would still compile.
    struct Asked {
        std::string title;
        std::string label;
        double proposed;
        double minimum;
        double maximum;
        int decimals;
    };

    snaptest::FakeView view;
    std::set<int> hiddenReconstructed;
    CsgRuler* rulerUnder = nullptr;
    std::vector<int> dataRefreshed;
    std::map<int, std::unique_ptr<CdvkToolProperties>> sets;
    int redraws = 0;
    std::vector<std::unique_ptr<CsgRuler>> committed;
    CsgRuler* selectedRuler = nullptr;
    CztEntity* selected = nullptr;
    int selectionClears = 0;
    int modified = 0;
    std::unique_ptr<CsgWorldSpace> worldSpace;
    int worldSpacesMade = 0;
    std::map<int, V3> locators;
    std::optional<double> answer;
    std::vector<Asked> asked;
    bool confirm = true;
    std::vector<std::string> questions;
    int unit = 2;
    std::string unitName = "m";
    int sceneRefreshes = 0;
    int scalings = 0;
    int returnsToDefault = 0;
    void RefreshToolWidgets(int) override {}
};

} // namespace measuretest
