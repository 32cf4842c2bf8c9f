#pragma once

#include "foundation/ztString.h"

#include <functional>
#include <vector>

// The folders that file names read from documents, service replies and pages may reach: the
// project's own folder (its side folders lie below it), the application's tutorial folder and the
// folders the user chose photos or files in. Nothing outside them is opened on a document's word.
class CztFileArea {
public:
    // Why a file a document named was left out.
    enum class LeftOut { kOutside, kNotAFile };
    struct CztLeftOutFile {
        CztString path;
        LeftOut why = LeftOut::kOutside;
    };

    // A folder the user chose; kept once.
    void AddFolder(const CztString& folder);
    // The folder of a file the user chose; the chosen-folder listener hears of it.
    void AddFolderOf(const CztString& file);
    const std::vector<CztString>& Folders() const { return m_folders; }

    // Told of every folder of a file the user chose, in any file area, so that it can be kept
    // between runs. One for the process; an empty function removes it.
    static void SetChosenFolderListener(std::function<void(const CztString&)> listener);

    // The files named by a document that were there but not opened, once each, in the order met.
    void NoteLeftOut(const CztString& path, LeftOut why);
    std::vector<CztLeftOutFile> TakeLeftOut();

    // What lies at a path, without opening it: nothing, a regular file (links followed) or
    // something else (a device, a pipe, a folder, a socket).
    enum class Kind { kNothing, kRegularFile, kOther };
    static Kind KindAt(const CztString& path);

    // True when the path, made absolute and without "." and ".." parts, lies below one of the
    // folders or of the more ones given; when it exists it must be a regular file whose real place
    // (links followed) lies below one of them too. A relative path is never inside.
    bool Holds(const CztString& path, const std::vector<CztString>& more = {}) const;

private:
    std::vector<CztString> m_folders;
    std::vector<CztLeftOutFile> m_leftOut;
};
