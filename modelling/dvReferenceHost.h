#pragma once

#include "modelling/dvMeasureHost.h"
#include "numerics/geometry/ztVect.h"

#include <initializer_list>
#include <optional>
#include <string>

class CsgWorldSpace;
class CztView;

// What the reference distance needs of the document and the user.
class CdvReferenceHost_Itf : public CdvMeasureHost_Itf {
public:
    // The scene's world space: the kernel's current one, else the first entity one whose frame can be
    // computed (made current); with create, else a new one added outside the undo history. Null when
    // there is none.
    virtual CsgWorldSpace* WorldSpace(bool create) = 0;
    // The database position of a locator entity; false for an id that names no locator with one.
    virtual bool LocatorPosition(int id, CztVect3<double>& position) = 0;
    virtual bool IsLocator(int id) = 0;
    // A reconstructed locator while the view does not show all locators: no drag lands on it.
    virtual bool IsHiddenReconstructed(CztView* view, int id) = 0;
    // The real-number input; nullopt on cancel.
    virtual std::optional<double> AskDouble(const std::string& title, const std::string& label,
                                            double proposed, double minimum, double maximum,
                                            int decimals) = 0;
    // An OK/Cancel question with a "do not show again" box kept under the key; true on OK.
    virtual bool AskRemembered(const std::string& key, const std::string& title, const std::string& text) = 0;
    virtual double MetersToUnit(double metres) = 0;
    virtual double UnitToMeters(double length) = 0;
    // "mm", "cm", "m", "km", "inches", "feet" or "miles".
    virtual std::string UnitName() = 0;
    // Scales the scene by the world space's real length over its scene length: one undo step.
    virtual void ApplyScale() = 0;
    virtual void RefreshScene() = 0;
    virtual void ReturnToDefaultTool() = 0;
    // The world space's panel shows the data of these ids anew.
    virtual void RefreshWorldSpaceData(std::initializer_list<int> ids) = 0;
};
