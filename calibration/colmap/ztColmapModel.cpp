/*
 * Turns the three text files of a COLMAP reconstruction into a CztColmapModel and converts its
 * image poses. ZtReadColmapModel loads each file whole, hands its text to the matching reader and
 * stops at the first failure; the readers cut the text into lines and the lines into checked
 * fields, so a bad number never reaches the model. References between cameras, images and points
 * can only be resolved once all three maps are filled, which is why ZtCheckColmapModel runs last.
 * Failures come back as false with a message, and those found while parsing name the file and
 * line.
 */
#include "calibration/colmap/ztColmapModel.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

// A model file larger than this is not one the mapper wrote for a photo set.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 31;
// Upper bound for both width and height; with the lower bound of 1 used by the cameras reader, a
// camera never has an empty image side.
constexpr int kMaxImageSide = 1000000;

// Newline is absent because CztLineReader has already cut the lines there. Carriage return counts
// as space, so files with CRLF line ends parse the same way.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Splits text into lines without their "\n"; the last line needs no terminator.
class CztLineReader {
public:
    explicit CztLineReader(std::string_view text) : m_text(text) {}

    // Text that ends in a newline gives no extra empty line: "a\nb\n" yields "a" and "b", then
    // false. An empty line in the middle is returned as an empty view, which the images reader
    // depends on.
    bool Next(std::string_view& line) {
        if (m_nPos >= m_text.size()) {
            return false;
        }
        const std::size_t end = m_text.find('\n', m_nPos);
        const std::size_t stop = end == std::string_view::npos ? m_text.size() : end;
        line = m_text.substr(m_nPos, stop - m_nPos);
        m_nPos = end == std::string_view::npos ? m_text.size() : end + 1;
        ++m_nLine;
        return true;
    }
    int LineNumber() const { return m_nLine; }

private:
    // A view, not a copy: the text must outlive the reader and every line and token taken from it.
    std::string_view m_text;
    std::size_t m_nPos = 0;
    int m_nLine = 0;
};

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Whitespace-separated fields of one line.
class CztFields {
public:
    explicit CztFields(std::string_view line) : m_rest(line) {}

    // Takes the next field off the front of the rest. At the end of the line it returns false and
    // leaves the token as it was.
    bool Token(std::string_view& token) {
        m_rest = Trim(m_rest);
        if (m_rest.empty()) {
            return false;
        }
        std::size_t n = 0;
        while (n < m_rest.size() && !IsSpace(m_rest[n])) {
            ++n;
        }
        token = m_rest.substr(0, n);
        m_rest.remove_prefix(n);
        return true;
    }
    // The whole token must be the number and lie in low..high, both included: "12abc" and "3.5"
    // fail because parsing stops before the end of the token, and a value too large for Int fails
    // through the error code. The target keeps its old value on failure, though the token is used
    // up either way.
    template <class Int>
    bool Integer(Int& value, Int low, Int high) {
        std::string_view t;
        if (!Token(t)) {
            return false;
        }
        Int v{};
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc() || end != t.data() + t.size() || v < low || v > high) {
            return false;
        }
        value = v;
        return true;
    }
    bool Real(double& value) {
        std::string_view t;
        if (!Token(t)) {
            return false;
        }
        double v = 0.0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // The finite test is needed because from_chars accepts "inf" and "nan" as valid doubles.
        if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) {
            return false;
        }
        value = v;
        return true;
    }
    // Spaces inside the rest survive, so an image name such as "my photo 1.jpg" stays whole.
    std::string_view Rest() const { return Trim(m_rest); }
    bool AtEnd() const { return Trim(m_rest).empty(); }

private:
    std::string_view m_rest;
};

// Blank lines count as comments here. The line of observations after an image must therefore not
// be passed through this test, since a blank one there means an image without observations.
bool IsComment(std::string_view line) {
    line = Trim(line);
    return line.empty() || line.front() == '#';
}

