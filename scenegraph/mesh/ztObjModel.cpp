/*
 * Reads Wavefront OBJ models and their MTL libraries into triangle groups and materials, and
 * writes them back as text. A load reads the whole file into memory and parses it twice, first to
 * count and size the arrays, then to fill them; the library is read during the first pass so that
 * groups can be tied to materials by name before the faces arrive. Faces naming no vertex are then
 * removed, and the writers rely on that, since they index the positions without checks. Saving
 * either copies the source file, when nothing has changed, or formats text through a buffered
 * atomic file. The parsing helpers report failure by returning false, which ends the pass and
 * fails the load.
 */
#include "scenegraph/mesh/ztObjModel.h"

#include "foundation/ztAtomicFile.h"
#include "foundation/ztPath.h"
#include "image/ztImage.h"
#include "imagefile/loaders/ImageLoaderRegistry.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flushes after each line so that progress shows at once even when stdout is a pipe, where stdio
// would otherwise hold the text back until its buffer fills.
void Print(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The whole file; pipes too, so it reads to the end rather than to a size known beforehand.
bool ReadFile(const CztString& path, std::string& text) {
    std::string native;
    if (!ZtNativePath(path, native)) {
        return false;
    }
    // One open only: a pipe's writer is met by this reader, not by a probe that goes again.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    text.clear();
    struct stat st {};
    // Opening a directory for reading succeeds on POSIX systems, so it has to be turned away here,
    // before any read.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Only a regular file has a size worth reserving for; for a pipe st_size says nothing about
    // what will arrive. The size is merely a hint, as the text grows by whatever the blocks
    // deliver.
    if (S_ISREG(st.st_mode)) {
        text.reserve(static_cast<std::size_t>(st.st_size));
    }
    const bool ok = ZtReadBlocks(fd, [&text](const char* data, std::size_t size) {
        text.append(data, size);
        return true;
    });
    ::close(fd);
    return ok;
}

// Hands each line (without its line feed) to the callback until it returns false.
template <class F>
bool ForEachLine(const std::string& text, F&& line) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        // A last line without a line feed still counts. The step to eol + 1 then lands just past
        // the string's terminating null, which is still a valid pointer to form, and the loop
        // ends. "a\nb" and "a\nb\n" both give two lines.
        if (eol == nullptr) {
            eol = end;
        }
        if (!line(p, eol)) {
            return false;
        }
        p = eol + 1;
    }
    return true;
}

// The carriage return is included because ForEachLine leaves it at the end of a line from a CRLF
// file; as a blank it never becomes part of a name or number.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && IsBlank(*p)) {
        ++p;
    }
    return p;
}

// "%d": blanks, then an optionally signed integer; values past the int range saturate (they name no
// vertex anyway).
bool ReadInt(const char*& p, const char* end, int& value) {
    const char* q = SkipBlanks(p, end);
    // std::from_chars takes no leading plus, so it is skipped by hand. The check for a following
    // minus keeps "+-5" from being read as -5.
    if (q < end && *q == '+') {
        ++q;
        if (q < end && *q == '-') {
            return false;
        }
    }
    long long v = 0;
    const auto [next, ec] = std::from_chars(q, end, v);
    if (next == q) {
        return false;
    }
    // On overflow from_chars leaves v at 0, so the sign has to come from the text:
    // "-99999999999999999999" gives INT_MIN and the same digits without the minus give INT_MAX.
    // Numbers that fit a long long but not an int take the same way.
    if (ec == std::errc::result_out_of_range || v > INT_MAX || v < INT_MIN) {
        v = *q == '-' ? INT_MIN : INT_MAX;
    }
    // Value and position change only on success; after a failure the caller's p still stands where
    // it was.
    value = static_cast<int>(v);
    p = next;
    return true;
}

// "%f": blanks, then a decimal floating-point number (read locale-independently).
bool ReadFloat(const char*& p, const char* end, float& value) {
    const char* q = SkipBlanks(p, end);
    if (q < end && *q == '+') {
        ++q;
        if (q < end && *q == '-') {
            return false;
        }
    }
    const auto [next, ec] = std::from_chars(q, end, value);
    // Unlike ReadInt this does not saturate: a number outside the float range, such as 1e999, is a
    // failure, and value keeps what it held before.
    if (next == q || ec != std::errc()) {
        return false;
    }
    p = next;
    return true;
}

