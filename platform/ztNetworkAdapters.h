#pragma once

#include <array>
#include <string>
#include <vector>

// One network interface that has a hardware address: that address and the text of its first IPv4
// address (empty when it has none), in the order the system lists the interfaces.
struct CztNetworkAdapter {
    std::array<unsigned char, 6> hardwareAddress{};
    std::string firstIpAddress;
};

// The adapters with a six-byte hardware address; empty when the list cannot be read.
std::vector<CztNetworkAdapter> ZtReadNetworkAdapters();
