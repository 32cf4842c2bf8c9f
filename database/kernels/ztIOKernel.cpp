/*
 * Opens and exports projects, either directly through the project reader and writer or by way of
 * outside translator programs. Built-in formats and filters stand first in their lists, and
 * description files add more. An entry without a command is handled directly; one with a command
 * goes through an intermediate document beside the user's file, which is removed afterwards. On
 * import the file's extension picks the filter, on export the index chosen in the dialog picks the
 * format. GetValue and SetValue tie the dialog's widgets to that format's options, from which an
 * export takes its part mask and image format.
 */
#include "database/kernels/ztIOKernel.h"

#include "database/core/ztDatabase.h"
#include "database/databaseLog.h"
#include "database/kernels/ztKernel.h"
#include "database/kernels/ztProjectIo.h"
#include "database/kernels/ztioParser.h"
#include "foundation/ztFileSpec.h"
#include "foundation/ztLog.h"
#include "foundation/ztPath.h"
#include "imagefile/savers/ztPreferencesItf.h"
#include "ztml/elements/ztmlProject.h"
#include "ztml/elements/ztmlValues.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace {

constexpr int kRefreshAll = 31;

constexpr int kFormatListId = 18000003;
constexpr int kSelectedFormatId = 18000005;
constexpr int kMarkersId = 18000009;
constexpr int kLocatorsId = 18000010;
constexpr int kCamerasId = 18000011;
constexpr int kModelsId = 18000012;
constexpr int kMaterialsId = 18000013;
constexpr int kImageFormatId = 18000015;
constexpr int kImageFormatListId = 18000016;
constexpr int kDialogTextId = 18000020;

// States of an export option. Off and on can be switched by the user; locked counts as on but
// cannot be changed. Other values, such as 1, leave the widget disabled.
constexpr int kStateOff = 2;
constexpr int kStateOn = 3;
constexpr int kStateLocked = 4;

// The mode in which a project file is read directly by the import.
constexpr int kDirectImportMode = 1;
constexpr int kFullLoadMode = -1;

CztString FromQString(const QString& text) { return CztString(text.toStdU16String()); }

bool IsOn(std::int32_t state) { return state == kStateOn || state == kStateLocked; }

// Gives all options the same state and permits the image formats from Jpg to Exr. The command
// stays empty, which is how the export knows that no translator has to run.
std::unique_ptr<CztExportFormat> BuiltInFormat(const char16_t* name, const char16_t* extension, int state) {
    auto format = std::make_unique<CztExportFormat>();
    format->m_sName = name;
    format->m_sExtension = extension;
    for (std::int32_t& option : format->m_options) {
        option = state;
    }
    for (int code = kZtioFormatJpg; code <= kZtioFormatExr; ++code) {
        format->m_imageFormats[code] = true;
    }
    format->m_nSelectedImageFormat = kZtioFormatJpg;
    return format;
}

// Without a command the filter is read directly, which OpenProjectFile allows only for the two
// filters the constructor remembers.
std::unique_ptr<CztImportFilter> BuiltInFilter(const char16_t* name, const char16_t* extension) {
    auto filter = std::make_unique<CztImportFilter>();
    filter->m_sName = name;
    filter->m_sExtension = extension;
    return filter;
}

// Turns the options into the bit mask of parts to write. Cameras and models alone give 0x02 | 0x08
// | 0x20 = 0x2A; all five options give 0x3F.
std::int32_t PartMask(const CztExportFormat& format) {
    std::int32_t mask = 0;
    if (IsOn(format.m_options[kZtioItemCameras])) {
        mask |= 0x02;
    }
    if (IsOn(format.m_options[kZtioItemModels])) {
        mask |= 0x08 | 0x20;
    }
    if (IsOn(format.m_options[kZtioItemMaterials])) {
        mask |= 0x10;
    }
    if (IsOn(format.m_options[kZtioItemLocators])) {
        mask |= 0x01;
    }
    if (IsOn(format.m_options[kZtioItemMarkers])) {
        mask |= 0x04;
    }
    return mask;
}