// Reads exactly count numbers and ignores whatever follows them, so a fourth value on a "v" line
// does no harm. On failure the values read before the bad one have already been stored. p is a
// copy, so the caller's position does not move.
bool ReadFloats(const char* p, const char* end, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!ReadFloat(p, end, values[i])) {
            return false;
        }
    }
    return true;
}

// Up to max words of the line.
int SplitWords(const char* p, const char* end, std::string_view* words, int max) {
    int n = 0;
    // Runs of blanks count as one separator, and blanks at the end of the line add no empty word.
    // The words are views into the line, so they are good only while the file's text lives.
    while (n < max) {
        p = SkipBlanks(p, end);
        if (p == end) {
            break;
        }
        const char* start = p;
        while (p < end && !IsBlank(*p)) {
            ++p;
        }
        words[n++] = std::string_view(start, static_cast<std::size_t>(p - start));
    }
    return n;
}

// A keyword line ("usemtl", "mtllib") and its name; false when it does not parse.
bool ReadKeywordName(const char* p, const char* end, std::string_view keyword, std::string_view& name) {
    std::string_view words[2];
    // The keyword must match as a whole word and a name must follow. Only the first word after the
    // keyword is taken: "usemtl dark wood" names "dark".
    if (SplitWords(p, end, words, 2) < 2 || words[0] != keyword) {
        return false;
    }
    name = words[1];
    return true;
}

// The face patterns in the order they are tried: the separators after each index of a corner.
// "f%d%d%d", "f%d/%d%d/%d%d/%d", "f%d//%d%d//%d%d//%d", "f%d/%d/%d%d/%d/%d%d/%d/%d".
struct FacePattern {
    int indicesPerCorner;
    const char* separators[2]; // before the second and third index of a corner
};
// The order decides nothing for well-formed lines, since each wrong pattern trips over a
// separator: for "f 1/2/3 4/5/6 7/8/9" the first fails at "/2", the second at "/3", the third for
// want of "//", and the fourth fits.
constexpr FacePattern kFacePatterns[] = {{1, {"", ""}}, {2, {"/", ""}}, {2, {"//", ""}}, {3, {"/", "/"}}};

// Tries each pattern from the start of the line and keeps only the first index of each corner, the
// vertex; texture and normal indices are parsed to get past them and then dropped. A failed
// pattern may leave values in vertex, but the one that fits writes all three again. Text after the
// third corner is not looked at.
bool ReadFace(const char* p, const char* end, int vertex[3]) {
    ++p; // "f"
    for (const FacePattern& pattern : kFacePatterns) {
        const char* q = p;
        bool ok = true;
        for (int corner = 0; corner < 3 && ok; ++corner) {
            for (int k = 0; k < pattern.indicesPerCorner && ok; ++k) {
                if (k > 0) {
                    const std::size_t n = std::strlen(pattern.separators[k - 1]);
                    // The length is compared first so that memcmp cannot run past the end of the
                    // line. A separator must follow the previous index directly, with no blank
                    // between.
                    ok = static_cast<std::size_t>(end - q) >= n &&
                         std::memcmp(q, pattern.separators[k - 1], n) == 0;
                    q += ok ? n : 0;
                }
                int value = 0;
                ok = ok && ReadInt(q, end, value);
                if (ok && k == 0) {
                    vertex[corner] = value;
                }
            }
        }
        if (ok) {
            return true;
        }
    }
    return false;
}

