#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CdvkDravikKernel;
class CshotKernel;
class CztCameraDevice;
class CztDatabase;

// Kinds of the board's pick names. Tiles are named by their shot's id (kind 1 in the top byte);
// each kind of group name keeps to its own band below that, whatever the number of groups made.
enum class CztWQPickKind { Frame, Edit, Remove, Shot };
CztWQPickKind ZtWQPickKind(std::int64_t name);

// The arithmetic of one group's tiles for an available width, tile size and margins.
struct CztWQGroupLayout {
    double aspect = 1.0;    // image width / height of the device, 1 when unknown
    double insetV = 0.0;    // vertical inset of a landscape tile in its square box
    double insetH = 0.0;    // horizontal inset of a portrait tile
    double slotWidth = 0.0; // distance from one tile to the next
    int columns = 1;        // at least one, however narrow the width
    int rows = 0;
    double height = 0.0;
    double contentWidth = 0; // 0 without photos
};

// One camera device of the board and the shots that use it.
class CztWQPictureGroup {
public:
    // Takes the next pick names. The device (owned by the database) may be null.
    CztWQPictureGroup(CztDatabase* database, CztCameraDevice* device);

    bool Contains(std::int32_t shotId) const;
    // Appends the shot and moves it onto this device; a device without a size takes the shot's.
    void AddShot(std::int32_t shotId);
    void RemoveShot(std::int32_t shotId);
    // Removes every shot (one undo group each) and deletes the device.
    void DeleteAll(CdvkDravikKernel& modeller, CshotKernel& shots);
    void DeleteDevice(CshotKernel& shots);
    std::int32_t GetDeviceId() const;
    std::pair<int, int> GetImageSize() const;
    bool IsSizeUnknown() const;
    QString GetDeviceName() const;
    CztCameraDevice* Device() const { return m_pDevice; }
    CztWQGroupLayout Layout(double width, double tile, double margin, double marginN) const;
    double LayoutHeight(double width, double tile, double margin, double marginN) const {
        return Layout(width, tile, margin, marginN).height;
    }

    std::vector<std::int32_t> m_shots;
    int m_nFrameName;
    int m_nEditName;
    int m_nRemoveName;

private:
    CztDatabase* m_pDatabase;
    CztCameraDevice* m_pDevice;
};

// The scroll bar's range as the board sets it.
struct CztWQScrollRange {
    int maximum = 0;
    int pageStep = 0;
    int value = 0;
};

// The board without its widget: the groups built from the database, the layout, zoom, scrolling
// and the count text. All lengths are content units unless named pixels.
class CztWQBoardModel {
public:
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 2.0;
    static constexpr int kGroupGap = 40;
    static constexpr int kTileSize = 90;
    static constexpr int kTileMargin = 16;
    static constexpr int kScrollExtra = 70;

    // The widget's size in pixels.
    void SetViewSize(int width, int height);
    int ViewWidth() const { return m_nViewWidth; }
    int ViewHeight() const { return m_nViewHeight; }

    // One group per camera device, the shots added to their devices' groups; new pick names.
    void RebuildGroups(CztDatabase* database);
    void ClearGroups() { m_groups.clear(); }
    void Relayout();
    // Clamped to [0.5, 2]; the pixel row at the top stays. The caller scrolls by 0 after.
    void SetZoom(double zoom);
    // d pixels towards the top, clamped to the content.
    void ScrollBy(double pixels);
    CztWQScrollRange ScrollRange(bool reset) const;
    // "N group(s) with a total of P Photo(s)", empty without devices or shots; P counts hidden
    // shots too.
    static QString CountText(CztDatabase* database, int* photoCount = nullptr);

    CztWQPictureGroup* FindGroupByFrameName(int name) const;
    CztWQPictureGroup* FindGroupByEditName(int name) const;
    CztWQPictureGroup* FindGroupByRemoveName(int name) const;
    CztWQPictureGroup* GroupOfShot(std::int32_t shotId) const;
    CztWQPictureGroup* GroupOfFirstSelected() const;

    double m_dZoom = 0.9;
    double m_dLeftOffset = 0.0;
    double m_dScroll = 0.0;
    int m_nContentHeight = 0;
    int m_nUsableWidth = 850;
    std::map<std::int32_t, std::unique_ptr<CztWQPictureGroup>> m_groups;
    std::vector<std::int32_t> m_selection;
    int m_nSelectionGroup = 0;

private:
    int m_nViewWidth = 890;
    int m_nViewHeight = 432;
};
