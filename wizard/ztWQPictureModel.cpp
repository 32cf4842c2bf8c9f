/*
 * Models the photo board: one group per camera device, each holding the ids of its shots, plus the
 * zoom, scroll position and content height of the whole board. RebuildGroups fills the groups from
 * the database, and Relayout then sums their heights, so it has to follow any rebuild or change of
 * view size. Layout lengths and the scroll position are in unzoomed units and are converted with
 * the zoom where pixels are needed. Each group carries three pick names, by which a picked frame
 * or icon is traced back to its group.
 */
#include "wizard/ztWQPictureModel.h"

#include "database/core/ztDatabase.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztElement.h"
#include "database/elements/ztShot.h"
#include "database/kernels/ztShotKernel.h"
#include "modelling/kernel/dvkDravikKernel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// The bands of the group names: remove icons from 10, edit icons from 100, frames from 1000, all
// below the first shot id. The names are handed out from one serial for the life of the program and
// wrap inside their band, so a band never reaches the next one.
constexpr std::int64_t kRemoveFirst = 10;
constexpr std::int64_t kEditFirst = 100;
constexpr std::int64_t kFrameFirst = 1000;
constexpr std::int64_t kShotFirst = std::int64_t{1} << kElementKindShift;

std::int64_t& NameSerial() {
    static std::int64_t serial = 0;
    return serial;
}

// Wraps with the remainder: serial 95 in the remove band 10 to 99 gives 10 + 95 % 90 = 15.
// Consecutive serials therefore give distinct remove names for up to 90 groups.
int NameIn(std::int64_t first, std::int64_t end, std::int64_t serial) {
    return static_cast<int>(first + serial % (end - first));
}

QString Tr(const char* text) { return QCoreApplication::translate("CztWQPictureScene", text); }

} // namespace

// Each band includes its first name and excludes the next band's: 99 is Remove, 100 is Edit, 1000
// is Frame. Names below 10 also answer Shot.
CztWQPickKind ZtWQPickKind(std::int64_t name) {
    if (name >= kFrameFirst && name < kShotFirst) {
        return CztWQPickKind::Frame;
    }
    if (name >= kEditFirst && name < kFrameFirst) {
        return CztWQPickKind::Edit;
    }
    if (name >= kRemoveFirst && name < kEditFirst) {
        return CztWQPickKind::Remove;
    }
    return CztWQPickKind::Shot;
}

CztWQPictureGroup::CztWQPictureGroup(CztDatabase* database, CztCameraDevice* device)
    : m_pDatabase(database), m_pDevice(device) {
    // One serial feeds all three bands: serial 0 gives the names 10, 100 and 1000.
    const std::int64_t serial = NameSerial()++;
    m_nRemoveName = NameIn(kRemoveFirst, kEditFirst, serial);
    m_nEditName = NameIn(kEditFirst, kFrameFirst, serial);
    m_nFrameName = NameIn(kFrameFirst, kShotFirst, serial);
}

bool CztWQPictureGroup::Contains(std::int32_t shotId) const {
    return std::find(m_shots.begin(), m_shots.end(), shotId) != m_shots.end();
}

// Also writes to the document: the shot is assigned to this group's device, and a device still
// sized 0 x 0 takes its size and film back from the shot. A duplicate id is ignored, while an id
// the database does not know is still listed.
void CztWQPictureGroup::AddShot(std::int32_t shotId) {
    if (Contains(shotId)) {
        return;
    }
    m_shots.push_back(shotId);
    CztShot* shot = m_pDatabase != nullptr ? m_pDatabase->GetShot(shotId) : nullptr;
    if (shot == nullptr) {
        return;
    }
    shot->m_camera.SetCameraDeviceId(GetDeviceId());
    if (m_pDevice == nullptr || m_pDevice->m_nImageWidth != 0 || m_pDevice->m_nImageHeight != 0) {
        return;
    }
    const int width = shot->GetImageWidth();
    const int height = shot->GetImageHeight();
    if (width <= 0 || height <= 0) {
        return;
    }
    m_pDevice->SetImageSize(width, height);
    // This is the film back's height: 6000 x 4000 gives 36 x 24 mm, 3000 x 4000 gives 27 x 36. A
    // square photo counts as portrait and gets 36 x 36.
    const double side = width > height ? 24.0 : 36.0;
    m_pDevice->SetFilmBack(m_pDevice->m_nFilmBackStatus, side * width / height, side);
}

// Only the group's list changes; the shot stays in the document with its device id.
void CztWQPictureGroup::RemoveShot(std::int32_t shotId) {
    const auto it = std::find(m_shots.begin(), m_shots.end(), shotId);
    if (it != m_shots.end()) {
        m_shots.erase(it);
    }
}

