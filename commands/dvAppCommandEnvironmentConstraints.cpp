// Constraints between points, point names, the camera constraint and camera devices on the running
// document. Each change is one undoable step.
#include "commands/dvAppCommandEnvironment.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztLocator.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztShotKernel.h"
#include "foundation/ztMessageServer.h"
#include "markers/kernel/ztLocatorKernel.h"
#include "scenegraph/sgLocator.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dialogs/dvCamConstrDialog.h"
#include "ui/mainwindow/dialogs/dvDistanceDialog.h"
#include "ui/mainwindow/dialogs/dvSurveyDialog.h"
#include "ui/mainwindow/dvApp.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QInputDialog>

namespace {

// The selection kind whose ids are shot ids; OpenCameraConstraint compares such an id with a
// camera constraint's m_nCameraId.
constexpr int kShotKind = 1;

// The lookup context is the string "CdvCommandHandler", not this class's name. A text that has no
// translation under that context comes back as written here.
QString Tr(const char* text) { return QCoreApplication::translate("CdvCommandHandler", text); }
QString Message(int id) {
    return QString::fromStdU16String(CztMessageServer::Instance().GetMessage(id).Text());
}
CztString ToCzt(const QString& text) { return CztString(text.toStdU16String()); }

// The selected points in the entity map's order.
std::vector<CsgLocator*> SelectedPoints(CztDatabase& database) {
    // Walks the whole entity map instead of the selection list, so the order says nothing about
    // which point was picked first. The vector holds plain pointers and owns none of the points.
    std::vector<CsgLocator*> points;
    for (CztMapIterator<CztEntity*> it = database.GetEntities(); !it.IsDone(); it.Next()) {
        if (auto* point = dynamic_cast<CsgLocator*>(it.Current()); point != nullptr && point->IsSelected()) {
            points.push_back(point);
        }
    }
    return points;
}

// Builds a constraint that the database does not know yet. It stores the points' ids, not
// pointers. The caller still sets the value that belongs to the type (distance, position or plane)
// and then hands the object to AddPointConstraint.
std::unique_ptr<CztPointConstraint> ConstraintOn(int type, const QString& name,
                                                 const std::vector<CsgLocator*>& points) {
    auto constraint = std::make_unique<CztPointConstraint>(type);
    constraint->m_sName = ToCzt(name);
    for (CsgLocator* point : points) {
        constraint->AddLocatorId(point->m_nId);
    }
    return constraint;
}

} // namespace

// Counts locators whether or not they are selected, and gives 0 without a kernel or database.
int CdvAppCommandEnvironment::CountLocators() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    int count = 0;
    if (database != nullptr) {
        for (CztMapIterator<CztEntity*> it = database->GetEntities(); !it.IsDone(); it.Next()) {
            count += dynamic_cast<CsgLocator*>(it.Current()) != nullptr ? 1 : 0;
        }
    }
    return count;
}

// Takes ownership of the constraint. When the kernel is not a locator kernel, the constraint is
// destroyed on return and the document stays as it was.
void CdvAppCommandEnvironment::AddPointConstraint(std::unique_ptr<CztPointConstraint> constraint) {
    auto* locators = dynamic_cast<CztLocatorKernel*>(Kernel());
    if (locators == nullptr) {
        return;
    }
    CdvApp::BeginWaitCursor();
    // The begin and end calls pair up by hand here. A return added between them would leave the
    // action group open and the wait cursor showing.
    locators->BeginActionGroup(CztString());
    locators->AddGeometricConstraint(std::move(constraint));
    locators->EndActionGroup();
    CdvApp::EndWaitCursor();
}

void CdvAppCommandEnvironment::AddDistanceConstraint() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    // An iterator that is done at once means the document has no entities, so the dialog does not
    // open.
    if (database == nullptr || database->GetEntities().IsDone()) {
        return;
    }
    const std::vector<CsgLocator*> points = SelectedPoints(*database);
    CdvDistanceDialog dialog(App());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    auto constraint = ConstraintOn(CztPointConstraint::kDistance, Tr("distance constraint"), points);
    constraint->SetDistance(dialog.m_pSDDist->value());
    AddPointConstraint(std::move(constraint));
}

void CdvAppCommandEnvironment::AddSurveyPoint() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    if (database == nullptr) {
        return;
    }
    const std::vector<CsgLocator*> points = SelectedPoints(*database);
    // A survey position belongs to a single point: with none or two selected, the user gets the
    // warning and no dialog.
    if (points.size() != 1) {
        ZtWarningBox(App(), Tr("Warning"), Message(8003503));
        return;
    }
    CdvSurveyDialog dialog(App());
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    auto constraint = ConstraintOn(CztPointConstraint::kSurveyPoint, Message(8007038), points);
    const CztVect3<double> at = dialog.Position();
    constraint->SetPoint(at.x, at.y, at.z);
    AddPointConstraint(std::move(constraint));
}