// The result is always false, so a reader can set the message and leave in one statement.
bool Fail(std::string& error, const char* file, int line, const char* what) {
    error = std::string(file) + " line " + std::to_string(line) + ": " + what;
    return false;
}

// The size is checked before anything is loaded, so an oversized file costs no memory; exactly
// 2^31 bytes still pass. Messages carry the file name without its folder. Binary mode leaves line
// ends as they are on disk.
bool ReadFile(const std::filesystem::path& path, std::string& text, std::string& error) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = "cannot read " + path.filename().string();
        return false;
    }
    if (size > kMaxFileBytes) {
        error = path.filename().string() + " is too large";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.filename().string();
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path.filename().string();
        return false;
    }
    return true;
}

} // namespace

// The name must match exactly, including case. The count decides how many numbers the cameras
// reader demands after the image size: a PINHOLE line with three or five of them is refused.
int ZtColmapModelParamCount(std::string_view model) {
    struct Entry {
        std::string_view name;
        int count;
    };
    static constexpr Entry kModels[] = {
        {"SIMPLE_PINHOLE", 3},
        {"PINHOLE", 4},
        {"SIMPLE_RADIAL", 4},
        {"RADIAL", 5},
        {"OPENCV", 8},
        {"OPENCV_FISHEYE", 8},
        {"FULL_OPENCV", 12},
        {"FOV", 5},
        {"SIMPLE_RADIAL_FISHEYE", 4},
        {"RADIAL_FISHEYE", 5},
        {"THIN_PRISM_FISHEYE", 12},
    };
    for (const Entry& e : kModels) {
        if (e.name == model) {
            return e.count;
        }
    }
    return -1;
}

bool ZtReadColmapCameras(std::string_view text, CztColmapModel& model, std::string& error) {
    static constexpr const char* kFile = "cameras.txt";
    // Only this file's part is replaced. After a failure the map holds the cameras read before the
    // bad line, so the model is usable only when true is returned.
    model.cameras.clear();
    CztLineReader lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        if (IsComment(line)) {
            continue;
        }
        CztFields fields(line);
        CztColmapCamera camera;
        std::string_view name;
        if (!fields.Integer(camera.id, 0, INT_MAX) || !fields.Token(name) ||
            !fields.Integer(camera.width, 1, kMaxImageSide) ||
            !fields.Integer(camera.height, 1, kMaxImageSide)) {
            return Fail(error, kFile, lines.LineNumber(), "malformed camera");
        }
        // The count must be tested before the resize below: -1 cast to an unsigned size would ask
        // for an enormous vector.
        const int count = ZtColmapModelParamCount(name);
        if (count < 0) {
            return Fail(error, kFile, lines.LineNumber(), "unknown camera model");
        }
        camera.model = std::string(name);
        camera.params.resize(static_cast<std::size_t>(count));
        for (double& p : camera.params) {
            if (!fields.Real(p)) {
                return Fail(error, kFile, lines.LineNumber(), "malformed camera parameters");
            }
        }
        if (!fields.AtEnd()) {
            return Fail(error, kFile, lines.LineNumber(), "too many camera parameters");
        }
        if (!model.cameras.emplace(camera.id, std::move(camera)).second) {
            return Fail(error, kFile, lines.LineNumber(), "duplicate camera id");
        }
    }
    return true;
}

