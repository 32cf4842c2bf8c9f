/*
 * Runs the multi-view stereo from calibrated photos to oriented points. Neighbours and depth
 * ranges are chosen first, then one or two stereo passes write a depth map per photo into the work
 * folder, and the fusion reads back the maps of the last pass. Photos and maps go through small
 * caches that load on demand, so memory depends on the number of neighbours and not of photos. The
 * passes must run in order, since the geometric one starts from the photometric files. Photo,
 * camera and neighbour indices are the same numbers throughout.
 */
#include "dense/ztDenseReconstruction.h"

#include <QDir>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include <omp.h>

namespace {

// The few objects of one kind held at a time, the least recently used going first.
template <typename T>
class CztRecentCache {
public:
    using Loader = std::function<std::unique_ptr<T>(int)>;
    // At least one item is held: with a capacity of zero, Get would evict what it has just loaded
    // and then read the front of an empty list.
    CztRecentCache(std::size_t capacity, Loader loader)
        : m_capacity(std::max<std::size_t>(capacity, 1)), m_loader(std::move(loader)) {}

    // Null when the loader has nothing for the key; the pointer lives until capacity more keys.
    const T* Get(int key) {
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (it->first == key) {
                // Splicing relinks the node without moving the object, so pointers handed out
                // earlier stay valid while the order of use changes.
                m_items.splice(m_items.begin(), m_items, it);
                return m_items.front().second.get();
            }
        }
        std::unique_ptr<T> item = m_loader(key);
        // A failed load is not stored, so the next request for the key runs the loader again.
        if (!item) {
            return nullptr;
        }
        // The new item goes in at the front before the eviction takes from the back, so it is
        // never the one dropped.
        m_items.emplace_front(key, std::move(item));
        while (m_items.size() > m_capacity) {
            m_items.pop_back();
        }
        return m_items.front().second.get();
    }

private:
    std::size_t m_capacity;
    Loader m_loader;
    // Most recently used first.
    std::list<std::pair<int, std::unique_ptr<T>>> m_items;
};

// Pass and view together name the file, as in "geometric-12.depth", so the maps of both passes lie
// side by side in the folder.
QString MapPath(const QString& folder, const char* pass, int view) {
    return QDir(folder).filePath(QString("%1-%2.depth").arg(pass).arg(view));
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

} // namespace

