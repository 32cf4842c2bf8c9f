#pragma once

#include "database/kernels/ztSubKernel.h"
#include "foundation/ztString.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class CsgGroup;
class CztProjectIo_Itf;

// A format the export dialog offers. Option states by feature item (1 cameras, 2 models,
// 3 materials, 4 locators, 5 markers, 6 environment): 1 unsupported, 2 off, 3 on, 4 on and locked.
struct CztExportFormat {
    CztString m_sName;
    CztString m_sExtension = CztString(u"*");
    CztString m_sCommand; // the translator program; empty when written without one
    std::int32_t m_options[7] = {1, 1, 1, 1, 1, 1, 1};
    bool m_imageFormats[8] = {}; // accepted texture formats by image format code
    std::int32_t m_nSelectedImageFormat = 0;
};

struct CztImportFilter {
    CztString m_sName;
    CztString m_sExtension = CztString(u"*");
    CztString m_sCommand;
};

// The formats a scene exports to and the filters it imports from: the project format itself,
// the formats the export dialog writes, and translator programs described by "*.ztio" files in
// the program's folder. Serves the export dialog's data ids 18000003-18000038.
//
// Translator programs run without a shell, with the two paths as arguments; a program named
// without a folder is the one in the program's folder. Their intermediate project documents get
// fresh names beside the file and are removed afterwards.
class CztIOKernel : public CztSubKernel {
public:
    // Return codes of OpenProjectFile and Export.
    enum Result { kOk = 0, kEmptyPath = 3, kFailed = 4, kNoFormat = 5, kUnknownType = 6 };

    CztIOKernel();
    ~CztIOKernel() override;

    void RegisterCommands() override;
    void SetValue(CztDataControl& request) override;
    void GetValue(CztDataControl& request) override;

    // Imports a file into the current database, directly or through its translator.
    int OpenProjectFile(const CztString& path, CsgGroup* target);
    // Exports the database in the selected format.
    int Export(const CztString& path);
    // The same for the selected elements; failures are not reported.
    void ExportSelection(const CztString& path);
    CztString GetSelectedExportExtension() const;
    // The first filter for the file's type, else for its extension (case ignored); -1 for none.
    int FindImportFilter(const CztString& path) const;
    // Loads every "*.ztio" file of the folder; true when all loaded.
    bool LoadTranslators(const CztString& folder);
    bool LoadTranslatorFile(const CztString& path);

    // Runs a program with the arguments, without a shell, and waits for it; a program named without a
    // folder is the one in the program's folder. True when it ended normally with exit code 0.
    static bool RunProgram(const CztString& program, const std::vector<CztString>& arguments);

    const std::vector<std::unique_ptr<CztExportFormat>>& GetExportFormats() const { return m_exportFormats; }
    const std::vector<std::unique_ptr<CztImportFilter>>& GetImportFilters() const { return m_importFilters; }
    std::int32_t GetSelectedImportFilter() const { return m_nSelectedImportFilter; }

private:
    CztExportFormat* SelectedFormat() const;
    // The main kernel's project reader and writer; it warns once when the kernel has none.
    CztProjectIo_Itf* ProjectIo() const;
    void GetOption(CztDataControl& request, int item) const;
    // Stores the request's bool as the option's state unless the format fixes it; true when it changed.
    bool SetOption(CztDataControl& request, int item);
    void RefreshAll(std::initializer_list<int> ids);
    // Writes the document for a translator; false when it was not built or not written.
    bool WriteTranslatorDocument(const CztString& path, int imageFormat, int mask, bool selection);
    // Runs a translator and waits for it; true when it ended normally with exit code 0.
    static bool RunTranslator(const CztString& command, const CztString& input, const CztString& output);

    std::vector<std::unique_ptr<CztExportFormat>> m_exportFormats;
    std::vector<std::unique_ptr<CztImportFilter>> m_importFilters;
    std::int32_t m_nSelectedExportFormat = 0;
    std::int32_t m_nSelectedImportFilter = 0;
    CztImportFilter* m_pProjectFilter = nullptr;
    CztImportFilter* m_pTourFilter = nullptr;
    CztString m_sDialogText;
};
