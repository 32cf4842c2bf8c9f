#pragma once

#include "app/ztWQProgramObjects.h"
#include "numerics/geometry/ztVect.h"

#include <cstdint>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class CdvkToolProperties;
class CztPreferences_Itf;
class CdvSnapSceneView;
class CdvSnapView_Itf;
class CsgDrawContext;
class CsgMesh;
class CztRect;
class CsgWorldSpace;
class CztToolEvent;
class CztView;
class QWidget;

// What every tool host of the program answers, from the program's objects of the moment: a host
// keeps no pointer to a document, scene or view, which a load or a new view replaces.
class CdvAppHostViews {
public:
    explicit CdvAppHostViews(CztWQProgramObjects& objects);
    ~CdvAppHostViews();
    CdvAppHostViews(const CdvAppHostViews&) = delete;
    CdvAppHostViews& operator=(const CdvAppHostViews&) = delete;

    CdvkKernel* Document() const { return m_objects.Document(); }
    CdvScene* Scene() const { return m_objects.Scene(); }
    CztDatabase* Database() const { return m_objects.Database(); }
    Cdv3DView* Current3DView() const { return m_objects.Current3DView(); }
    CdvToolController* Tools() const { return m_objects.Tools(); }
    CdvViewSplitter* Views() const { return m_objects.Views(); }
    CsgCompactMesh* CompactMesh() const { return m_objects.CompactMesh(); }
    // The parent of the hosts' dialogs.
    QWidget* MainWindow() const;
    static CsgDrawContext* ContextOf(CztView* view);

    CdvkToolProperties* Properties(int kind) const;
    // The program's live preference record; before there is one, a record kept for the session.
    CztPreferences_Itf& Preferences() const;

    // One snapping view per 3D view, made again when the view's draw context changed.
    CdvSnapView_Itf* SnapView(CztView* view);

    static CztVect2<std::int32_t> Window(const CztToolEvent& event);

    // The kernel's world space, else the first usable one of the database (made current); with
    // create, else a new one put into the scene outside the undo history: undoing must not take away
    // the frame the tools work in.
    CsgWorldSpace* FindWorldSpace(bool create) const;

    // The database position of a locator entity that has one.
    bool LocatorPosition(int id, CztVect3<double>& position) const;

    void RedrawAll() const { m_objects.RedrawAllViews(); }

    // Mesh elements by selection-filter bit: 2 vertices, 4 edges, 8 faces. The elements of that
    // kind under a window point (an empty rectangle) or inside the rectangle of the view, rulers
    // left out: the nearest for a point, every one for a rectangle.
    using MeshElements = std::vector<std::pair<CsgMesh*, int>>;
    MeshElements PickMeshElements(CztView* view, int bit, const CztRect& rect) const;
    // The elements become the selection of their kind (Shift adds them to it, Ctrl removes them) as
    // one undo step of the scene-graph kernel; false without elements.
    bool SelectMeshElements(int bit, const MeshElements& elements, int flags) const;
    // Clears each kind of mesh element selection that is not empty, as undo steps of the kernel.
    void ResetMeshElementSelections() const;

private:
    CztWQProgramObjects& m_objects;
    std::map<const Cdv3DView*, std::pair<const CsgDrawContext*, std::unique_ptr<CdvSnapSceneView>>>
        m_snapViews;
};
