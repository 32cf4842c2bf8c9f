#pragma once

#include "foundation/ztString.h"

#include <cstdint>
#include <vector>

// A list of files that are written into, or extracted from, one gzip-compressed tar archive (a
// "pack"): the mesh files of a project and their textures kept together.
//
// Entries are stored under their file names only; extraction writes every entry directly into the
// destination folder, whatever folder part its stored name has.
class CztPackFile {
public:
    // Largest entry size the header's 11 octal digits hold.
    static constexpr std::uint64_t kMaxEntrySize = 077777777777ull;
    // A name longer than this does not fit the header's name field with its closing zero.
    static constexpr std::size_t kMaxNameBytes = 99;

    // Appends the path, duplicates included, and reports it on standard output.
    bool Add(const CztString& path);
    // Adds the regular files of the pattern's folder whose names match its wildcard name ("tex*.jpg"),
    // in the order the file system lists them; false when none matches.
    bool AddFolder(const CztString& pattern);

    // Writes the listed files into a new pack. Unreadable and empty files are left out. False when a
    // file could not be packed whole (a name too long, a size too large, a failed read) or the pack
    // could not be written; the files packed before stay in it.
    bool Write(const CztString& packPath);
    // Extracts every entry into the folder; with collect set, appends each extracted path to the
    // list (those written whole). False on a damaged or truncated pack or an entry that could not be written;
    // entries extracted before stay on disk.
    bool Extract(const CztString& packPath, const CztString& folder, bool collect);

    const std::vector<CztString>& GetFiles() const { return m_files; }

private:
    std::vector<CztString> m_files;
};
