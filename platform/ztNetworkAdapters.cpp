/*
 * Folds the system's flat list of interface addresses into one record per interface. A first pass
 * makes a record for each name with a six-byte hardware address, a second adds IPv4 text to those
 * records, and the result is copied out in the order the first pass noted.
 */
#include "platform/ztNetworkAdapters.h"

#include <algorithm>
#include <map>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

std::vector<CztNetworkAdapter> ZtReadNetworkAdapters() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    // getifaddrs lists a hardware (AF_PACKET) entry and address entries per interface; they are joined
    // by name, keeping the order in which the hardware entries come.
    std::vector<std::string> order;
    std::map<std::string, CztNetworkAdapter> byName;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) {
            continue;
        }
        const std::string name = entry->ifa_name;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // The length must match the six bytes copied below; the name test keeps a repeated
            // entry from putting the adapter into the order twice.
            if (link->sll_halen != 6 || byName.count(name) != 0) {
                continue;
            }
            CztNetworkAdapter& adapter = byName[name];
            std::copy_n(link->sll_addr, 6, adapter.hardwareAddress.begin());
            order.push_back(name);
        }
    }
    // A pass of its own, so an address entry finds its record even when it precedes the hardware
    // entry.
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr ||
            entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const auto found = byName.find(entry->ifa_name);
        if (found == byName.end() || !found->second.firstIpAddress.empty()) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* ip = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &ip->sin_addr, text, sizeof text) != nullptr) {
            found->second.firstIpAddress = text;
        }
    }
    // Both passes read names and addresses inside the list, so it is freed only now; the map holds
    // copies.
    freeifaddrs(list);
    std::vector<CztNetworkAdapter> adapters;
    adapters.reserve(order.size());
    for (const std::string& name : order) {
        adapters.push_back(byName[name]);
    }
    return adapters;
}