bool ZtReadColmapImages(std::string_view text, CztColmapModel& model, std::string& error) {
    static constexpr const char* kFile = "images.txt";
    model.images.clear();
    CztLineReader lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        if (IsComment(line)) {
            continue;
        }
        CztFields fields(line);
        CztColmapImage image;
        // Once one field fails, the short-circuit keeps the later ones from being read, so a
        // single test after the last field covers them all.
        bool ok = fields.Integer(image.id, 0, INT_MAX);
        for (double& q : image.quaternion) {
            ok = ok && fields.Real(q);
        }
        ok = ok && fields.Real(image.translation.x) && fields.Real(image.translation.y) &&
             fields.Real(image.translation.z) && fields.Integer(image.camera, 0, INT_MAX);
        if (!ok) {
            return Fail(error, kFile, lines.LineNumber(), "malformed image");
        }
        // The name is the rest of the line: the writer puts nothing after it.
        image.name = std::string(fields.Rest());
        if (image.name.empty()) {
            return Fail(error, kFile, lines.LineNumber(), "image without a name");
        }
        const double norm =
            std::sqrt(image.quaternion[0] * image.quaternion[0] + image.quaternion[1] * image.quaternion[1] +
                      image.quaternion[2] * image.quaternion[2] + image.quaternion[3] * image.quaternion[3]);
        // Small rounding from the text form is accepted and divided out below, while a zero
        // quaternion is refused before it can cause a division by zero. Written as a negated range
        // so that a norm that is not a number fails too. For example (0.999, 0, 0, 0) becomes (1,
        // 0, 0, 0), and (3, 0, 0, 0) is an error.
        if (!(norm > 0.5 && norm < 2.0)) {
            return Fail(error, kFile, lines.LineNumber(), "rotation is not a unit quaternion");
        }
        for (double& q : image.quaternion) {
            q /= norm;
        }
        // The observations follow on the next line, which may be empty (or missing at the end).
        std::string_view observations;
        // This line is taken whatever it holds, because the file pairs lines two by two; skipping
        // a blank one would read the next image as observations. LineNumber has moved on as well,
        // so errors below name this second line.
        if (lines.Next(observations)) {
            CztFields obs(observations);
            while (!obs.AtEnd()) {
                CztColmapObservation o;
                if (!obs.Real(o.pixel.x) || !obs.Real(o.pixel.y) ||
                    !obs.Integer<std::int64_t>(o.point, -1, INT64_MAX)) {
                    return Fail(error, kFile, lines.LineNumber(), "malformed observation");
                }
                image.observations.push_back(o);
            }
            // Track elements store the index of an observation as an int, so a longer list could
            // not be addressed.
            if (image.observations.size() > static_cast<std::size_t>(INT_MAX)) {
                return Fail(error, kFile, lines.LineNumber(), "too many observations");
            }
        }
        const int id = image.id;
        if (!model.images.emplace(id, std::move(image)).second) {
            return Fail(error, kFile, lines.LineNumber(), "duplicate image id");
        }
    }
    return true;
}

bool ZtReadColmapPoints(std::string_view text, CztColmapModel& model, std::string& error) {
    static constexpr const char* kFile = "points3D.txt";
    model.points.clear();
    CztLineReader lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        if (IsComment(line)) {
            continue;
        }
        CztFields fields(line);
        CztColmapPoint point;
        // Read as int so that the range is checked before narrowing: 256 is refused instead of
        // wrapping to 0.
        int colour[3]{};
        bool ok = fields.Integer<std::int64_t>(point.id, 0, INT64_MAX) && fields.Real(point.position.x) &&
                  fields.Real(point.position.y) && fields.Real(point.position.z);
        for (int& c : colour) {
            ok = ok && fields.Integer(c, 0, 255);
        }
        ok = ok && fields.Real(point.error);
        if (!ok) {
            return Fail(error, kFile, lines.LineNumber(), "malformed point");
        }
        for (int k = 0; k < 3; ++k) {
            point.colour[k] = static_cast<std::uint8_t>(colour[k]);
        }
        // The track is pairs of image id and observation index up to the end of the line, so an
        // odd number of remaining fields is malformed. An empty track is accepted.
        while (!fields.AtEnd()) {
            CztColmapTrackElement e;
            if (!fields.Integer(e.image, 0, INT_MAX) || !fields.Integer(e.observation, 0, INT_MAX)) {
                return Fail(error, kFile, lines.LineNumber(), "malformed track");
            }
            point.track.push_back(e);
        }
        const std::int64_t id = point.id;
        if (!model.points.emplace(id, std::move(point)).second) {
            return Fail(error, kFile, lines.LineNumber(), "duplicate point id");
        }
    }
    return true;
}

