/*
 * Flattens a database into labelled text lines. One pass visits the sections in a fixed order;
 * each section walks its elements, builds a label from the kind and id, and hands label and value
 * to an Add overload, all of which end in the same list of lines. Camera records share one helper,
 * so a shot, a stitch and the render settings describe a camera alike. Elements of a type the dump
 * does not know still leave a line where they have an id or a name, so that a lost element shows
 * up.
 */
#pragma once

// Every value a project document can carry into a database, one line each, numbers to the bit
// (hexadecimal floating point), so that two databases compare line by line. Scene nodes and
// materials are those of the fake document scene.
#include "database/core/ztDatabase.h"
#include "database/core/ztDocumentPreferences.h"
#include "database/elements/ztCameraDevice.h"
#include "database/elements/ztContour.h"
#include "database/elements/ztGeometricConstraint.h"
#include "database/elements/ztHotSpot.h"
#include "database/elements/ztKeyFrame.h"
#include "database/elements/ztLocator.h"
#include "database/elements/ztMappingGroup.h"
#include "database/elements/ztMarkerDatabase.h"
#include "database/elements/ztProperty.h"
#include "database/elements/ztShot.h"
#include "database/elements/ztShotMask.h"
#include "database/elements/ztStitch.h"
#include "database/elements/ztXreference.h"
#include "imagefile/exif/ztExifTagList.h"
#include "tests/docio/documentBytes.h"
#include "tests/docio/ztFakeDocumentScene.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlValues.h"
#include "ztml/save/ztmlDocumentFile.h"

#include <cstdio>
#include <string>
#include <vector>

// Meant for one dump per object: the lines gather in a member that is never cleared.
class CztDatabaseDump {
public:
    // Keeps a reference, so the database must outlive this object. It is not const because the
    // marker store is reordered during the dump.
    explicit CztDatabaseDump(CztDatabase& database) : m_database(database) {}

    // The order of these calls is the order of the output, and two dumps compare line by line, so
    // both sides must come from the same sequence. A second call on the same object would append
    // all the sections again after the first ones.
    std::vector<std::string> Lines() {
        Locators();
        Constraints();
        Devices();
        Shots();
        Markers();
        Stitches();
        Contours();
        KeyFrames();
        Xreferences();
        Materials();
        MappingGroups();
        Entities();
        Rest();
        return m_lines;
    }

private:
    // Hexadecimal floating point loses no bits: 0.1 becomes 0x1.999999999999ap-4, and a
    // neighbouring double gives another text. Zero and minus zero differ too. The longest finite
    // double takes about 24 characters, well within the buffer.
    static std::string Number(double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%a", value);
        return text;
    }
    // The quotes make an empty text and blanks at either end visible in the line.
    static std::string Text(const CztString& text) { return "\"" + text.ToUtf8() + "\""; }