// A total order on positions in which equal floats (0 and -0 included) are equal and NaNs are
// ordered by their bits, so that welding stays a strict weak ordering on any input.
std::uint32_t OrderedKey(float f) {
    // Minus zero compares equal to zero but has its sign bit set, so both are replaced by plain
    // zero before the bits are taken.
    if (f == 0.0f) {
        f = 0.0f;
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    // Turns the sign-and-magnitude bits into an unsigned number that grows with the float.
    // Negatives are inverted, as their larger magnitudes must sort lower, and the others get the
    // top bit to lie above them: -1 (BF800000) becomes 407FFFFF, 0 becomes 80000000 and 1
    // (3F800000) becomes BF800000.
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// Writes six decimals with a point in every locale, which printf would not promise. The largest
// float takes 39 digits before the point and fits the buffer; a double from a transform can be
// longer, and then to_chars reports an error and the fallback text is used.
void AppendFloat(std::string& out, double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (ec == std::errc()) {
        out.append(buffer, end);
    } else {
        out += "0.000000";
    }
}

// The longest long long, with its sign, takes 20 characters, so 24 are enough.
void AppendInt(std::string& out, long long value) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

// Buffered writes into an atomic file; Finish commits when every write succeeded.
class BufferedFile {
public:
    explicit BufferedFile(const CztString& path) : m_file(path) {}
    bool IsOpen() const { return m_file.IsOpen(); }
    std::string& Buffer() { return m_buffer; }
    void Flush(bool force = false) {
        // Writes go out once a mebibyte has gathered, so the savers can call Flush after each
        // vertex or face at little cost.
        if (force || m_buffer.size() >= (1u << 20)) {
            // After one failed write the later ones are skipped and m_bOk stays false, but the
            // buffer is still emptied, so it does not keep growing while the caller carries on.
            // Finish then reports the failure.
            m_bOk = m_bOk && m_file.Write(m_buffer.data(), m_buffer.size());
            m_buffer.clear();
        }
    }
    bool Finish() {
        // The remainder below the threshold has to be written before the commit, or the end of the
        // file would be lost.
        Flush(true);
        if (!m_bOk) {
            m_file.Discard();
            return false;
        }
        return m_file.Commit();
    }

private:
    CztAtomicFile m_file;
    std::string m_buffer;
    bool m_bOk = true;
};

// Compares the files themselves rather than the spelling of their names, so links and relative
// paths are seen through. When the target does not exist yet the answer is false and the copy goes
// ahead.
bool SameFile(const CztString& a, const CztString& b) {
    std::error_code ec;
    return std::filesystem::equivalent(std::filesystem::path(a.ToUtf8()), std::filesystem::path(b.ToUtf8()),
                                       ec) &&
           !ec;
}

// Copies the file unless both names reach the same file: copying a file onto itself would first
// truncate it.
bool CopyUnlessSame(const CztString& source, const CztString& target) {
    return SameFile(source, target) || ZtCopyFile(source, target);
}

// m is a row-major matrix of which only the first twelve values are read; the translation sits in
// m[3], m[7] and m[11], and there is no perspective divide. With the identity and m[3] = 10 the
// point (1, 2, 3) becomes (11, 2, 3).
void Transform(const double* m, const float* p, double out[3]) {
    for (int r = 0; r < 3; ++r) {
        out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
    }
}

// Works in doubles so that a transform's result is not rounded to float before it is printed.
// Without a transform the stored position is written as it is.
void AppendVertex(std::string& out, const float* p, const double* transform) {
    double v[3] = {p[0], p[1], p[2]};
    if (transform != nullptr) {
        Transform(transform, p, v);
    }
    out += "v ";
    AppendFloat(out, v[0]);
    out += ' ';
    AppendFloat(out, v[1]);
    out += ' ';
    AppendFloat(out, v[2]);
    out += '\n';
}

void AppendTextureCoordinate(std::string& out, const float* uv) {
    out += "vt ";
    AppendFloat(out, uv[0]);
    out += ' ';
    AppendFloat(out, uv[1]);
    out += " 0\n";
}

// One face line; texture-coordinate indices only when given.
void AppendFace(std::string& out, const long long vertex[3], const long long* texture) {
    out += 'f';
    for (int k = 0; k < 3; ++k) {
        out += ' ';
        AppendInt(out, vertex[k] + 1);
        if (texture != nullptr) {
            out += '/';
            AppendInt(out, texture[k] + 1);
        }
    }
    out += '\n';
}

} // namespace

CztObjModel::CztObjModel() = default;
CztObjModel::~CztObjModel() = default;

std::string CztObjModel::FileNamePart(const std::string& name) {
    // Both separators: the files come from Windows machines as often as not.
    const std::size_t slash = name.find_last_of("/\\");
    std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
    // These two would make a joined path name the folder itself or its parent instead of a file
    // inside it. An empty result, also given by a name ending in a separator, means there is no
    // file name, and the parsers check for it.
    if (part == "." || part == "..") {
        part.clear();
    }
    return part;
}

// Finds the first group of that name or appends a new one, so asking for an unknown name changes
// the model. Each group has its own allocation, so the reference survives later additions to the
// list.
CztObjGroup& CztObjModel::GetGroup(const std::string& name) {
    for (const auto& group : m_groups) {
        if (group->name == name) {
            return *group;
        }
    }
    m_groups.push_back(std::make_unique<CztObjGroup>());
    m_groups.back()->name = name;
    return *m_groups.back();
}

int CztObjModel::GetTriangleCount() const {
    int total = 0;
    for (const auto& group : m_groups) {
        total += group->GetFaceCount();
    }
    return total;
}

int CztObjModel::GetSelectedFaceCount() const {
    int total = 0;
    for (const auto& group : m_groups) {
        total += static_cast<int>(group->selected.size());
    }
    return total;
}

// Null stands for a group without a material, as when its name was not in the library. The pointer
// goes into m_materials and is dead once a library is parsed again, because that refills the
// vector.
const CztObjMaterial* CztObjModel::MaterialOf(const CztObjGroup& group) const {
    return group.materialIndex >= 0 && group.materialIndex < static_cast<int>(m_materials.size())
               ? &m_materials[static_cast<std::size_t>(group.materialIndex)]
               : nullptr;
}

// Falls back to the group's own name, which for a loaded group is the word after "usemtl", so a
// model whose library could not be read still writes the same material names.
const std::string& CztObjModel::UseMaterialName(const CztObjGroup& group) const {
    const CztObjMaterial* material = MaterialOf(group);
    return material != nullptr ? material->name : group.name;
}

bool CztObjModel::loadObj(const CztString& path) {
    m_strSourceObj = path;
    std::string text;
    if (!ReadFile(path, text)) {
        return false;
    }
    Print("Loading " + path.ToUtf8());
    Print("Plz wait ");
    bool changed = false;
    const bool ok = ParseObj(text, changed);
    // Runs even when the parse stopped halfway: the faces read so far stay in the groups, and the
    // savers use their indices unchecked.
    DropInvalidFaces();
    if (m_nDroppedFaces > 0) {
        Print("loadObj: dropped " + std::to_string(m_nDroppedFaces) + " triangles naming no vertex");
    }
    return ok;
}

bool CztObjModel::ParseObj(const std::string& text, bool& changed) {
    m_materials.clear();
    m_bTextured = false;
    m_strMaterialLibrary.clear();
    // Groups from an earlier load are emptied but kept, so references handed out by GetGroup stay
    // good and their order does not change.
    for (auto& group : m_groups) {
        group->faces.clear();
        group->selected.clear();
    }

    // First pass: counts.
    std::vector<std::size_t> faceCounts(m_groups.size(), 0);
    std::size_t vertices = 0;
    std::size_t normals = 0;
    std::size_t uvs = 0;
    std::size_t lines = 0;
    int current = -1;
    // Groups by name, so that files with many "usemtl" lines stay linear.
    std::unordered_map<std::string, int> groupByName;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        groupByName.emplace(m_groups[i]->name, static_cast<int>(i));
    }
    // Returns the group's index, making the group when the name is new. The number offered to the
    // map is the size of the list before the push, which is where the new group lands, so map and
    // list stay in step as long as groups are added only through here during a parse.
    auto groupIndex = [this, &groupByName](std::string_view name) {
        const auto [it, added] = groupByName.emplace(std::string(name), static_cast<int>(m_groups.size()));
        if (added) {
            m_groups.push_back(std::make_unique<CztObjGroup>());
            m_groups.back()->name = it->first;
        }
        return it->second;
    };
    const bool counted = ForEachLine(text, [&](const char* p, const char* end) {
        ++lines;
        if (p == end) {
            return true;
        }
        std::string_view name;
        // The first character alone picks the kind of line, and both passes must sort lines in the
        // same way, since the second fills arrays sized by the first. Comments and keywords not
        // handled here are skipped.
        switch (*p) {
        case 'f':
            if (current < 0) {
                // Faces before any "usemtl" belong to the group without a name.
                current = groupIndex("");
            }
            // "usemtl" lines may have added groups since the last face, so the counts have to
            // catch up before they are indexed.
            faceCounts.resize(m_groups.size(), 0);
            ++faceCounts[static_cast<std::size_t>(current)];
            return true;
        case 'm': {
            if (!ReadKeywordName(p, end, "mtllib", name)) {
                return false;
            }
            // Only the file name: the library is read and written beside the model, never elsewhere.
            m_strMaterialLibrary = FileNamePart(std::string(name));
            if (!m_strMaterialLibrary.empty()) {
                // The result is not looked at: a library that cannot be read does not fail the
                // model. Each "mtllib" line that can be read replaces the materials of the one
                // before.
                loadMtl(ZtJoinPath(m_strFolder, CztString(m_strMaterialLibrary)));
            }
            return true;
        }
        case 'u':
            // Any line starting with "u" has to be a complete "usemtl" line; anything else fails
            // the load.
            if (!ReadKeywordName(p, end, "usemtl", name)) {
                return false;
            }
            current = groupIndex(name);
            return true;
        case 'v':
            if (end - p >= 2) {
                // The character after the "v" tells positions, normals and texture coordinates
                // apart. Other lines starting with "v" are counted nowhere and ignored by the
                // second pass too.
                vertices += p[1] == ' ' ? 1 : 0;
                normals += p[1] == 'n' ? 1 : 0;
                uvs += p[1] == 't' ? 1 : 0;
            }
            return true;
        default:
            return true;
        }
    });
    if (!counted) {
        return false;
    }
    // Groups first named after the last face have no count yet; they get zero here, so the loop
    // below can index faceCounts by group.
    faceCounts.resize(m_groups.size(), 0);

    m_positions.assign(vertices * 3, 0.0f);
    m_normals.assign(normals * 3, 0.0f);
    m_textureCoordinates.assign(uvs * 2, 0.0f);
    std::unordered_map<std::string, int> materialByName; // the first of each name
    for (std::size_t j = 0; j < m_materials.size(); ++j) {
        materialByName.emplace(m_materials[j].name, static_cast<int>(j));
    }
    std::size_t total = 0;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        CztObjGroup& group = *m_groups[i];
        group.faces.reserve(faceCounts[i] * 3);
        // A group is tied to its material by name, which works because a group is named after its
        // "usemtl" word. With two materials of the same name the first one is used.
        if (const auto it = materialByName.find(group.name); it != materialByName.end()) {
            group.materialIndex = it->second;
        }
        total += faceCounts[i];
    }
    Print("nTriangles: " + std::to_string(total));
    Print("nLinesTotal: " + std::to_string(lines));

    // Second pass: values, into the arrays sized above and never past them.
    std::size_t v = 0;
    std::size_t n = 0;
    std::size_t t = 0;
    // The group in force has to be followed again from the start, as the first pass ended on the
    // file's last "usemtl".
    current = -1;
    return ForEachLine(text, [&](const char* p, const char* end) {
        if (p == end) {
            return true;
        }
        std::string_view name;
        switch (*p) {
        case 'f': {
            int corner[3] = {0, 0, 0};
            if (!ReadFace(p, end, corner)) {
                return false;
            }
            if (current < 0) {
                current = groupIndex("");
            }
            const auto index = static_cast<std::size_t>(current);
            CztObjGroup& group = *m_groups[index];
            // The counts from the first pass are the limit: a group counted with 2 faces takes 6
            // indices, and a further face would find the size already at 6 and stop the load.
            if (index >= faceCounts.size() || group.faces.size() >= faceCounts[index] * 3) {
                changed = true;
                return false;
            }
            for (int k = 0; k < 3; ++k) {
                // Stored 0-based; invalid ones are dropped after the load.
                group.faces.push_back(corner[k] == INT_MIN ? INT_MIN : corner[k] - 1);
            }
            return true;
        }
        case 'u':
            if (!ReadKeywordName(p, end, "usemtl", name)) {
                return false;
            }
            current = groupIndex(name);
            return true;
        case 'v':
            if (end - p < 2) {
                return true;
            }
            if (p[1] == ' ') {
                if (v >= vertices) {
                    changed = true;
                    return false;
                }
                // The offset uses v before it is raised, so the second vertex fills places 3 to 5.
                // Only the "v" is skipped, while the two cases below skip two characters.
                return ReadFloats(p + 1, end, &m_positions[3 * v++], 3);
            }
            if (p[1] == 'n') {
                if (n >= normals) {
                    changed = true;
                    return false;
                }
                return ReadFloats(p + 2, end, &m_normals[3 * n++], 3);
            }
            if (p[1] == 't') {
                if (t >= uvs) {
                    changed = true;
                    return false;
                }
                return ReadFloats(p + 2, end, &m_textureCoordinates[2 * t++], 2);
            }
            return true;
        default:
            return true;
        }
    });
}