bool ZtDenseReconstruct(const std::vector<CztDensePhoto>& photos, const std::vector<CztDenseTrack>& tracks,
                        const CztDenseSettings& settings, std::vector<CztOrientedPoint>& points,
                        QString& error, const CztDenseProgress& progress, const std::atomic<bool>* cancel) {
    auto report = [&progress](const QString& message, double share) {
        if (progress) {
            progress(message, share);
        }
    };
    if (settings.threads > 0) {
        omp_set_num_threads(settings.threads);
    }
    const int n = static_cast<int>(photos.size());
    std::vector<CztDenseCamera> cameras;
    cameras.reserve(photos.size());
    for (const CztDensePhoto& p : photos) {
        cameras.push_back(CztDenseCamera::FromCalibration(p.camera, settings.scale));
    }
    report("Choosing the photos each photo is compared with", 0.0);
    const std::vector<CztDenseNeighbours> neighbours =
        ZtSelectDenseNeighbours(cameras, tracks, settings.maxNeighbours);

    // The loader can only answer null, so its message travels through this variable. It is
    // declared before the cache because the loader refers to it.
    QString loadError;
    // One photo needs its neighbours and itself at once: with 6 neighbours that is 7 views, and 8
    // fit. Neighbouring photos often share sources, which then need no second reading.
    CztRecentCache<CztDenseView> views(settings.maxNeighbours + 2,
                                       [&](int v) -> std::unique_ptr<CztDenseView> {
                                           auto view = std::make_unique<CztDenseView>();
                                           if (!ZtLoadDenseView(photos[static_cast<std::size_t>(v)].camera,
                                                                photos[static_cast<std::size_t>(v)].image,
                                                                settings.scale, *view, loadError)) {
                                               return nullptr;
                                           }
                                           return view;
                                       });
    // Makes a loader for the maps of one pass; a file that cannot be loaded becomes null rather
    // than an error.
    auto loadMaps = [&settings](const char* pass) {
        return [&settings, pass](int v) -> std::unique_ptr<CztDepthMap> {
            auto map = std::make_unique<CztDepthMap>();
            return map->Load(MapPath(settings.workFolder, pass, v)) ? std::move(map) : nullptr;
        };
    };
    // Each pass of the stereo over every photo that has neighbours; the geometric passes read the
    // maps of the pass before them.
    const int passes = 1 + std::max(0, settings.geometricIterations > 0 ? 1 : 0);
    // The geometric pass runs at most once; geometricIterations is the number of iterations inside
    // it, and zero leaves the photometric maps as the final ones.
    for (int pass = 0; pass < passes; ++pass) {
        const bool geometric = pass > 0;
        const char* name = geometric ? "geometric" : "photometric";
        CztRecentCache<CztDepthMap> previous(settings.maxNeighbours + 1, loadMaps("photometric"));
        CztPatchMatchOptions options = settings.patchMatch;
        options.iterations = geometric ? settings.geometricIterations : settings.photometricIterations;
        for (int v = 0; v < n; ++v) {
            if (Cancelled(cancel)) {
                error = "cancelled";
                return false;
            }
            const CztDenseNeighbours& near = neighbours[static_cast<std::size_t>(v)];
            // Without neighbours there is nothing to compare with, so the photo gets no map in
            // either pass.
            if (near.views.empty()) {
                continue;
            }
            // The fusion counts as one more share beside the passes: with 2 passes and 10 photos,
            // v = 5 of the second pass reports (1 + 0.5) / 3 = 0.5, and the fusion starts at 2/3.
            report(QString(geometric ? "Checking the depths of photo %1 of %2"
                                     : "Computing the depths of photo %1 of %2")
                       .arg(v + 1)
                       .arg(n),
                   (pass + static_cast<double>(v) / n) / (passes + 1));
            // The caches hold more than a photo's neighbours and itself: every pointer stays valid.
            std::vector<const CztDenseView*> sources;
            std::vector<const CztDepthMap*> depths;
            for (const int o : near.views) {
                const CztDenseView* view = views.Get(o);
                if (view == nullptr) {
                    error = loadError;
                    return false;
                }
                sources.push_back(view);
                if (geometric) {
                    // A null is pushed as well when the neighbour has no map, so that depths[i]
                    // keeps belonging to sources[i].
                    depths.push_back(previous.Get(o));
                }
            }
            const CztDenseView* reference = views.Get(v);
            if (reference == nullptr) {
                error = loadError;
                return false;
            }
            CztDepthMap map;
            // The geometric pass refines the photo's own photometric map; without one the photo is
            // left out.
            if (geometric && !map.Load(MapPath(settings.workFolder, "photometric", v))) {
                continue;
            }
            if (!ZtPatchMatch(*reference, sources, depths, near.depthMin, near.depthMax, options, map,
                              cancel)) {
                error = "cancelled";
                return false;
            }
            // Each pass saves under its own name, so later photos of the geometric pass still read
            // the photometric maps of their neighbours and the result does not depend on the order
            // of the photos.
            if (!map.Save(MapPath(settings.workFolder, name, v))) {
                error = "cannot write the depth maps into " + settings.workFolder;
                return false;
            }
        }
    }
    report("Fusing the depth maps", static_cast<double>(passes) / (passes + 1));
    CztRecentCache<CztDepthMap> finals(settings.maxNeighbours + 1,
                                       loadMaps(passes > 1 ? "geometric" : "photometric"));
    // The fusion asks for maps by photo index and gets null for a photo without one. It uses the
    // cameras built above, which match those of the loaded views because both come from the same
    // calibration and scale.
    if (!ZtFuseDepthMaps(
            cameras, neighbours, [&finals](int v) { return finals.Get(v); }, settings.region, settings.fusion,
            points, cancel)) {
        error = "cancelled";
        return false;
    }
    report("Fusing the depth maps", 1.0);
    return true;
}
