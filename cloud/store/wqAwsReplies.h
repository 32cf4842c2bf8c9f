#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Readers of the storage, queue and database services' replies. Every reader takes untrusted bytes:
// it never throws, and a false result means the reply was not what was asked for.

// One item of a database query reply: its name and its (attribute name, value) pairs in reply order.
struct CwqAwsQueryItem {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
};

struct CwqBucketEntry {
    std::string key;
    std::int64_t size = 0;
};

// A bucket listing page; truncated asks for the next page from the marker (the last key when the
// reply names none).
bool CwqParseListBucket(const QByteArray& xml, std::vector<CwqBucketEntry>& entries, bool& truncated,
                        std::string& nextMarker);
// The error code of an error reply ("NoSuchKey"), letters and digits only; empty when there is none.
// The reply's message is left out on purpose: services echo the signed text there.
std::string CwqParseErrorCode(const QByteArray& xml);
bool CwqParseListQueues(const QByteArray& xml, std::vector<std::string>& queueUrls);
// Items are appended; the token is empty when the reply holds the last page.
bool CwqParseQueryWithAttributes(const QByteArray& xml, std::vector<CwqAwsQueryItem>& items,
                                 std::string& nextToken);

// "HTTP/1.1 200 OK" → 200 and "OK"; false for anything else.
bool CwqParseStatusLine(std::string_view line, int& status, std::string& reason);
// "Name: value" with the name lower-cased and the value trimmed; false for a line without a name.
bool CwqParseHeaderLine(std::string_view line, std::string& name, std::string& value);