void CztObjModel::DropInvalidFaces() {
    m_nDroppedFaces = 0;
    // Signed 64-bit, so that the stored indices, which may be negative, compare with it without
    // being turned into large unsigned numbers.
    const auto count = static_cast<std::int64_t>(GetVertexCount());
    for (auto& group : m_groups) {
        std::vector<std::int32_t>& faces = group->faces;
        faces.resize(faces.size() - faces.size() % 3);
        std::size_t kept = 0;
        // Moves the good triangles forward in place; kept never passes i, so nothing is
        // overwritten before it is read. With 4 vertices, {0,1,2, 5,1,0, 2,1,3} loses its middle
        // triangle, the last moves to places 3 to 5 and kept ends at 6.
        for (std::size_t i = 0; i < faces.size(); i += 3) {
            const bool valid = faces[i] >= 0 && faces[i] < count && faces[i + 1] >= 0 &&
                               faces[i + 1] < count && faces[i + 2] >= 0 && faces[i + 2] < count;
            if (!valid) {
                ++m_nDroppedFaces;
                continue;
            }
            faces[kept] = faces[i];
            faces[kept + 1] = faces[i + 1];
            faces[kept + 2] = faces[i + 2];
            kept += 3;
        }
        faces.resize(kept);
        // Faces may have moved to other places in the list, so a selection made before no longer
        // fits.
        group->selected.clear();
    }
}

