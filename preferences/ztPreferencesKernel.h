#pragma once

#include "database/kernels/ztSubKernel.h"
#include "foundation/ztString.h"
#include "preferences/ztPreferences.h"

#include <array>
#include <functional>
#include <map>
#include <vector>

class CztDataControl;

// The one owner of the application's preferences: the live record every subsystem reads, and the
// edited record the preferences dialog changes through the ids of the 2000000 block. Applying an
// edit copies it into the live record, tells the rest of the program what changed and writes the
// XML preferences file. The main kernel attaches it with the live record as its preferences.
class CztPreferencesKernel : public CztSubKernel {
public:
    // Shows a warning to the user (the "Low Disk Space" box); the user interface installs one.
    using WarningPresenter = std::function<void(const CztString& title, const CztString& text)>;

    CztPreferencesKernel();
    ~CztPreferencesKernel() override = default;

    CztPreferences& GetPreferences() { return m_live; }
    const CztPreferences& GetPreferences() const { return m_live; }
    CztPreferences& GetEditedPreferences() { return m_edited; }

    // The settings store: both records are loaded from it, the live one is saved.
    void LoadSettings();
    void SaveSettings() const;

    // Reads the file into the live record over its defaults, the edited record following. A file
    // that cannot be read leaves the live record as it was. With load mode 2 the file becomes the
    // save target instead and is written.
    void LoadPreferencesFile(const CztString& path);
    void SetPreferencesFilePath(const CztString& path);
    // Writes the live record to the file path; when that fails, subscribers of the save-impossible
    // notification may name another path, which is then tried. Nothing without a path.
    void SavePreferencesFile();
    CztString GetPreferencesFilePath() const { return m_sPreferencesFilePath; }

    // The world's up direction of the live UpAxis; (0, 0, 1) for an unknown value.
    std::array<double, 3> GetUpVector() const;
    void SetTempFilesFolderName(const CztString& name) { m_sTempFilesFolderName = name; }
    void SetClearUndoBufferOnSave(bool clear) { m_live.SetClearUndoBufferOnSave(clear); }
    void SetWarningPresenter(WarningPresenter presenter) { m_warningPresenter = std::move(presenter); }

    // The id slots the data server calls.
    void RegisterCommands() override;
    void GetValue(CztDataControl& control) override;
    void SetValue(CztDataControl& control) override;
    void Execute(CztDataControl& control) override;
    void UpdateCommand(CztDataControl& control) override;
    // 2000001 applies or discards the whole edited record, 2000002 to 2000009 groups of it.
    void ApplyEdit(int id) override;
    void LoadEdit(int id) override;

private:
    bool GetOwnRule(CztDataControl& control, int id);
    bool SetOwnRule(CztDataControl& control, int id);
    bool GetChoice(CztDataControl& control, int id);
    // The selected key of a choice id, or the item list of a choice list id; false for other ids.
    bool GetSelectedChoice(CztDataControl& control, int id);
    bool GetChoiceItems(CztDataControl& control, int id);
    bool SetChoice(CztDataControl& control, int id);
    void ChangeWorkingDir(const CztString& text);
    void ApplyAll();
    void SendLoadNotifications(int old2D, int old3D, int oldObject);
    int EditedCacheMemory() const;

    int m_nLoadMode = 0;
    CztPreferences m_edited;
    std::map<int, CztString> m_namedEntries;
    std::vector<int> m_entrySelection;
    CztPreferences m_live;
    CztString m_sPreferencesFilePath;
    int m_nNoteSelector = 0;
    bool m_bModified = false;
    // The linked libjpeg and libtiff write progressive JPEG and multi-page TIFF.
    bool m_bMultiTiffAvailable = true;
    bool m_bTiffStripAvailable = true;
    bool m_bProgressiveJpegAvailable = true;
    CztString m_sTempFilesFolderName = CztString(u"ZtTempFiles");
    WarningPresenter m_warningPresenter;
};