// The document's length unit code for the distance unit of the preferences; 0 for none.
int LengthUnitCode(std::int32_t unit) {
    // The codes skip 7, so the unit cannot simply be raised by one: unit 5 gives 6, but unit 6
    // gives 8. Units below 0 or above 6 give 0.
    static constexpr int kCodes[] = {1, 2, 3, 4, 5, 6, 8};
    return unit >= 0 && unit < 7 ? kCodes[unit] : 0;
}

// A new empty file beside the given path, created exclusively so that no file of the user's is
// taken over; empty when none can be made.
CztString MakeIntermediateFile(const CztString& beside, const QString& suffix) {
    // Qt replaces the six X by characters that make the name unique, so "a.obj" with the suffix
    // ".ztml" becomes "a.obj_", six characters and ".ztml".
    QTemporaryFile file(QString::fromStdU16String(beside.Text()) + QStringLiteral("_XXXXXX") + suffix);
    // The file must outlive this object, because a translator or the project writer fills it
    // later. The caller has to remove it.
    file.setAutoRemove(false);
    if (!file.open()) {
        return CztString();
    }
    file.close();
    return FromQString(file.fileName());
}

void RemoveIntermediateFile(const CztString& path) {
    if (!path.IsEmpty()) {
        QFile::remove(QString::fromStdU16String(path.Text()));
    }
}

// What a file looked like before a program was to write it.
struct FileState {
    // Must be constructed before the program runs, since Written compares with the values taken
    // here.
    explicit FileState(const CztString& path) : info(QString::fromStdU16String(path.Text())) {
        existed = info.exists();
        if (existed) {
            modified = info.lastModified();
            size = info.size();
        }
    }
    // True when the file is there now and is not the one that was there before.
    bool Written() {
        // QFileInfo caches what it has read; without the refresh the old state would be compared
        // with itself.
        info.refresh();
        // An empty file counts as not written. This matters for intermediate files, which exist
        // with size 0 before the translator starts.
        if (!info.isFile() || info.size() == 0) {
            return false;
        }
        // For a file that was there before, a new time or a new size is enough, so an overwritten
        // file of equal size still counts when its time has changed.
        return !existed || info.lastModified() != modified || info.size() != size;
    }

    QFileInfo info;
    bool existed = false;
    QDateTime modified;
    qint64 size = 0;
};

} // namespace

CztIOKernel::CztIOKernel() {
    m_exportFormats.push_back(BuiltInFormat(u"ZTI", u"zti", kStateOn));
    m_exportFormats.push_back(BuiltInFormat(u"OBJ", u"obj", kStateLocked));
    m_exportFormats.push_back(BuiltInFormat(u"VKP", u"vkp", kStateLocked));
    m_exportFormats.push_back(BuiltInFormat(u"LAS", u"las", kStateLocked));
    m_importFilters.push_back(BuiltInFilter(u"ZTI", u"zti"));
    m_importFilters.push_back(BuiltInFilter(u"Panvel Files", u"ztv"));
    // These pointers stay valid while the list grows, because the list holds owning pointers and
    // the filters themselves do not move.
    m_pProjectFilter = m_importFilters[0].get();
    m_pTourFilter = m_importFilters[1].get();
    // Comes last, so that described formats follow the built-in ones. FindImportFilter takes the
    // first match and therefore prefers a built-in filter.
    LoadTranslators(ZtGetModuleFolder());
}

CztIOKernel::~CztIOKernel() = default;

void CztIOKernel::RegisterCommands() {
    RegisterIds(18000000, 18000001, 18000002, 18000039, 18000040, 18000041);
}