bool CztObjModel::loadMtl(const CztString& path) {
    m_strSourceMtl = path;
    std::string text;
    if (!ReadFile(path, text)) {
        return false;
    }
    return ParseMtl(text);
}

bool CztObjModel::ParseMtl(const std::string& text) {
    std::size_t count = 0;
    ForEachLine(text, [&count](const char* p, const char* end) {
        count += p < end && *p == 'n' ? 1 : 0;
        return true;
    });
    m_materials.clear();
    // All materials are made at once because current points into the vector; growing it line by
    // line would move them and leave that pointer dangling.
    m_materials.resize(count);
    std::size_t next = 0;
    CztObjMaterial* current = nullptr;
    return ForEachLine(text, [&](const char* p, const char* end) {
        if (p == end) {
            return true;
        }
        std::string_view words[2];
        switch (*p) {
        case 'n':
            // Each line starting with "n" opens the next material and must carry a name. The bound
            // holds because the count above used the same first-character test.
            if (SplitWords(p, end, words, 2) < 2 || next >= m_materials.size()) {
                return false;
            }
            current = &m_materials[next++];
            current->name = std::string(words[1]);
            return true;
        case 'K': {
            // Lines before the first material have nothing to set.
            if (current == nullptr || end - p < 2) {
                return true;
            }
            float* colour = p[1] == 'a'   ? current->ambient
                            : p[1] == 'd' ? current->diffuse
                            : p[1] == 's' ? current->specular
                                          : nullptr;
            // Other "K" lines are accepted without effect, but a colour that is recognised must
            // have three readable numbers or the parse fails.
            return colour == nullptr || ReadFloats(p + 2, end, colour, 3);
        }
        case 'N':
            // Any "N" line sets the shininess, "Ni" after "Ns" included.
            if (current != nullptr && end - p >= 2) {
                ReadFloats(p + 2, end, &current->shininess, 1);
            }
            return true;
        // Every line starting with "m" is taken as a texture, whatever map it names, so the last
        // one in a material decides its path. Folders in the name are dropped and the image is
        // looked for in m_strFolder.
        case 'm': {
            if (SplitWords(p, end, words, 2) < 2) {
                return false;
            }
            const std::string file = FileNamePart(std::string(words[1]));
            if (current != nullptr && !file.empty()) {
                current->texturePath = ZtJoinPath(m_strFolder, CztString(file)).ToUtf8();
                m_bTextured = true;
            }
            return true;
        }
        default:
            return true;
        }
    });
}