bool ZtCheckColmapModel(const CztColmapModel& model, std::string& error) {
    // Counts the observations that name a point, to be compared with the number of track elements
    // at the end. If two images each observe point 5 but its track lists only one of them, each
    // element passes its own checks, yet 1 differs from 2 and the model is refused.
    std::size_t referring = 0;
    for (const auto& [id, image] : model.images) {
        if (model.cameras.count(image.camera) == 0) {
            error = "image " + std::to_string(id) + " names an unknown camera";
            return false;
        }
        for (const CztColmapObservation& o : image.observations) {
            if (o.point < 0) {
                continue;
            }
            if (model.points.count(o.point) == 0) {
                error = "image " + std::to_string(id) + " names an unknown point";
                return false;
            }
            ++referring;
        }
    }
    // Every track element refers back, no element is listed twice and the counts agree: so the
    // observations that name a point are exactly the elements of the tracks.
    std::map<int, std::vector<char>> listed;
    std::size_t elements = 0;
    for (const auto& [id, point] : model.points) {
        for (const CztColmapTrackElement& e : point.track) {
            // The order of the three tests matters: the image must exist and the index be in range
            // before the observation is looked up. A negative index turns into a huge unsigned
            // value and fails the range test.
            const auto image = model.images.find(e.image);
            if (image == model.images.end() ||
                static_cast<std::size_t>(e.observation) >= image->second.observations.size() ||
                image->second.observations[static_cast<std::size_t>(e.observation)].point != id) {
                error = "point " + std::to_string(id) + " has a track element that does not refer back";
                return false;
            }
            std::vector<char>& seen = listed[e.image];
            // The first visit to an image creates its marks as zeros; later visits ask for the
            // same size, which leaves the marks already set in place.
            seen.resize(image->second.observations.size());
            char& mark = seen[static_cast<std::size_t>(e.observation)];
            if (mark != 0) {
                error = "point " + std::to_string(id) + " lists an observation twice";
                return false;
            }
            mark = 1;
            ++elements;
        }
    }
    // The elements are distinct by now and each matches one referring observation, so equal counts
    // mean that no observation is left out of its point's track.
    if (elements != referring) {
        error = "observations and tracks disagree";
        return false;
    }
    return true;
}

// The chain stops at the first failure, so the message is that of the first file at fault. The
// model is emptied first and may be partly filled when false is returned.
bool ZtReadColmapModel(const std::filesystem::path& folder, CztColmapModel& model, std::string& error) {
    model = CztColmapModel{};
    std::string text;
    if (!ReadFile(folder / "cameras.txt", text, error) || !ZtReadColmapCameras(text, model, error) ||
        !ReadFile(folder / "images.txt", text, error) || !ZtReadColmapImages(text, model, error) ||
        !ReadFile(folder / "points3D.txt", text, error) || !ZtReadColmapPoints(text, model, error)) {
        return false;
    }
    return ZtCheckColmapModel(model, error);
}

// Inverts the stored world-to-camera pose: the rotation is transposed and the centre is minus the
// transpose times the translation. With q = (1, 0, 0, 0) and t = (1, 2, 3) the rotation is the
// identity and the centre (-1, -2, -3). The formula needs a unit quaternion, which
// ZtReadColmapImages ensures by normalising.
void ZtColmapImagePose(const CztColmapImage& image, CztMatrix33& rotation, CztVect3<double>& centre) {
    const double w = image.quaternion[0];
    const double x = image.quaternion[1];
    const double y = image.quaternion[2];
    const double z = image.quaternion[3];
    // World to camera.
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    // r is stored row by row, so swapping i and j here writes its transpose, which for a rotation
    // is its inverse.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            rotation.m[3 * i + j] = r[3 * j + i];
        }
    }
    const CztVect3<double>& t = image.translation;
    centre = {-(r[0] * t.x + r[3] * t.y + r[6] * t.z), -(r[1] * t.x + r[4] * t.y + r[7] * t.z),
              -(r[2] * t.x + r[5] * t.y + r[8] * t.z)};
}