void CztWQPictureGroup::DeleteAll(CdvkDravikKernel& modeller, CshotKernel& shots) {
    // Walks a copy, so the loop stays valid even if removing a shot changes m_shots. Each removal
    // has its own action group, and the device goes last, after the shots that refer to it.
    for (const std::int32_t id : std::vector<std::int32_t>(m_shots)) {
        modeller.BeginActionGroup(CztString());
        modeller.RemoveShot(id);
        modeller.EndActionGroup();
    }
    DeleteDevice(shots);
    m_shots.clear();
}

void CztWQPictureGroup::DeleteDevice(CshotKernel& shots) {
    if (m_pDevice != nullptr) {
        shots.DeleteCameraDevice(m_pDevice->m_nId);
        // Prevents a dangling pointer: from here on the group reports device id -1, size 0 x 0 and
        // an empty name, and a second call does nothing.
        m_pDevice = nullptr;
    }
}

std::int32_t CztWQPictureGroup::GetDeviceId() const { return m_pDevice != nullptr ? m_pDevice->m_nId : -1; }

std::pair<int, int> CztWQPictureGroup::GetImageSize() const {
    return m_pDevice != nullptr ? std::pair{m_pDevice->m_nImageWidth, m_pDevice->m_nImageHeight}
                                : std::pair{0, 0};
}

bool CztWQPictureGroup::IsSizeUnknown() const {
    const auto [width, height] = GetImageSize();
    return width == 0 && height == 0;
}

QString CztWQPictureGroup::GetDeviceName() const {
    return m_pDevice != nullptr ? QString::fromStdU16String(m_pDevice->m_sName.Text()) : QString();
}

// Fits each photo into a square tile and trims the unused strips, so rows of landscape and columns
// of portrait photos move closer together. With tile 100, both margins 10, width 450 and ten
// photos of aspect 1.5, insetV is 16.67, slotWidth 110, columns 4, rows 3 and height 3 x 76.67 +
// 10 = 240.
CztWQGroupLayout CztWQPictureGroup::Layout(double width, double tile, double margin, double marginN) const {
    CztWQGroupLayout layout;
    const auto [w, h] = GetImageSize();
    layout.aspect = (w > 0 && h > 0) ? static_cast<double>(w) / h : 1.0;
    const double r = layout.aspect;
    layout.insetV = r >= 1.0 ? (tile - tile / r) / 2.0 : 0.0;
    layout.insetH = r < 1.0 ? (tile - r * tile) / 2.0 : 0.0;
    layout.slotWidth = tile + margin - 2.0 * layout.insetH;
    // A width below one slot still shows one column.
    layout.columns = std::max(1, static_cast<int>((width - margin) / layout.slotWidth));
    const int n = static_cast<int>(m_shots.size());
    // Division rounded up: ten photos in four columns need (10 + 3) / 4 = 3 rows.
    layout.rows = (n + layout.columns - 1) / layout.columns;
    layout.height = layout.rows * (tile + marginN - 2.0 * layout.insetV) + marginN;
    // An empty group keeps the height of one full tile so that it still takes up room on the
    // board.
    if (layout.rows == 0) {
        layout.height = tile + 2.0 * marginN;
    }
    layout.contentWidth = n == 0 ? 0.0 : margin + std::min(layout.columns, n) * layout.slotWidth;
    return layout;
}

// Leaves the content height as it was; Relayout brings it up to date.
void CztWQBoardModel::SetViewSize(int width, int height) {
    m_nViewWidth = width;
    m_nViewHeight = height;
    m_nUsableWidth = static_cast<int>((width - 40) / m_dZoom);
}

// Destroys all groups, so group pointers and pick names obtained earlier no longer hold. The
// selection is left alone. Devices without shots still get a group.
void CztWQBoardModel::RebuildGroups(CztDatabase* database) {
    m_groups.clear();
    if (database == nullptr) {
        return;
    }
    for (CztMapIterator<CztCameraDevice*> it = database->GetCameraDevices(); !it.IsDone(); it.Next()) {
        CztCameraDevice* device = it.Current();
        if (device != nullptr && m_groups.find(device->m_nId) == m_groups.end()) {
            m_groups.emplace(device->m_nId, std::make_unique<CztWQPictureGroup>(database, device));
        }
    }
    // Needs the groups from the first pass: a shot whose device has none is skipped, as is one
    // with save flag 0.
    for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
        CztShot* shot = it.Current();
        if (shot == nullptr || shot->m_nSaveFlag == 0) {
            continue;
        }
        const auto group = m_groups.find(shot->m_camera.GetCameraDeviceId());
        if (group != m_groups.end()) {
            group->second->AddShot(shot->m_nId);
        }
    }
}