void CztObjModel::WriteHeader(std::string& out) const {
    out += "# OBJ File Generated by Tressane Build ";
    out += m_strBuildText.ToUtf8();
    out += '\n';
    out.append(57, '#');
    out += '\n';
    if (!m_strMaterialLibrary.empty()) {
        out += "mtllib ";
        out += m_strFilePrefix;
        out += m_strMaterialLibrary;
        out += '\n';
    }
}

bool CztObjModel::saveObj(const CztString& path, const double* transform) {
    // Copying keeps what the writer below would lose, such as normals and comments. A transform
    // always forces a rewrite, since the source holds the untransformed positions.
    if (!m_bModified && !m_strSourceObj.IsEmpty() && transform == nullptr) {
        if (!CopyUnlessSame(m_strSourceObj, path)) {
            Print("saveObj : error while copying obj");
            return false;
        }
        return true;
    }
    BufferedFile file(path);
    if (!file.IsOpen()) {
        return false;
    }
    Print("Saving " + path.ToUtf8());
    Print("Plz wait ");
    // The reference stays good across flushes, as these empty the same string rather than replace
    // it.
    std::string& out = file.Buffer();
    WriteHeader(out);
    const bool uvs = HasVertexTextureCoordinates();
    const int vertices = GetVertexCount();
    for (int i = 0; i < vertices; ++i) {
        AppendVertex(out, &m_positions[3 * static_cast<std::size_t>(i)], transform);
        if (uvs) {
            AppendTextureCoordinate(out, &m_textureCoordinates[2 * static_cast<std::size_t>(i)]);
        }
        file.Flush();
    }
    for (const auto& group : m_groups) {
        out += "g ";
        out += group->name;
        out += "\nusemtl ";
        out += UseMaterialName(*group);
        out += '\n';
        const CztObjMaterial* material = MaterialOf(*group);
        // Without a coordinate per vertex the faces carry none.
        const bool textured = uvs && material != nullptr && !material->texturePath.empty();
        for (std::size_t i = 0; i < group->faces.size(); i += 3) {
            const long long corner[3] = {group->faces[i], group->faces[i + 1], group->faces[i + 2]};
            // Coordinate i belongs to vertex i here, so the same three indices serve for both.
            AppendFace(out, corner, textured ? corner : nullptr);
            file.Flush();
        }
    }
    if (!file.Finish()) {
        return false;
    }
    // The file just written becomes the source that later saves copy from while the model is
    // unmodified.
    m_strSourceObj = path;
    return true;
}