// Reads the files in name order, which fixes the positions of their formats in the lists. A folder
// without descriptions gives true.
bool CztIOKernel::LoadTranslators(const CztString& folder) {
    const QDir dir(QString::fromStdU16String(folder.Text()));
    // Descriptions made on Windows may be named in capitals.
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.ztio")}, QDir::Files, QDir::Name);
    bool allLoaded = true;
    for (const QFileInfo& file : files) {
        if (!file.fileName().endsWith(QStringLiteral(".ztio"), Qt::CaseInsensitive)) {
            continue;
        }
        // The call stands before the &&, so the remaining files are still loaded after one has
        // failed.
        allLoaded = LoadTranslatorFile(FromQString(file.absoluteFilePath())) && allLoaded;
    }
    return allLoaded;
}

// Returns false when the file cannot be parsed; a document without a root adds nothing and counts
// as loaded. Entries are appended without a look for duplicates, so loading a file twice lists its
// formats twice.
bool CztIOKernel::LoadTranslatorFile(const CztString& path) {
    CztioParser parser;
    CztioDocument document;
    if (!parser.parseXmlFile(path, document)) {
        return false;
    }
    const CztioRoot* root = document.GetTypedRoot();
    if (root == nullptr) {
        return true;
    }
    for (int i = 0; i < root->GetExporterCount(); ++i) {
        const CztioExporter* exporter = root->GetExporter(i);
        const CztioTranslator* translator = exporter->GetTranslator();
        if (translator == nullptr) {
            continue;
        }
        auto format = std::make_unique<CztExportFormat>();
        format->m_sCommand = translator->m_sCommand;
        if (const CztioTargetFormat* target = translator->GetTarget()) {
            // Empty owner and title leave no gap: owner "A", no title and version "2" give "A 2".
            std::u16string name;
            if (!target->m_sOwner.empty()) {
                name += target->m_sOwner + u" ";
            }
            if (!target->m_sTitle.empty()) {
                name += target->m_sTitle + u" ";
            }
            name += target->m_sVersion;
            format->m_sName = name;
            // Only the first extension is taken; further ones of the target have no effect.
            if (target->GetExtensionCount() > 0) {
                format->m_sExtension = target->GetExtension(0)->m_sString;
            }
        }
        for (int f = 0; f < exporter->GetFeatureCount(); ++f) {
            const CztioFeature* feature = exporter->GetFeature(f);
            // The item is used as an index into the options, so values outside 0 to 6 are skipped.
            if (feature->m_nItem >= 0 && feature->m_nItem < 7) {
                format->m_options[feature->m_nItem] = feature->m_nSetting;
            }
        }
        for (int s = 0; s < exporter->GetSupportCount(); ++s) {
            const int code = exporter->GetSupport(s)->m_nFormat;
            // The code is an index too and must lie between 0 and the Exr code.
            if (code < 0 || code > kZtioFormatExr) {
                continue;
            }
            format->m_imageFormats[code] = true;
            // The first supported format becomes the preselected one. If its code was skipped
            // above, the default of CztExportFormat stays.
            if (s == 0) {
                format->m_nSelectedImageFormat = code;
            }
        }
        m_exportFormats.push_back(std::move(format));
    }
    for (int i = 0; i < root->GetImporterCount(); ++i) {
        const CztioTranslator* translator = root->GetImporter(i)->GetTranslator();
        if (translator == nullptr) {
            continue;
        }
        auto filter = std::make_unique<CztImportFilter>();
        filter->m_sCommand = translator->m_sCommand;
        if (const CztioTargetFormat* target = translator->GetTarget()) {
            filter->m_sName = target->m_sOwner + u" " + target->m_sTitle + u" " + target->m_sVersion;
            if (target->GetExtensionCount() > 0) {
                filter->m_sExtension = target->GetExtension(0)->m_sString;
            }
        }
        m_importFilters.push_back(std::move(filter));
    }
    return true;
}

