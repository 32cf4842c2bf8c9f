// Fuzzes the readers of the storage, queue and table services' replies: every reader gets every
// input. Besides not crashing, each reader keeps its promises: a listing that asks for another page
// names where it goes on, and an error code holds only letters and digits.
#include "cloud/store/wqAwsReplies.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    std::vector<CwqBucketEntry> entries;
    bool truncated = false;
    std::string marker;
    if (CwqParseListBucket(bytes, entries, truncated, marker)) {
        if (truncated && marker.empty()) {
            std::abort();
        }
        for (const CwqBucketEntry& entry : entries) {
            if (entry.size < 0) {
                std::abort();
            }
        }
    }
    for (char c : CwqParseErrorCode(bytes)) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            std::abort();
        }
    }
    std::vector<std::string> urls;
    CwqParseListQueues(bytes, urls);
    std::vector<CwqAwsQueryItem> items;
    std::string token;
    CwqParseQueryWithAttributes(bytes, items, token);

    // Status and header lines, line by line.
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        int status = 0;
        std::string reason;
        if (CwqParseStatusLine(line, status, reason) && (status < 100 || status > 999)) {
            std::abort();
        }
        std::string name;
        std::string value;
        if (CwqParseHeaderLine(line, name, value) && name.empty()) {
            std::abort();
        }
        start = end + 1;
    }
    return 0;
}