    // The other overloads turn their value into text and end here, so the "label: value" form is
    // set in this one place.
    void Add(const std::string& what, const std::string& value) { m_lines.push_back(what + ": " + value); }
    void Add(const std::string& what, double value) { Add(what, Number(value)); }
    void Add(const std::string& what, long long value) { Add(what, std::to_string(value)); }
    void Add(const std::string& what, int value) { Add(what, std::to_string(value)); }
    // The explicit std::string matters: a plain character pointer converts to bool in preference
    // to std::string, so without it this overload would call itself without end. For the same
    // reason literals passed to Add elsewhere are wrapped.
    void Add(const std::string& what, bool value) { Add(what, std::string(value ? "true" : "false")); }
    void Add(const std::string& what, const CztString& value) { Add(what, Text(value)); }
    // Joins the values with single blanks. The pointer carries no length, so count must not exceed
    // the array behind it; a count of 0 reads nothing and leaves a line with an empty value.
    void Add(const std::string& what, const double* values, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += (i > 0 ? " " : "") + Number(values[i]);
        }
        Add(what, text);
    }
    void Add(const std::string& what, const CztVect3<double>& v) {
        const double values[3] = {v.x, v.y, v.z};
        Add(what, values, 3);
    }

    // Brackets set an id apart from a plain number in the same label, as in "shot [3] mask 0
    // [12]", where 0 is the frame.
    static std::string Id(std::int32_t id) { return "[" + std::to_string(id) + "]"; }

    // Writes the whole record even when it is not calibrated, so leftover values in an unused
    // record count as a difference too. The label passed in must name the owner, because the lines
    // themselves only name the fields.
    void Record(const std::string& what, const CztCamParam& r) {
        Add(what + " calibrated", r.calibrated);
        Add(what + " type", r.type);
        Add(what + " position", r.position);
        Add(what + " rotation", r.rotation.m, 9);
        // The order follows the label below: the fourth to sixth numbers are the distortion, the
        // seventh the aspect and the last two the size.
        const double intrinsics[9] = {r.focal,    r.cx,     r.cy,    r.disto[0], r.disto[1],
                                      r.disto[2], r.aspect, r.width, r.height};
        Add(what + " focal cx cy disto aspect size", intrinsics, 9);
        Add(what + " fish-eye radius", r.fisheyeRadius);
    }

    void Locators() {
        for (auto it = m_database.GetLocators(); !it.IsDone(); it.Next()) {
            const CztLocator& l = *it.Current();
            const std::string at = "locator " + Id(l.m_nId);
            Add(at + " name", l.m_sName);
            Add(at + " kind origin", std::to_string(l.m_nKind) + " " + std::to_string(l.m_nOrigin));
            // "none" keeps a locator without a position apart from one placed at the origin; the
            // numbers behind a cleared flag are not written.
            Add(at + " position", l.m_bHasPosition
                                      ? Number(l.m_dPosition[0]) + " " + Number(l.m_dPosition[1]) + " " +
                                            Number(l.m_dPosition[2])
                                      : std::string("none"));
            Add(at + " colour", l.m_bHasColour
                                    ? std::to_string(l.m_colour[0]) + " " + std::to_string(l.m_colour[1]) +
                                          " " + std::to_string(l.m_colour[2])
                                    : std::string("none"));
            // Only the number of entries is written, not their contents. The cast is needed
            // because an unsigned size converts equally well to several Add overloads and the call
            // would be ambiguous.
            Add(at + " shots left", static_cast<int>(l.m_values.size()));
        }
    }

    void Constraints() {
        for (auto it = m_database.GetGeometricConstraints(); !it.IsDone(); it.Next()) {
            const std::string at = "constraint " + Id(it.CurrentId());
            const auto* camera = dynamic_cast<const CztCameraConstraint*>(it.Current());
            if (camera == nullptr) {
                // A constraint that is not a camera constraint still leaves its id, so its
                // presence is compared although its values are not.
                Add(at, std::string("of another kind"));
                continue;
            }
            Add(at + " name", camera->m_sName);
            Add(at + " camera", camera->m_nCameraId);
            Add(at + " position", camera->GetPosition());
            Add(at + " up", camera->GetUpVector());
        }
    }

    void Devices() {
        for (auto it = m_database.GetCameraDevices(); !it.IsDone(); it.Next()) {
            const CztCameraDevice& d = *it.Current();
            const std::string at = "device " + Id(d.m_nId);
            Add(at + " name", d.m_sName);
            // Seven codes on one line: lens kind, model type, then the statuses of film back,
            // field of view, distortion, principal point and radius. A difference in the fifth
            // number is therefore the distortion status.
            Add(at + " kinds and statuses",
                std::to_string(d.m_nLensKind) + " " + std::to_string(d.GetModelType()) + " " +
                    std::to_string(d.m_nFilmBackStatus) + " " + std::to_string(d.m_nFieldOfViewStatus) + " " +
                    std::to_string(d.m_nDistortionStatus) + " " + std::to_string(d.m_nPrincipalPointStatus) +
                    " " + std::to_string(d.m_nRadiusStatus));
            // In the resulting line numbers 4 to 6 are the distortion and 7 and 8 the principal
            // point. The count of 10 passed below has to grow with this array.
            const double values[10] = {
                d.m_dFilmBackWidth, d.m_dFilmBackHeight, d.m_dFieldOfView,       d.m_dDistortion[0],
                d.m_dDistortion[1], d.m_dDistortion[2],  d.m_dPrincipalPoint[0], d.m_dPrincipalPoint[1],
                d.m_dRadius,        d.m_dHdValue};
            Add(at + " values", values, 10);
            Add(at + " size", std::to_string(d.m_nImageWidth) + " " + std::to_string(d.m_nImageHeight));
            Add(at + " response", d.GetResponse().data(), static_cast<int>(d.GetResponse().size()));
        }
    }

    void Shots() {
        for (auto it = m_database.GetShots(); !it.IsDone(); it.Next()) {
            CztShot& s = *it.Current();
            const std::string at = "shot " + Id(s.m_nId);
            Add(at + " name", s.m_sName);
            Add(at + " image", s.GetImagePath());
            Add(at + " hash", s.GetImageHash());
            Add(at + " size kind turn",
                std::to_string(s.GetImageWidth()) + " " + std::to_string(s.GetImageHeight()) + " " +
                    std::to_string(s.GetKind()) + " " + std::to_string(s.GetTransformation()));
            Add(at + " frames", std::to_string(s.GetFirstFrame()) + " " + std::to_string(s.GetLastFrame()) +
                                    " " + std::to_string(s.GetFrameStep()) + " " +
                                    std::to_string(s.GetCurrentFrame()));
            Add(at + " enabled", s.IsEnabled());
            double row = 0.0;
            double column = 0.0;
            // Fills both variables by reference, so it has to run before the array below copies
            // them.
            s.GetRowColumn(row, column);
            const double values[5] = {s.GetDepth(), row, column, s.GetPlaneValue(),
                                      s.GetEqualizationWeight()};
            Add(at + " depth row column plane weight", values, 5);
            Add(at + " field planes status", std::to_string(s.GetFieldMode()) + " " +
                                                 std::to_string(s.GetPlaneCount()) + " " +
                                                 std::to_string(s.m_nStatusFlags));
            Add(at + " device", s.m_camera.GetCameraDeviceId());
            // Starts at -1 and not at the first frame, so a record kept under -1 is written as
            // well. With a last frame of 0 the frames asked for are -1 and 0.
            for (int frame = -1; frame <= s.GetLastFrame(); ++frame) {
                // A new record for each frame, so nothing from the previous frame can carry over.
                // Frames for which the camera reports no record leave no line.
                CztCamParam record;
                if (s.m_camera.GetFrameParams(record, frame)) {
                    Record(at + " camera " + std::to_string(frame), record);
                }
            }
            // Without equalization data the pointer is null and the shot simply gets no such
            // lines.
            if (const auto* pairs = s.GetEqualization()) {
                for (const auto& [key, pair] : *pairs) {
                    const std::string of = at + " equalization " + std::to_string(key);
                    Add(of + " first", pair.m_dFirst);
                    Add(of + " values", pair.m_dValues, 6);
                    Add(of + " size", std::to_string(pair.m_nWidth) + " " + std::to_string(pair.m_nHeight));
                    // The table goes on one line, each number followed by a blank; an empty table
                    // still leaves its label.
                    std::string table;
                    for (const std::int32_t v : pair.m_table) {
                        table += std::to_string(v) + " ";
                    }
                    Add(of + " table", table);
                }
            }
            for (const std::int32_t frame : s.GetExifFrames()) {
                const CztExifTagList* list = s.GetExifOfFrame(frame);
                // The null test sits in the loop condition, so a frame listed without a tag list
                // is passed over.
                for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
                    const CztExifTag& tag = list->GetAt(i);
                    std::string bytes;
                    for (const std::uint8_t b : tag.data) {
                        // Converting each byte to a number writes 255 as "255"; appending the byte
                        // itself would put a raw character into the line.
                        bytes += std::to_string(b) + " ";
                    }
                    // The label holds frame and tag number, the value type, count, bytes and text.
                    // Type 3, count 1 and bytes 8 and 0 read "3 1 8 0 " followed by the text.
                    Add(at + " exif " + std::to_string(frame) + " " + std::to_string(tag.tag),
                        std::to_string(tag.type) + " " + std::to_string(tag.count) + " " + bytes +
                            tag.text1.ToUtf8());
                }
            }
            // A shot without a mask, or with a mask of another type, fails the cast and writes
            // nothing.
            if (const auto* mask = dynamic_cast<const CztMaskContour*>(s.GetMask())) {
                for (const auto& [frame, contours] : mask->GetFrames()) {
                    for (const auto& [id, contour] : contours) {
                        // Only the frame and id of the contour are recorded here, not its shape.
                        Add(at + " mask " + std::to_string(frame) + " " + Id(id), std::string("contour"));
                    }
                }
            }
        }
    }

    void Markers() {
        CztMarkerDatabase& markers = m_database.GetMarkerDatabase();
        // Has to come before the rows are read by position: the keys and the record of a marker
        // are fetched separately with the same index, and a reorder in between would pair them
        // wrongly.
        markers.Reorder();
        for (int i = 0; i < markers.GetCount(); ++i) {
            const CztMultiKey& keys = markers.KeysAt(0, i);
            const CztMarker& m = markers.RecordAt(0, i);
            // The four keys form the label, the last two bracketed as ids, so a marker is
            // identified by its keys and not by its row.
            const std::string at = "marker " + std::to_string(keys[0]) + " " + std::to_string(keys[1]) + " " +
                                   Id(keys[2]) + " " + Id(keys[3]);
            const double values[6] = {m.m_dX, m.m_dY, m.m_dZ, m.m_dResidual, m.m_dSecondError, m.m_dScale};
            Add(at + " values", values, 6);
            Add(at + " state 3d link", std::to_string(m.m_nState) + " " + (m.m_b3D ? "3d" : "2d") + " " +
                                           std::to_string(m.m_nLinkValue));
        }
        for (auto it = m_database.GetShots(); !it.IsDone(); it.Next()) {
            CztLocatorRanges ranges;
            // Asked first so that a shot without ranges gives no line instead of one with default
            // values.
            if (markers.HasShotRanges(it.CurrentId())) {
                markers.GetShotRanges(it.CurrentId(), ranges);
                std::string text;
                for (int c = 0; c < 4; ++c) {
                    // Each of the four ranges reads low-high, so 2 and 9 give "2-9 ". A negative
                    // low keeps its sign: -1 and 4 give "-1-4 ".
                    text += std::to_string(ranges.low[c]) + "-" + std::to_string(ranges.high[c]) + " ";
                }
                Add("ranges " + Id(it.CurrentId()), text);
            }
        }
    }

    void Stitches() {
        for (auto it = m_database.GetStitches(); !it.IsDone(); it.Next()) {
            CztStitch& s = *it.Current();
            const std::string at = "stitch " + Id(s.m_nId);
            Add(at + " name", s.m_sName);
            std::string shots;
            for (const auto& [id, shot] : s.m_shots) {
                shots += std::to_string(id) + " ";
            }
            Add(at + " shots", shots);
            std::string links;
            for (const auto& [a, row] : s.m_links) {
                for (const auto& [b, linked] : row) {
                    // The trailing sign is the stored flag: "3-5+ " is a linked pair, "3-7- " a
                    // pair that is present but not linked. A pair missing from the map is thus
                    // told apart from one set to false.
                    links += std::to_string(a) + "-" + std::to_string(b) + (linked ? "+ " : "- ");
                }
            }
            Add(at + " links", links);
            // The three fixed cameras are written for each stitch, calibrated or not; the first
            // line of each record tells which. The cameras by frame follow only as far as the map
            // holds them.
            Record(at + " first camera", s.m_firstCamera);
            Record(at + " second camera", s.m_secondCamera);
            Record(at + " third camera", s.m_thirdCamera);
            for (const auto& [frame, record] : s.m_frameCameras) {
                Record(at + " frame camera " + std::to_string(frame), record);
            }
            Add(at + " orientation", s.m_dOrientation, 9);
            Add(at + " value", s.GetValue());
            Add(at + " distortion", s.GetDistortion(), 3);
            Add(at + " principal point", s.GetPrincipalPoint(), 2);
            Add(at + " radius fov", std::to_string(s.GetRadius()) + " " + Number(s.m_dFieldOfView));
            Add(at + " values", s.m_dValues, 6);
            Add(at + " statuses", std::to_string(s.m_nDistortionStatus) + " " +
                                      std::to_string(s.m_nPrincipalPointStatus) + " " +
                                      std::to_string(s.m_nLensKind) + " " + (s.m_bFlag ? "1" : "0"));
        }
        // The render settings belong to the database and not to a stitch, so they come once after
        // the loop, even when there are no stitches.
        CztLoomaryRenderParams& p = m_database.GetLoomaryRenderParams();
        Add("render codes", std::to_string(p.m_nRenderCodeA) + " " + std::to_string(p.m_nRenderCodeB) + " " +
                                std::to_string(p.m_nRenderCodeC) + " " + std::to_string(p.m_nOutputKind));
        Add("render output", p.m_sOutputFolder.ToUtf8() + " " + p.m_sOutputFileName.ToUtf8() + " " +
                                 std::to_string(p.m_nOutputWidth) + " " + std::to_string(p.m_nOutputHeight));
        Record("render camera", p.m_camera);
        Add("render value", p.m_dValue);
    }

    void Contours() {
        for (auto it = m_database.GetContours(); !it.IsDone(); it.Next()) {
            const std::string at = "contour " + Id(it.CurrentId());
            Add(at + " name kind",
                it.Current()->m_sName.ToUtf8() + " " + std::to_string(it.Current()->GetKind()));
            // The three casts are separate tests and not alternatives, so a contour that satisfies
            // more than one gets the lines of each. One that satisfies none keeps just its name
            // and kind.
            if (const auto* polygon = dynamic_cast<const CztPolygon2D*>(it.Current())) {
                for (auto node = polygon->GetNodes(); !node.IsDone(); node.Next()) {
                    const double xy[2] = {node.Current().position.x, node.Current().position.y};
                    Add(at + " node", xy, 2);
                }
            }
            if (const auto* polygon = dynamic_cast<const CztPolygon3D*>(it.Current())) {
                for (auto node = polygon->GetNodes(); !node.IsDone(); node.Next()) {
                    Add(at + " node", node.Current().position);
                }
            }
            if (const auto* spot = dynamic_cast<const CztHotSpot*>(it.Current())) {
                Add(at + " hot spot", spot->m_strFirstText.ToUtf8() + " " + spot->m_strSecondText.ToUtf8() +
                                          " " + std::to_string(spot->m_nLinkKind) + " " +
                                          std::to_string(spot->m_nTargetKind));
                Add(at + " hot spot values", spot->m_dValues, 12);
            }
        }
    }

    void KeyFrames() {
        for (auto it = m_database.GetKeyFrames(); !it.IsDone(); it.Next()) {
            const CztKeyFrame& k = *it.Current();
            const std::string at = "key " + Id(k.m_nId);
            // After time and field of view come three numbers of position, then the orientation as
            // x, y, z and w, with w last.
            const double values[9] = {k.m_dTime,         k.m_dFieldOfView,  k.m_position.x,
                                      k.m_position.y,    k.m_position.z,    k.m_orientation.x,
                                      k.m_orientation.y, k.m_orientation.z, k.m_orientation.w};
            Add(at + " time fov position orientation", values, 9);
        }
    }

    void Xreferences() {
        for (auto it = m_database.GetXreferences(); !it.IsDone(); it.Next()) {
            const CztXreference& x = *it.Current();
            Add("xref " + Id(x.m_nId), x.GetUrl().ToUtf8() + " " + std::to_string(x.GetPartKind()) + " " +
                                           x.GetReferenceId().ToUtf8());
        }
    }

    void Materials() {
        for (auto it = m_database.GetMaterials(); !it.IsDone(); it.Next()) {
            const std::string at = "material " + Id(it.CurrentId());
            Add(at + " name", it.Current()->m_sName);
            // Transparency and colour can only be read from the fake scene's material; another
            // type is compared by name alone.
            if (const auto* fake = dynamic_cast<const CztFakeMaterial*>(it.Current())) {
                Add(at + " transparency", fake->m_data.transparency);
                Add(at + " colour", std::to_string(fake->m_data.colour[0]) + " " +
                                        std::to_string(fake->m_data.colour[1]) + " " +
                                        std::to_string(fake->m_data.colour[2]));
            }
        }
    }

    void MappingGroups() {
        for (auto it = m_database.GetMappingGroups(); !it.IsDone(); it.Next()) {
            const CztMappingGroup& g = *it.Current();
            const std::string at = "mapping group " + Id(g.m_nId);
            Add(at + " name", g.m_sName);
            // Entity and material appear as ids only; their own contents come from Entities and
            // Materials.
            Add(at + " mesh material mode", std::to_string(g.GetEntityId()) + " " +
                                                std::to_string(g.GetMaterialId()) + " " +
                                                std::to_string(g.GetMode()));
            const double values[2] = {g.GetScale(), g.GetRatio()};
            Add(at + " scale ratio", values, 2);
        }
    }

    void Entities() {
        for (auto it = m_database.GetEntities(); !it.IsDone(); it.Next()) {
            const CztFakeSceneNode* node = CztFakeDocumentScene::Node(it.Current());
            const std::string at = "node " + Id(it.CurrentId());
            Add(at + " name", it.Current()->m_sName);
            // An entity with no fake scene node has only its name written; the jump also skips its
            // named properties at the end of the loop.
            if (node == nullptr) {
                continue;
            }
            Add(at + " kind", static_cast<int>(node->m_kind));
            // A node without a parent is written as -1, so moving a node to the top level shows as
            // a change.
            Add(at + " parent", node->m_pParent != nullptr ? node->m_pParent->m_nId : -1);
            const CztSceneTransform& t = node->m_transform;
            // Pairing each name with its value keeps label and field together. The braced list
            // needs one common type, so a part that is not the same vector type cannot join it and
            // needs its own Add.
            for (const auto& [part, value] :
                 {std::pair{"translation", t.translation}, std::pair{"rotation", t.rotation},
                  std::pair{"scaling", t.scaling}, std::pair{"scaling pivot", t.scalingPivot},
                  std::pair{"scaling compensation", t.scalingPivotCompensation},
                  std::pair{"rotation pivot", t.rotationPivot},
                  std::pair{"rotation compensation", t.rotationPivotCompensation},
                  std::pair{"rotation axis", t.rotationAxis}}) {
                Add(at + " " + part, value);
            }
            for (const CztVect3<double>& p : node->m_points) {
                Add(at + " point", p);
            }
            for (const CztVect3<double>& p : node->m_vertices) {
                Add(at + " vertex", p);
            }
            // Faces and their groups are parallel lists: the group list must have at least as many
            // entries as there are faces. Corners 0, 1, 2 in group 4 read "0 1 2 group 4".
            for (std::size_t f = 0; f < node->m_faces.size(); ++f) {
                std::string corners;
                for (const int c : node->m_faces[f]) {
                    corners += std::to_string(c) + " ";
                }
                Add(at + " face", corners + "group " + std::to_string(node->m_faceGroups[f]));
            }
            // From here on the data of a special kind is written only for a node of that kind, so
            // unused defaults in the other members stay out of the comparison.
            if (node->m_kind == CztSceneNodeKind::kCamera) {
                Add(at + " camera", node->m_camera.name.ToUtf8() + " " + Number(node->m_camera.fieldOfView));
            }
            if (node->m_kind == CztSceneNodeKind::kCompactMesh) {
                Add(at + " compact mesh", std::to_string(node->m_compactMesh.xrefId) + " " +
                                              std::to_string(node->m_compactMesh.quality) + " " +
                                              node->m_compactMesh.keptText.ToUtf8());
            }
            if (node->m_kind == CztSceneNodeKind::kWorldSpace) {
                const CztSceneWorldSpace& w = node->m_worldSpace;
                // One line of ids in a fixed order: the origin, the triples of the axes, then the
                // two ids of the distance.
                std::string ids = std::to_string(w.origin);
                for (const auto& triple : w.axisIds) {
                    for (const std::int32_t id : triple) {
                        ids += " " + std::to_string(id);
                    }
                }
                ids += " " + std::to_string(w.distanceIds[0]) + " " + std::to_string(w.distanceIds[1]);
                Add(at + " world space ids", ids);
                // The two flags become words at the end of the line, and a flag that is not set
                // leaves its word out.
                Add(at + " world space values",
                    std::to_string(w.axisDirections[0]) + " " + std::to_string(w.axisDirections[1]) + " " +
                        Number(w.distance) + " " + Number(w.measuredLength) + " " +
                        (w.defined ? "defined" : "") + (w.hasReferencePair ? " pair" : ""));
            }
            if (node->m_kind == CztSceneNodeKind::kLocator) {
                Add(at + " locator", node->m_nPointId);
            }
            // Being a texture is a flag beside the kind, so this line can follow those of whatever
            // kind the node has.
            if (node->m_bIsTexture) {
                Add(at + " texture", node->m_texture.path.ToUtf8());
            }
            for (int i = 0; i < it.Current()->GetNamedPropertyCount(); ++i) {
                const CztProperty* p = it.Current()->GetNamedProperty(i);
                // Stays empty when the property is none of the four types below; the line with its
                // name is written all the same.
                std::string value;
                if (const auto* b = dynamic_cast<const CztBoolProperty*>(p)) {
                    value = b->m_bValue ? "true" : "false";
                } else if (const auto* n = dynamic_cast<const CztIntProperty*>(p)) {
                    value = std::to_string(n->m_nValue);
                } else if (const auto* d = dynamic_cast<const CztDoubleProperty*>(p)) {
                    value = Number(d->m_dValue);
                } else if (const auto* s = dynamic_cast<const CztStringProperty*>(p)) {
                    value = s->m_sValue.ToUtf8();
                }
                Add(at + " property " + p->m_sName.ToUtf8(), value);
            }
        }
    }

    // Not the document kind: it follows the label of the program that wrote the document, which a
    // save replaces with its own.
    void Rest() {
        Add("document id", m_database.CopyDocumentId());
        // These two collections are compared by their number of elements only.
        Add("calibration elements", m_database.GetCalibElements().Count());
        Add("calibration manipulators", m_database.GetMonoCalibrationManips().Count());
        // The document preferences as their element writes them.
        CztmlDocument document;
        // The preferences can only be written into a document element, so a temporary document
        // with a project is built around them. It has to live until its bytes are taken below.
        CztmlPreferences* preferences = document.CreateProject()->AddPreferences();
        m_database.GetDocumentPreferences().WriteToDocument(preferences);
        std::string bytes = ZtDocumentBytes(document, false);
        // Drops everything before the PREFS tag, so the head of the temporary document does not
        // enter the comparison. If the tag were absent, find would return npos and substr would
        // throw std::out_of_range. The rest, closing tags included, is a single entry in the list.
        Add("preferences", bytes.substr(bytes.find("<PREFS")));
    }

    CztDatabase& m_database;
    // Grows only through the string overload of Add, in the order of the calls.
    std::vector<std::string> m_lines;
};

// Uses a new dump object for each call, so the lines of two databases never mix. Call it once per
// database and compare the returned lists.
inline std::vector<std::string> ZtDatabaseDump(CztDatabase& database) {
    return CztDatabaseDump(database).Lines();
}
