#pragma once

#include "foundation/ztString.h"

#include <vector>

// The folders that file names read from documents, service replies and pages may reach: the
// project's own folder (its side folders lie below it), the application's tutorial folder and the
// folders the user chose photos or files in. Nothing outside them is opened on a document's word.
class CztFileArea {
public:
    // A folder the user chose; kept once.
    void AddFolder(const CztString& folder);
    // The folder of a file the user chose.
    void AddFolderOf(const CztString& file);
    const std::vector<CztString>& Folders() const { return m_folders; }

    // True when the path, made absolute and without "." and ".." parts, lies below one of the
    // folders or of the more ones given; when it exists it must be a regular file whose real place
    // (links followed) lies below one of them too. A relative path is never inside.
    bool Holds(const CztString& path, const std::vector<CztString>& more = {}) const;

private:
    std::vector<CztString> m_folders;
};