// Writes a mesh in which vertices at equal positions are merged into one, numbered in the order
// the faces first use them; vertices no face uses are left out. Unlike saveObj it always formats
// the text and leaves the remembered source path alone.
bool CztObjModel::saveObjMesh(const CztString& path, const double* transform, bool groups) {
    using Key = std::array<std::uint32_t, 3>;
    std::map<Key, std::int32_t> welded;
    std::vector<std::int32_t> order; // welded index -> first vertex of that position
    std::vector<std::int32_t> weldedIndex(m_positions.size() / 3, -1);
    for (const auto& group : m_groups) {
        // If vertices 0 and 2 share a position and the faces name 1, 0, 2, then vertex 1 becomes
        // 0, vertex 0 becomes 1, and vertex 2 finds that key and becomes 1 as well; order ends as
        // {1, 0}. The stored positions are compared, before any transform.
        for (const std::int32_t v : group->faces) {
            if (weldedIndex[static_cast<std::size_t>(v)] >= 0) {
                continue;
            }
            const float* p = &m_positions[3 * static_cast<std::size_t>(v)];
            const Key key{OrderedKey(p[0]), OrderedKey(p[1]), OrderedKey(p[2])};
            const auto [it, inserted] = welded.emplace(key, static_cast<std::int32_t>(order.size()));
            if (inserted) {
                order.push_back(v);
            }
            weldedIndex[static_cast<std::size_t>(v)] = it->second;
        }
    }
    BufferedFile file(path);
    if (!file.IsOpen()) {
        return false;
    }
    Print("Saving " + path.ToUtf8());
    Print("Plz wait ");
    std::string& out = file.Buffer();
    WriteHeader(out);
    for (const std::int32_t v : order) {
        AppendVertex(out, &m_positions[3 * static_cast<std::size_t>(v)], transform);
        file.Flush();
    }
    // The coordinates are not welded, so all are written in their old order and the faces can keep
    // naming them by the old vertex index.
    for (std::size_t i = 0; i < m_textureCoordinates.size() / 2; ++i) {
        AppendTextureCoordinate(out, &m_textureCoordinates[2 * i]);
        file.Flush();
    }
    const bool uvs = HasVertexTextureCoordinates();
    for (const auto& group : m_groups) {
        const std::string& name = UseMaterialName(*group);
        out += "usemtl ";
        out += name;
        out += '\n';
        if (groups) {
            out += "g ";
            out += name;
            out += '\n';
        }
        const CztObjMaterial* material = MaterialOf(*group);
        const bool textured = uvs && material != nullptr && !material->texturePath.empty();
        for (std::size_t i = 0; i < group->faces.size(); i += 3) {
            const long long unwelded[3] = {group->faces[i], group->faces[i + 1], group->faces[i + 2]};
            const long long corner[3] = {weldedIndex[static_cast<std::size_t>(unwelded[0])],
                                         weldedIndex[static_cast<std::size_t>(unwelded[1])],
                                         weldedIndex[static_cast<std::size_t>(unwelded[2])]};
            // Two corners merged into one position may still need different coordinates, as along
            // a texture seam, so position and coordinate have separate indices here.
            AppendFace(out, corner, textured ? unwelded : nullptr);
            file.Flush();
        }
    }
    return file.Finish();
}