// Returns the index of the first matching filter, or -1. File types are compared first, so that
// different extensions of one type can find the same filter; the plain text of the extension
// decides after that.
int CztIOKernel::FindImportFilter(const CztString& path) const {
    const CztString extension = ZtPathExtension(path);
    const std::int32_t type = CztFileSpec::TypeFromExtension(CztString(u".") + extension);
    // An extension of no known type matches none by type: every unknown one would match the first.
    if (type != kZtTypeUnknown) {
        for (std::size_t i = 0; i < m_importFilters.size(); ++i) {
            CztString filterExtension = m_importFilters[i]->m_sExtension;
            // Descriptions may give the extension with or without its dot, while TypeFromExtension
            // is called with one here.
            if (filterExtension.IsEmpty() || filterExtension.GetAt(0) != u'.') {
                filterExtension = CztString(u".") + filterExtension;
            }
            if (CztFileSpec::TypeFromExtension(filterExtension) == type) {
                return static_cast<int>(i);
            }
        }
    }
    // Also serves extensions of unknown type. Case does not matter: "ZTV" finds the filter for
    // "ztv".
    for (std::size_t i = 0; i < m_importFilters.size(); ++i) {
        if (m_importFilters[i]->m_sExtension.EqualsNoCase(extension)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Runs the command with exactly two arguments, the file to read and then the file to write.
bool CztIOKernel::RunTranslator(const CztString& command, const CztString& input, const CztString& output) {
    std::printf("Argument : %s | %s\n", QString::fromStdU16String(input.Text()).toUtf8().constData(),
                QString::fromStdU16String(output.Text()).toUtf8().constData());
    // The program writes to the same output, so buffered text is sent out first to keep the lines
    // in order.
    std::fflush(stdout);
    return RunProgram(command, {input, output});
}

bool CztIOKernel::RunProgram(const CztString& program, const std::vector<CztString>& arguments) {
    QString path = QString::fromStdU16String(program.Text());
    // A relative program path is taken from the module folder. No separator is added, so the join
    // relies on the folder text ending in one.
    if (!QFileInfo(path).isAbsolute()) {
        path = QString::fromStdU16String(ZtGetModuleFolder().Text()) + path;
    }
    QStringList list;
    // The arguments go to the program as a list and not through a shell, so paths with spaces need
    // no quotes.
    for (const CztString& argument : arguments) {
        list.append(QString::fromStdU16String(argument.Text()));
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(path, list);
    // The -1 switches the time limit off: the call blocks until the program has ended. False here
    // means that it did not start or that waiting failed.
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1)) {
        return false;
    }
    // The exit code has a meaning only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

int CztIOKernel::OpenProjectFile(const CztString& path, CsgGroup* target) {
    if (path.IsEmpty()) {
        return kEmptyPath;
    }
    // Stored even when nothing matches, so the member is -1 after a file of unknown type.
    m_nSelectedImportFilter = FindImportFilter(path);
    if (m_nSelectedImportFilter < 0) {
        return kUnknownType;
    }
    const CztImportFilter* filter = m_importFilters[static_cast<std::size_t>(m_nSelectedImportFilter)].get();
    CztProjectIo_Itf* io = ProjectIo();
    if (io == nullptr) {
        return kFailed;
    }
    CztDatabase& database = *GetDatabase();
    if (filter->m_sCommand.IsEmpty()) {
        // A described filter without a command has no program to convert the file, and only the
        // built-in filters can be read directly.
        if (filter != m_pProjectFilter && filter != m_pTourFilter) {
            return kFailed;
        }
        return io->loadProjectDocument(database, path, kDirectImportMode, target) ? kOk : kFailed;
    }
    const CztString intermediate = MakeIntermediateFile(path, QStringLiteral(".ztml"));
    if (intermediate.IsEmpty()) {
        return kFailed;
    }
    FileState state(intermediate);
    // Each step runs only if the one before succeeded. A good exit code is not enough: the
    // intermediate file already exists, so it must also have gained content before it is loaded.
    // The result is kept so that the file can be removed on success and failure alike.
    const bool read = RunTranslator(filter->m_sCommand, path, intermediate) && state.Written() &&
                      io->loadProjectDocument(database, intermediate, kFullLoadMode, target);
    RemoveIntermediateFile(intermediate);
    return read ? kOk : kFailed;
}

// Builds a document of the database or the selection, adds the unit and up axis of the preferences
// and writes it. The mask takes effect only without a selection; the selection branch passes 63,
// the value PartMask gives with all options on.
bool CztIOKernel::WriteTranslatorDocument(const CztString& path, int imageFormat, int mask, bool selection) {
    CztProjectIo_Itf* io = ProjectIo();
    if (io == nullptr) {
        return false;
    }
    CztDatabase& database = *GetDatabase();
    std::unique_ptr<CztmlDocument> document(io->CreateDocument(database, path, false));
    if (!document) {
        return false;
    }
    const bool built =
        selection ? io->ExportSelectionDocument(database, *document, imageFormat, 63, true)
                  : io->exportDatabaseToDocument(database, *document, imageFormat, mask, true, false, false);
    if (!built) {
        return false;
    }
    if (CztmlProject* project = document->GetProject()) {
        // The first EXPORT element is the one readers take.
        CztmlExportPreferences* preferences = project->GetExportPreferences();
        if (preferences == nullptr) {
            preferences = project->AddExportPreferences();
        }
        if (preferences != nullptr) {
            const CztPreferences_Itf* record = GetPreferences();
            // Without preferences both values are -1: the unit is then written as 0 and the up
            // axis is left alone.
            const std::int32_t unit = record != nullptr ? record->GetDistMeasurementUnits() : -1;
            const std::int32_t up = record != nullptr ? record->GetUpAxis() : -1;
            preferences->SetLinearUnit(LengthUnitCode(unit));
            // The document counts the axes from 1, so 0 to 5 become 1 to 6.
            if (up >= 0 && up <= 5) {
                preferences->SetUpAxis(up + 1);
            }
        }
    }
    // Ownership passes to the writer here, whatever it returns; before this point the early
    // returns delete the document.
    return io->writeDocumentFile(database, document.release(), true, true, true);
}

int CztIOKernel::Export(const CztString& path) {
    if (path.IsEmpty()) {
        return kEmptyPath;
    }
    const CztExportFormat* format = SelectedFormat();
    if (format == nullptr) {
        return kNoFormat;
    }
    const int imageFormat = format->m_nSelectedImageFormat;
    const std::int32_t mask = PartMask(*format);
    // Without a command the project writer saves straight to the target path.
    if (format->m_sCommand.IsEmpty()) {
        CztProjectIo_Itf* io = ProjectIo();
        return io != nullptr &&
                       io->saveProject(*GetDatabase(), path, imageFormat, mask, true, false, nullptr, false)
                   ? kOk
                   : kFailed;
    }
    const CztString intermediate = MakeIntermediateFile(path, QStringLiteral("_ZTML"));
    if (intermediate.IsEmpty()) {
        return kFailed;
    }
    // Taken before the translator runs, so that an older file at the target which the program left
    // untouched is not reported as a successful export.
    FileState target(path);
    const bool exported = WriteTranslatorDocument(intermediate, imageFormat, mask, false) &&
                          RunTranslator(format->m_sCommand, intermediate, path) && target.Written();
    RemoveIntermediateFile(intermediate);
    return exported ? kOk : kFailed;
}

// Like Export, but for the selected elements and without a result for the caller. An empty path or
// a missing format ends the call with nothing written.
void CztIOKernel::ExportSelection(const CztString& path) {
    const CztExportFormat* format = SelectedFormat();
    if (path.IsEmpty() || format == nullptr) {
        return;
    }
    const int imageFormat = format->m_nSelectedImageFormat;
    const std::int32_t mask = PartMask(*format);
    if (format->m_sCommand.IsEmpty()) {
        WriteTranslatorDocument(path, imageFormat, mask, true);
        return;
    }
    const CztString intermediate = MakeIntermediateFile(path, QStringLiteral("_ZTML"));
    if (intermediate.IsEmpty()) {
        return;
    }
    if (WriteTranslatorDocument(intermediate, imageFormat, mask, true)) {
        RunTranslator(format->m_sCommand, intermediate, path);
    }
    RemoveIntermediateFile(intermediate);
}

CztString CztIOKernel::GetSelectedExportExtension() const {
    const CztExportFormat* format = SelectedFormat();
    return format != nullptr ? format->m_sExtension : CztString();
}

// Null when the index is outside the list, which the callers must check. The format stays owned by
// the list.
CztExportFormat* CztIOKernel::SelectedFormat() const {
    if (m_nSelectedExportFormat < 0 ||
        static_cast<std::size_t>(m_nSelectedExportFormat) >= m_exportFormats.size()) {
        return nullptr;
    }
    return m_exportFormats[static_cast<std::size_t>(m_nSelectedExportFormat)].get();
}

CztProjectIo_Itf* CztIOKernel::ProjectIo() const {
    CztKernel* kernel = GetKernel();
    CztProjectIo_Itf* io = kernel != nullptr ? kernel->GetProjectIo() : nullptr;
    static CztLogOnce once;
    // The null test comes first, so that calls with a working reader do not use up the single
    // warning. The flag is static and thus shared by all kernels of this class.
    if (io == nullptr && once.First()) {
        qCWarning(lcDatabase) << "The input-output kernel runs without a project reader and writer: it reads"
                              << "and writes no project";
    }
    return io;
}

void CztIOKernel::RefreshAll(std::initializer_list<int> ids) {
    for (const int id : ids) {
        RefreshWidgets(id, kRefreshAll);
    }
}

// Shows one option of the selected format in the widget; without a format the request stays as it
// is.
void CztIOKernel::GetOption(CztDataControl& request, int item) const {
    const CztExportFormat* format = SelectedFormat();
    if (format == nullptr) {
        return;
    }
    const std::int32_t state = format->m_options[item];
    request.SetEnabled(state == kStateOff || state == kStateOn || state == kStateLocked);
    request.SetBool(IsOn(state));
    if (state == kStateLocked) {
        request.SetChecked(true);
    }
}

// Returns true only when the state was stored, which callers use to decide whether dependent
// widgets need a refresh.
bool CztIOKernel::SetOption(CztDataControl& request, int item) {
    CztExportFormat* format = SelectedFormat();
    if (format == nullptr) {
        return false;
    }
    std::int32_t& state = format->m_options[item];
    if (state == 1 || state == kStateLocked) {
        // The widget shows the fixed state again.
        RefreshWidgets(request.GetId(), kRefreshAll);
        return false;
    }
    state = request.GetBool() ? kStateOn : kStateOff;
    return true;
}

void CztIOKernel::GetValue(CztDataControl& request) {
    const CztExportFormat* format = SelectedFormat();
    switch (request.GetId()) {
    case kFormatListId:
        request.SetNamedValues();
        for (std::size_t i = 0; i < m_exportFormats.size(); ++i) {
            const CztExportFormat& entry = *m_exportFormats[i];
            // Entries are numbered from 1 in list order, so the first built-in one appears as "ZTI
            // (zti)" with number 1.
            request.AddNamedString(static_cast<int>(i) + 1,
                                   entry.m_sName + CztString(u" (") + entry.m_sExtension + CztString(u")"));
        }
        break;
    case kSelectedFormatId:
        // The pointer carries a number, not an address: index 0 travels as 1, matching the numbers
        // of the format list.
        request.SetPointer(reinterpret_cast<void*>(static_cast<std::intptr_t>(m_nSelectedExportFormat + 1)));
        break;
    case kCamerasId:
        GetOption(request, kZtioItemCameras);
        break;
    case kModelsId:
        GetOption(request, kZtioItemModels);
        break;
    case kMaterialsId:
        // Materials depend on models. While models are off the widget shows that state and is
        // disabled, but the stored materials option is not changed.
        if (format != nullptr && IsOn(format->m_options[kZtioItemModels])) {
            GetOption(request, kZtioItemMaterials);
        } else {
            GetOption(request, kZtioItemModels);
            request.SetEnabled(false);
        }
        break;
    case kLocatorsId:
        GetOption(request, kZtioItemLocators);
        break;
    case kMarkersId:
        // Markers depend on locators in the same way.
        if (format != nullptr && IsOn(format->m_options[kZtioItemLocators])) {
            GetOption(request, kZtioItemMarkers);
        } else {
            GetOption(request, kZtioItemLocators);
            request.SetEnabled(false);
        }
        break;
    case kImageFormatId:
        // An image format can be chosen only while both models and materials are exported.
        if (format != nullptr && IsOn(format->m_options[kZtioItemModels]) &&
            IsOn(format->m_options[kZtioItemMaterials])) {
            request.SetEnabled(true);
            if (format->m_nSelectedImageFormat != 0) {
                request.SetPointer(
                    reinterpret_cast<void*>(static_cast<std::intptr_t>(format->m_nSelectedImageFormat)));
            }
        } else {
            request.SetEnabled(false);
        }
        break;
    case kImageFormatListId:
        if (format == nullptr) {
            break;
        }
        GetOption(request, kZtioItemModels);
        if (IsOn(format->m_options[kZtioItemModels])) {
            // Replaces the models state set above, so that with models on the list follows the
            // materials option.
            GetOption(request, kZtioItemMaterials);
            if (IsOn(format->m_options[kZtioItemMaterials])) {
                request.SetNamedValues();
                for (int code = kZtioFormatJpg; code <= kZtioFormatExr; ++code) {
                    if (format->m_imageFormats[code]) {
                        // The image format code itself is the entry's number, the same value that
                        // the selection passes, so gaps between permitted formats do no harm.
                        request.AddNamedString(code, CztString(ZtioFormatKeyword(code)));
                    }
                }
            }
        }
        break;
    case kDialogTextId:
        request.SetText(m_sDialogText);
        request.SetChecked(true);
        break;
    default:
        break;
    }
}

void CztIOKernel::SetValue(CztDataControl& request) {
    const int id = request.GetId();
    switch (id) {
    case kSelectedFormatId:
        // Back from the dialog's numbers to the list index. A value of 0 becomes -1, for which
        // SelectedFormat returns null.
        m_nSelectedExportFormat = request.GetInt() - 1;
        // Each format has its own options, so the widgets that show them must be read again.
        RefreshAll(
            {18000009, 18000010, 18000011, 18000012, 18000013, 18000016, 18000015, 18000022, 18000023});
        break;
    case kCamerasId:
        if (SetOption(request, kZtioItemCameras)) {
            RefreshAll({kLocatorsId});
        }
        break;
    case kModelsId:
        if (SetOption(request, kZtioItemModels)) {
            // Materials and the image format widgets are derived from the models option and would
            // otherwise show an old state.
            RefreshAll({kMaterialsId, 18000014, kImageFormatListId, kImageFormatId, 18000024});
        }
        break;
    case kMaterialsId:
        if (SetOption(request, kZtioItemMaterials)) {
            RefreshAll({kImageFormatListId, kImageFormatId, 18000024});
        }
        break;
    case kLocatorsId:
        SetOption(request, kZtioItemLocators);
        RefreshAll({kMarkersId});
        break;
    case kMarkersId:
        SetOption(request, kZtioItemMarkers);
        break;
    case kImageFormatId:
        if (CztExportFormat* format = SelectedFormat()) {
            format->m_nSelectedImageFormat = request.GetInt();
        }
        break;
    case kDialogTextId:
        m_sDialogText = request.GetText();
        break;
    default:
        // Ids not handled here leave without the refresh below.
        return;
    }
    RefreshWidgets(id, kRefreshAll);
}
