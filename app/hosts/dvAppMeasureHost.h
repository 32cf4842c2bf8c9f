/*
 * Gives a tool access to the current document, its views and Qt's input dialogs. The methods look
 * up the document, database or scene through m_views on each call and keep no pointer to it, so
 * the answer follows whatever is open at that moment. Where the lookup yields null, the call does
 * nothing or returns a neutral value. Ids from a pick or from the selection are resolved in the
 * database and narrowed with dynamic_cast before a ruler or locator is reported. The unit methods
 * share one fallback, metres, so that a number and its unit name still agree when there is no
 * document.
 */
#pragma once

#include "app/dvkKernel.h"
#include "app/hosts/dvAppHostViews.h"
#include "database/core/ztDatabase.h"
#include "database/modelling/ztToolProperties.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "markers/dvMarkerTool.h"
#include "markers/dvMarkerToolHost.h"
#include "modelling/dvReferenceHost.h"
#include "render/dvScene.h"
#include "scenegraph/sgCamera.h"
#include "scenegraph/sgDrawContext.h"
#include "scenegraph/sgLine.h"
#include "scenegraph/sgLocator.h"
#include "scenegraph/sgRuler.h"
#include "scenegraph/sgWorldSpace.h"
#include "ui/mainwindow/dialogs/wqMsDNSA.h"
#include "ui/mainwindow/dv3DView.h"
#include "ui/mainwindow/dvApp.h"
#include "ui/mainwindow/dvAppScene.h"
#include "ui/mainwindow/dvThumbnailsView.h"
#include "ui/mainwindow/tools/dvCameraTool.h"
#include "ui/mainwindow/tools/dvSnapSceneView.h"
#include "ui/mainwindow/tools/dvToolController.h"
#include "ui/tools/ztToolEvent.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QString>
#include <initializer_list>
#include <memory>
#include <optional>

// The rulers, the selection and the world space of the document, and the user's answers through the
// main window's dialogs.
class CdvAppMeasureHost : public CdvReferenceHost_Itf {
public:
    using V3 = CztVect3<double>;
    explicit CdvAppMeasureHost(CztWQProgramObjects& objects) : m_views(objects) {}

    CdvkToolProperties* GetToolProperties(int kind) override { return m_views.Properties(kind); }
    CdvSnapView_Itf* SnapViewOf(CztView* view) override { return m_views.SnapView(view); }
    CztVect2<std::int32_t> WindowPoint(const CztToolEvent& event) override { return m_views.Window(event); }
    void Redraw() override { m_views.RedrawAll(); }

    // Takes over the ruler. The document becomes its owner only when AddObject succeeds; without a
    // document, or after a refusal, the ruler is destroyed when the parameter goes out of scope.
    void CommitRuler(std::unique_ptr<CsgRuler> ruler) override {
        CdvkKernel* document = m_views.Document();
        if (!document || !ruler) {
            return;
        }
        // AddObject receives a bare pointer and reports failure as -1. Releasing after a failure
        // would leak the ruler, and keeping it after a success would delete an object the document
        // now holds.
        if (document->AddObject(ruler.get(), false, false) != -1) {
            (void)ruler.release();
        }
        m_views.RedrawAll();
    }
    // Walks the selection in its own order and stops at the first ruler that is visible. With a
    // locator, a hidden ruler and a visible ruler selected in that order, the third is returned.
    CsgRuler* FirstSelectedRuler() override {
        CztDatabase* database = m_views.Database();
        if (!database) {
            return nullptr;
        }
        for (CztDequeIterator<int> it = database->GetSelection(kEntities); !it.IsDone(); it.Next()) {
            // The cast of a null pointer is null as well, so an id that resolves to no entity is
            // passed over just like an entity of another type.
            auto* ruler = dynamic_cast<CsgRuler*>(database->GetEntity(it.Current()));
            if (ruler && ruler->IsVisible()) {
                return ruler;
            }
        }
        return nullptr;
    }
    // Picking a ruler to edit is no step of the undo history.
    void SelectEntity(CztEntity* entity) override {
        CdvkKernel* document = m_views.Document();
        if (document && entity) {
            document->GetKernel().SelectElement(entity->m_nId);
        }
    }
    void ClearEntitySelection() override {
        if (CztDatabase* database = m_views.Database()) {
            database->ClearSelection(kEntities);
        }
    }
    // Runs the scene's ruler pick in the given view and turns the id it reports into a ruler. If
    // the ruler found is hidden the answer is null; no second pick looks for another one behind
    // it.
    CsgRuler* RulerAtPoint(CztView* view, const CztVect2<std::int32_t>& at) override {
        CdvScene* scene = m_views.Scene();
        CsgDrawContext* context = m_views.ContextOf(view);
        CztDatabase* database = m_views.Database();
        std::int32_t id = -1;
        // The null tests come first because the pick dereferences both the scene and the context;
        // id is read only after the pick has returned true.
        if (!scene || !context || !database || !scene->PickRulerAtPoint(at, *context, 0, id)) {
            return nullptr;
        }
        auto* ruler = dynamic_cast<CsgRuler*>(database->GetEntity(id));
        return ruler && ruler->IsVisible() ? ruler : nullptr;
    }
    void MarkModified() override {
        if (CztDatabase* database = m_views.Database()) {
            database->SetModified(true);
        }
    }
    void RefreshToolWidgets(int kind) override {
        if (CdvkKernel* document = m_views.Document()) {
            document->RefreshToolWidgets(kind);
        }
    }