// Unlike the distance and survey commands, this one asks nothing and adds the constraint on the
// selected points at once. An axis of 2 is passed on as 2, while 0, 3 or 7 becomes 3.
void CdvAppCommandEnvironment::AddPlanarConstraint(int axis) {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    if (database == nullptr) {
        return;
    }
    auto constraint =
        ConstraintOn(CztPointConstraint::kSharedCoordinate, Message(8007035), SelectedPoints(*database));
    // Axis 1 and 2 give the X and Y normals, anything else Z. The locator kernel keeps no planar
    // value of its own yet, so the plane passes through the origin.
    constraint->SetAxisPlane(axis == 1 || axis == 2 ? axis : 3, 0.0);
    constraint->SetValue(0.0);
    AddPointConstraint(std::move(constraint));
}

// Goes on for exactly one selected shot and returns silently otherwise. It adds no constraint
// itself; it only opens the dialog, which gets the locator kernel for that.
void CdvAppCommandEnvironment::OpenCameraConstraint() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    if (database == nullptr) {
        return;
    }
    std::vector<std::int32_t> shots;
    for (CztDequeIterator<int> it = database->GetSelection(kShotKind); !it.IsDone(); it.Next()) {
        shots.push_back(it.Current());
    }
    if (shots.size() != 1) {
        return;
    }
    for (auto it = database->GetGeometricConstraints(); !it.IsDone(); it.Next()) {
        // The list mixes constraint kinds. Point constraints fail this cast and are passed over,
        // so they do not block a camera constraint.
        auto* constraint = dynamic_cast<CztCameraConstraint*>(it.Current());
        if (constraint != nullptr && constraint->m_nCameraId == shots.front()) {
            ZtInfoBox(App(), Tr("Camera Constraint"),
                      Tr("There is already a constraint for this camera.\n You can modify it in the scene "
                         "browser"));
            return;
        }
    }
    // The QPointer turns null by itself when the dialog is destroyed, and the next call then makes
    // a new one. The locator kernel is handed over only at that moment.
    if (m_pCamConstrDialog.isNull()) {
        m_pCamConstrDialog = new CdvCamConstrDialog(App(), Qt::Dialog | Qt::WindowTitleHint);
        m_pCamConstrDialog->SetLocatorKernel(dynamic_cast<CztLocatorKernel*>(Kernel()));
    }
    // The dialog is kept between openings, so its proposed name has to be brought up to date at
    // each one.
    m_pCamConstrDialog->UpdateDefaultName();
    m_pCamConstrDialog->show();
}

void CdvAppCommandEnvironment::RenamePoints() {
    CztDatabase* database = Kernel() ? Kernel()->GetDatabase() : nullptr;
    CztKernel* kernel = Kernel();
    if (database == nullptr || !database->HasSelection(4)) {
        return;
    }
    CztDequeIterator<int> last = database->GetSelection(4);
    // Stays the proposal when the newest selected entity is not a point. With two points and then
    // a line selected, the box offers "Point", and the two points are still the ones renamed.
    QString text = QStringLiteral("Point");
    std::vector<CsgLocator*> points = SelectedPoints(*database);
    // The newest selected entity proposes its name when it is a point.
    if (auto* first = dynamic_cast<CsgLocator*>(database->GetEntity(last.Current()))) {
        text = QString::fromStdU16String(first->GetName().Text());
    }
    // getText returns an empty string on cancel, so the flag is what tells a cancel from an empty
    // label that was accepted.
    bool ok = false;
    const QString label =
        QInputDialog::getText(App(), Tr("Point label"), Tr("Enter Label:"), QLineEdit::Normal, text, &ok,
                              Qt::Dialog | Qt::WindowTitleHint);
    if (!ok) {
        return;
    }
    // The renames go as one undoable step; the kernel makes each name unique. A point shows its
    // record's name, so the node is renamed only when it has no record: naming both would spend
    // the plain name on the hidden one.
    kernel->BeginActionGroup(CztString());
    for (CsgLocator* point : points) {
        const CztLocator* record = point->GetPointRecord();
        kernel->RenameElement(record != nullptr ? record->m_nId : point->m_nId, ToCzt(label));
    }
    kernel->EndActionGroup();
}

// A new device starts from fixed values: a 36 by 24 film back, a field of view of 49.1343 and zero
// distortion. The shot kernel takes over the finished object, so everything is set before the
// call.
void CdvAppCommandEnvironment::AddCameraDevice() {
    auto* shots = dynamic_cast<CshotKernel*>(Kernel());
    if (shots == nullptr) {
        return;
    }
    auto device = std::make_unique<CztCameraDevice>();
    device->m_sName = ToCzt(Message(8000091));
    device->SetFilmBack(2, 36.0, 24.0);
    device->SetFieldOfView(1, 49.1343);
    device->SetDistortion(0, 0.0, 0.0, 0.0);
    shots->AddCameraDevice(std::move(device));
}