void CztWQBoardModel::Relayout() {
    m_nUsableWidth = static_cast<int>((m_nViewWidth - 40) / m_dZoom);
    int height = 0;
    for (const auto& [id, group] : m_groups) {
        height += static_cast<int>(group->LayoutHeight(m_nUsableWidth, kTileSize, kTileMargin, kTileMargin) +
                                   kGroupGap);
    }
    // Each group added a gap after itself; the last one is taken off again.
    m_nContentHeight = m_groups.empty() ? 0 : height - kGroupGap;
}

void CztWQBoardModel::SetZoom(double zoom) {
    const double clamped = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Keeps scroll times zoom constant, so the pixel offset stays put: at double the zoom, a
    // scroll of 100 becomes 50. The old zoom is needed here, hence the assignment afterwards.
    m_dScroll = m_dScroll * m_dZoom / clamped;
    m_dZoom = clamped;
    Relayout();
}

// Positive pixels move towards the top. The position is held between 0 and the bottom, and returns
// to 0 once content plus extra fits the view.
void CztWQBoardModel::ScrollBy(double pixels) {
    const double view = m_nViewHeight / m_dZoom;
    if (view < m_nContentHeight + kScrollExtra) {
        const double bottom = m_nContentHeight - view + kScrollExtra;
        m_dScroll = std::max(0.0, std::min(m_dScroll - pixels / m_dZoom, bottom));
    } else {
        m_dScroll = 0.0;
    }
}

// Converts to pixels for a scroll bar. The maximum turns negative when the content is shorter than
// the view, and reset affects only the returned value, not the stored scroll position.
CztWQScrollRange CztWQBoardModel::ScrollRange(bool reset) const {
    CztWQScrollRange range;
    const int extra = static_cast<int>(m_dZoom * kScrollExtra);
    range.maximum = static_cast<int>(m_nContentHeight * m_dZoom - m_nViewHeight + extra);
    range.pageStep = m_nViewHeight;
    range.value = reset ? 0 : static_cast<int>(m_dZoom * m_dScroll);
    return range;
}

// Counts straight from the database, so shots that RebuildGroups skips are included. The photo
// count is handed out even when the text is empty; otherwise the text reads like "2 groups with a
// total of 15 Photos".
QString CztWQBoardModel::CountText(CztDatabase* database, int* photoCount) {
    int photos = 0;
    int groups = 0;
    if (database != nullptr) {
        for (CztMapIterator<CztShot*> it = database->GetShots(); !it.IsDone(); it.Next()) {
            ++photos;
        }
        for (CztMapIterator<CztCameraDevice*> it = database->GetCameraDevices(); !it.IsDone(); it.Next()) {
            ++groups;
        }
    }
    if (photoCount != nullptr) {
        *photoCount = photos;
    }
    if (groups <= 0 || photos <= 0) {
        return {};
    }
    const QString groupWord = groups <= 1 ? Tr(" group with a total of ") : Tr(" groups with a total of ");
    const QString photoWord = photos <= 1 ? Tr(" Photo") : Tr(" Photos");
    return QString::number(groups) + groupWord + QString::number(photos) + photoWord;
}

// The board owns the returned group; the pointer holds until the next RebuildGroups.
CztWQPictureGroup* CztWQBoardModel::FindGroupByFrameName(int name) const {
    for (const auto& [id, group] : m_groups) {
        if (group->m_nFrameName == name) {
            return group.get();
        }
    }
    return nullptr;
}

CztWQPictureGroup* CztWQBoardModel::FindGroupByEditName(int name) const {
    for (const auto& [id, group] : m_groups) {
        if (group->m_nEditName == name) {
            return group.get();
        }
    }
    return nullptr;
}

CztWQPictureGroup* CztWQBoardModel::FindGroupByRemoveName(int name) const {
    for (const auto& [id, group] : m_groups) {
        if (group->m_nRemoveName == name) {
            return group.get();
        }
    }
    return nullptr;
}

// AddShot does not take a shot out of its former group, so moving one needs RemoveShot there as
// well; otherwise the first group found wins.
CztWQPictureGroup* CztWQBoardModel::GroupOfShot(std::int32_t shotId) const {
    for (const auto& [id, group] : m_groups) {
        if (group->Contains(shotId)) {
            return group.get();
        }
    }
    return nullptr;
}

// The first selected shot alone decides; null for an empty selection or a shot in no group.
CztWQPictureGroup* CztWQBoardModel::GroupOfFirstSelected() const {
    return m_selection.empty() ? nullptr : GroupOfShot(m_selection.front());
}