    CsgWorldSpace* WorldSpace(bool create) override { return m_views.FindWorldSpace(create); }
    bool LocatorPosition(int id, V3& position) override { return m_views.LocatorPosition(id, position); }
    bool IsLocator(int id) override {
        CztDatabase* database = m_views.Database();
        // The id -1 stands for no entity and is turned away before the database is asked.
        return database && id != -1 && dynamic_cast<CsgLocator*>(database->GetEntity(id)) != nullptr;
    }
    // True for a reconstructed locator unless the view's context shows all locators. A view
    // without a context counts as not showing them, so such a locator is then reported as hidden;
    // an id that is no locator gives false.
    bool IsHiddenReconstructed(CztView* view, int id) override {
        CztDatabase* database = m_views.Database();
        auto* locator = database && id != -1 ? dynamic_cast<CsgLocator*>(database->GetEntity(id)) : nullptr;
        const CsgDrawContext* context = m_views.ContextOf(view);
        return locator && locator->IsReconstructed() && !(context && context->IsShowAllLocators());
    }
    // An empty optional means that the user cancelled. The value alone could not tell this, since
    // getDouble returns a number in that case too; ok is what separates a confirmed 0 from a
    // cancelled dialog.
    std::optional<double> AskDouble(const std::string& title, const std::string& label, double proposed,
                                    double minimum, double maximum, int decimals) override {
        bool ok = false;
        const double value =
            QInputDialog::getDouble(MainWindow(), QString::fromStdString(title),
                                    QString::fromStdString(label), proposed, minimum, maximum, decimals, &ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    }
    bool AskRemembered(const std::string& key, const std::string& title, const std::string& text) override {
        CwqMsDNSA box(MainWindow(), QString::fromStdString(title), QString::fromStdString(text),
                      QCoreApplication::translate("DVUI", "OK"),
                      QCoreApplication::translate("DVUI", "Cancel"), 3);
        // The box's result 1 is the one that counts as agreement; whatever else it returns becomes
        // false.
        return box.ExecUnlessSuppressed(QString::fromStdString(key)) == 1;
    }
    double MetersToUnit(double metres) override {
        CdvkKernel* document = m_views.Document();
        // The qualified name calls CsgKernel's own conversion, whatever a derived class may
        // declare under the same name. Without a document the length stays in metres.
        return document ? document->CsgKernel::MetersToUnit(metres) : metres;
    }
    // Counterpart of MetersToUnit, with the same fallback: without a document the length is taken
    // to be in metres already.
    double UnitToMeters(double length) override {
        CdvkKernel* document = m_views.Document();
        return document ? document->CsgKernel::UnitToMeters(length) : length;
    }
    std::string UnitName() override {
        static const char* const kNames[] = {"mm", "cm", "m", "km", "inches", "feet", "miles"};
        CdvkKernel* document = m_views.Document();
        const CztPreferences_Itf* preferences = document ? document->CsgKernel::GetPreferences() : nullptr;
        // The setting is an index into kNames, so the order of that table must match the numbering
        // of the preference. Index 2 is used without preferences and gives "m"; 1 gives "cm", and
        // a value outside 0 to 6, such as 7, is caught by the range test below and gives "m" too.
        const int unit = preferences ? preferences->GetDistMeasurementUnits() : 2;
        return unit >= 0 && unit <= 6 ? kNames[unit] : "m";
    }
    void ApplyScale() override {
        CdvScene* scene = m_views.Scene();
        // Validation is run only for a document that already has a world space; this method does
        // not create one, unlike WorldSpace, which can be asked to.
        if (scene && m_views.Document() && m_views.Document()->GetWorldSpace()) {
            scene->ValidateWorldSpace();
        }
    }
    void RefreshScene() override { m_views.RedrawAll(); }
    void RefreshWorldSpaceData(std::initializer_list<int> ids) override {
        if (CdvkKernel* document = m_views.Document()) {
            for (const int id : ids) {
                document->GetKernel().RefreshWidgets(id, kAllWidgets);
            }
        }
    }
    void ReturnToDefaultTool() override {
        if (CdvToolController* tools = m_views.Tools()) {
            tools->SelectDefaultTool();
        }
    }

private:
    static constexpr int kEntities = 4;
    static constexpr int kAllWidgets = 31;
    QWidget* MainWindow() const { return m_views.MainWindow(); }

    CdvAppHostViews m_views;
};