// Writes or copies the library and, if asked, puts the textures into the same folder. Failing to
// write a new library returns at once, without the textures; a failed copy is only remembered, and
// the textures still follow.
bool CztObjModel::saveMat(const CztString& path, bool copyTextures, bool writeLibrary) {
    const CztString folder = ZtPathFolder(path);
    bool ok = true;
    if (writeLibrary) {
        // A new library is also written when the old one can no longer be read, since the
        // materials in memory are enough to make it.
        if (m_bModified || m_strSourceMtl.IsEmpty() || !ZtFileIsReadable(m_strSourceMtl)) {
            Print("save mat: " + path.ToUtf8());
            BufferedFile file(path);
            if (!file.IsOpen()) {
                return false;
            }
            std::string& out = file.Buffer();
            auto colour = [&out](const char* keyword, const float* c) {
                out += keyword;
                for (int k = 0; k < 3; ++k) {
                    out += ' ';
                    AppendFloat(out, c[k]);
                }
                out += '\n';
            };
            for (const CztObjMaterial& material : m_materials) {
                out += "newmtl " + material.name + '\n';
                colour("Ka", material.ambient);
                colour("Kd", material.diffuse);
                colour("Ks", material.specular);
                out += "d 1\nNs ";
                AppendFloat(out, material.shininess);
                out += "\nillum 1\n";
                if (!material.texturePath.empty()) {
                    out += "map_Kd " + m_strFilePrefix + FileNamePart(material.texturePath) + '\n';
                }
            }
            if (!file.Finish()) {
                return false;
            }
            m_strSourceMtl = path;
        } else if (!CopyUnlessSame(m_strSourceMtl, path)) {
            Print("saveMat: error while copying material");
            ok = false;
        }
    }
    if (copyTextures) {
        for (const CztObjMaterial& material : m_materials) {
            if (!material.texturePath.empty()) {
                // This must form the name just as the "map_Kd" line above does, or a newly written
                // library would point at files that are not there: prefix "a_" and "/x/wood.png"
                // give "a_wood.png" in both places.
                const std::string name = m_strFilePrefix + FileNamePart(material.texturePath);
                // saveTex stands first so that it runs even after an earlier failure; with ok in
                // front, one failed copy would skip all the remaining textures.
                ok = saveTex(material, ZtJoinPath(folder, CztString(name))) && ok;
            }
        }
    }
    return ok;
}

bool CztObjModel::saveTex(const CztObjMaterial& material, const CztString& destination) {
    Print("saving " + material.texturePath);
    const CztString source(material.texturePath);
    if (!ZtFileIsReadable(source)) {
        Print("saveTex: image not found " + material.texturePath);
        // A missing image is reported but does not count as a failure, so a model can be saved
        // although its textures are gone.
        return true;
    }
    if (!CopyUnlessSame(source, destination)) {
        Print("saveTex : error while copying texture");
        return false;
    }
    return true;
}

// Replaces the material's texture with a copy scaled to edge by edge pixels, whatever the image's
// proportions. On any failure the texture it had before stays.
void CztObjModel::loadTex(CztObjMaterial& material, int edge) {
    if (material.texturePath.empty() || edge <= 0) {
        return;
    }
    Print("loading " + material.texturePath);
    ImageLoaderRegistry registry;
    std::unique_ptr<CztImage> image(registry.loadImageByProbing(CztString(material.texturePath)));
    // The cast gives null both when no image was loaded and when its pixels are not CztColor, so
    // one test covers both.
    const auto* rgb = dynamic_cast<const CztImageT<CztColor>*>(image.get());
    if (rgb == nullptr) {
        Print("loadTex: image not found " + material.texturePath);
        return;
    }
    // The resampled image is a separate one that the material takes over; the image as loaded is
    // freed on return.
    material.texture.reset(rgb->Resample(edge, edge, kZtInterpolationBilinear));
}

// Saves the model and, when it names a library, the library and textures in the same folder. The
// library is attempted even if the model failed, and the result is true only when both succeeded.
bool CztObjModel::ExportForCommand(const CztString& path, const double* transform) {
    bool ok = saveObj(path, transform);
    if (!m_strMaterialLibrary.empty()) {
        ok = saveMat(ZtJoinPath(ZtPathFolder(path), CztString(m_strMaterialLibrary)), true, true) && ok;
    }
    // Cleared only after both saves, because each of them reads it: cleared earlier, they would
    // copy the old source files instead of writing the changed model.
    m_bModified = false;
    return ok;
}
