#pragma once

#include "foundation/ztString.h"

#include <cstdint>
#include <string>

class CztmlDocument;

// The most bytes a compressed project document may expand to; beyond it the file is taken as
// damaged rather than filling the disk.
inline constexpr std::uint64_t kMaxExpandedDocumentBytes = std::uint64_t{1} << 31;
// Within that, a document expands to at most this many times its compressed size (a project
// document compresses some ten times; a gzip bomb a thousand), and always to this much.
inline constexpr std::uint64_t kMaxExpansionRatio = 100;
inline constexpr std::uint64_t kMinExpansionBound = std::uint64_t{32} << 20;
// What the index lists of a document (ranges such as "1-2147483647") may expand to: this many
// values per byte of the document as read, at least kMinIndexValues.
inline constexpr std::uint64_t kIndexValuesPerByte = 16;
inline constexpr std::uint64_t kMinIndexValues = std::uint64_t{1} << 20;

// The most bytes the compressed file may expand to, by its size: the bound above, made smaller.
std::uint64_t ZtExpansionBound(const CztString& path, std::uint64_t maxBytes);

// True when the first ten bytes of the file spell "<?xml" in UTF-16LE without a byte-order mark,
// the form the writer uses for plain documents.
bool ZtIsPlainProjectFile(const CztString& path, bool& opened);

// Expands a gzip stream (or copies a file that is not one) into the target, which must exist and
// be empty. False, with a reason, on a damaged or cut-off stream, an I/O error, or more than
// maxBytes of output.
bool ZtExpandProjectFile(const CztString& source, const CztString& target, std::uint64_t maxBytes,
                         std::string& reason);

// Recognises, expands when needed (on a second thread, as the parse goes) and parses a project
// document. False, with a reason naming the cause (a gzip error, or the parser's
// line and message), when it cannot be read, has no "ZTML" root or holds a number too large for a
// double (the reason names its element and attribute).
bool ZtReadProjectFile(const CztString& path, CztmlDocument& document, std::string& reason,
                       std::uint64_t maxExpandedBytes = kMaxExpandedDocumentBytes);

// Reads the document as ZtReadProjectFile does (the same expansion thread, parser and settings)
// but builds nothing: what the reading alone costs. False, with a reason, when it does not read.
bool ZtScanProjectFile(const CztString& path, std::string& reason,
                       std::uint64_t maxExpandedBytes = kMaxExpandedDocumentBytes);
