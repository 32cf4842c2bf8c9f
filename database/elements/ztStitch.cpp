#include "database/elements/ztStitch.h"

#include "database/elements/ztShot.h"

#include <vector>

void CztStitch::NumberGroups() {
    LinkMap links = m_links;
    std::int32_t group = 1;
    std::set<std::int32_t> pending;
    for (const auto& [id, shot] : m_shots) {
        const auto it = links.find(id);
        bool self = false, other = false;
        if (it != links.end()) {
            for (const auto& [to, linked] : it->second) {
                if (linked) {
                    (to == id ? self : other) = true;
                }
            }
        }
        if (self && !other) {
            m_links[id][id] = false;
            links[id][id] = false;
            m_groupNumbers.insert(group);
            if (shot) {
                shot->SetGroupNumber(group);
            }
            ++group;
        } else {
            pending.insert(id);
        }
    }
    // One group per pass, seeded by the lowest pending shot: the shots a chain of links through the
    // stitch's shots leads to. Every shot numbered (the seed too, also when it links nowhere) leaves
    // the pending set, so the loop ends; each pass walks each link at most once.
    while (!pending.empty()) {
        const std::int32_t seed = *pending.begin();
        std::set<std::int32_t> reached{seed};
        std::vector<std::int32_t> stack{seed};
        while (!stack.empty()) {
            const std::int32_t from = stack.back();
            stack.pop_back();
            const auto row = links.find(from);
            if (row == links.end()) {
                continue;
            }
            for (const auto& [to, linked] : row->second) {
                if (linked && m_shots.count(to) && reached.insert(to).second) {
                    stack.push_back(to);
                }
            }
        }
        for (const std::int32_t id : reached) {
            if (CztShot* shot = m_shots[id]) {
                shot->SetGroupNumber(group);
            }
            pending.erase(id);
        }
        m_groupNumbers.insert(group);
        ++group;
    }
}
