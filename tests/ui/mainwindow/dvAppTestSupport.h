#pragma once

// Shared by the main window's tests: settings, temporary files and secrets of the test's own,
// message boxes and file dialogs answered by the test, and fakes of the document object and the
// command handler.
#include "database/kernels/ztKernel.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztPath.h"
#include "foundation/ztWidget.h"
#include "tests/foundation/ztTestFiles.h"
#include "tests/preferences/ztPrefsTestSupport.h"
#include "ui/foundation/ztDefaultFolders.h"
#include "ui/foundation/ztMessageBoxes.h"
#include "ui/mainwindow/dvAppParts.h"

#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>
#include <vector>

inline QString ToQt(const CztString& text) { return QString::fromStdU16String(text.Text()); }

// What a test sees of one message box, and the button it answers with.
struct ShownBox {
    QString icon; // the file name of the application's icon it shows
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

// One open-file dialog asked for.
struct AskedDialog {
    QString caption;
    QString start;
    QString filter;
    QFileDialog::Options options;
};

// The surroundings of one test: the settings store, the temporary folder and the secret store are
// the test's own; message boxes and open-file dialogs are recorded and answered as the test says.
class MainWindowEnvironment {
public:
    MainWindowEnvironment() {
        ZtSetTempFolder(m_temp.Path());
        m_previousRunner = ZtSetMessageBoxRunner([this](QMessageBox& box) {
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
            if (box.defaultButton() != nullptr) {
                defaultButton = box.standardButton(box.defaultButton());
            }
            boxes.push_back(
                {IconName(box), box.windowTitle(), box.text(), box.standardButtons(), defaultButton});
            return static_cast<int>(boxAnswer);
        });
        CztFileDialogFunctions dialogs;
        dialogs.openFileName = [this](QWidget*, const QString& caption, const QString& start,
                                      const QString& filter, QString*, QFileDialog::Options options) {
            dialogsAsked.push_back({caption, start, filter, options});
            return dialogAnswer;
        };
        m_previousDialogs = ZtSetFileDialogFunctions(dialogs);
    }
    ~MainWindowEnvironment() {
        ZtSetFileDialogFunctions(m_previousDialogs);
        ZtSetMessageBoxRunner(m_previousRunner);
        ZtSetTempFolder(CztString());
    }

    // The temporary folder the test starts with, ending with "/".
    QString TempFolder() const { return ToQt(m_temp.Path()); }
    QString SettingsFolder() const {
        return QString::fromStdString(m_settings.Folder().Native()) + QStringLiteral("Varnholt/Orvex Kilvo/");
    }

    std::vector<ShownBox> boxes;
    QMessageBox::StandardButton boxAnswer = QMessageBox::Ok;
    std::vector<AskedDialog> dialogsAsked;
    QString dialogAnswer;
    CztMemorySecretStore secrets;

private:
    static QString IconName(const QMessageBox& box) {
        const QImage shown = box.iconPixmap().toImage();
        for (const char* name : {"error.png", "info.png", "interrogation.png", "warning.png"}) {
            if (shown == QPixmap(QStringLiteral(":/ztQMessageIcons/") + QLatin1String(name)).toImage()) {
                return QLatin1String(name);
            }
        }
        return QString();
    }

    ZtTestSettingsFolder m_settings;
    ZtTestFolder m_temp;
    ZtMessageBoxRunner m_previousRunner;
    CztFileDialogFunctions m_previousDialogs;
};

// A command widget whose commands are enabled as the test says.
class FakeCommandWidget : public CztCommandWidget {
public:
    void RegisterCommands() override {}
    void OnUpdateCommandWidget() override {}
    bool UpdateCommand(int id, int) override { return enabled.count(id) != 0; }
    bool IsCommandChecked(int id, int) override { return checked.count(id) != 0; }

    std::map<int, bool> enabled;
    std::map<int, bool> checked;
};

// The command handler's calls, one line each; the save prompt answers as the test says.
class FakeCommandHandler : public CdvCommandHandler_Itf {
public:
    explicit FakeCommandHandler(std::vector<std::string>& calls) : m_calls(calls) {}

    CztCommandWidget* GetCommandWidget() override { return &widget; }
    void OpenProject(const QString& path, bool keepView, bool addToRecent) override {
        m_calls.push_back("open " + path.toStdString() + (keepView ? " keep" : "") +
                          (addToRecent ? " recent" : ""));
    }
    bool AskSaveChanges() override {
        m_calls.push_back("ask");
        return cancelClose;
    }
    void RunScript(const QString& path) override { m_calls.push_back("script " + path.toStdString()); }
    bool RunModelerAction(const CdvPhotoImportRecord& record) override {
        std::string line = "photos";
        for (const CztString& path : record.paths) {
            line += " " + path.ToUtf8();
        }
        line += " | " + std::to_string(record.firstOption) + " " + std::to_string(record.cameraDeviceId) +
                " " + record.cameraDeviceName.ToUtf8() + " " + std::to_string(record.fieldOfView);
        m_calls.push_back(line);
        return true;
    }
    bool NewProject(bool ask) override {
        m_calls.push_back(ask ? "new ask" : "new");
        return true;
    }
    bool SaveProject(bool saveAs, const QString& path) override {
        m_calls.push_back((saveAs ? "save as " : "save ") + path.toStdString());
        return true;
    }
    bool IsLoading() const override { return false; }
    void ShowPreferences(int page) override { m_calls.push_back("preferences " + std::to_string(page)); }

    FakeCommandWidget widget;
    bool cancelClose = false;

private:
    std::vector<std::string>& m_calls;
};

// The main kernel, counting how often the document was emptied.
class EmptyCountingKernel : public CztKernel {
public:
    void Empty() override {
        ++emptied;
        CztKernel::Empty();
    }
    int emptied = 0;
};

// The main kernel alone, attached to a data server of its own.
class FakeDocument : public CdvDocument_Itf {
public:
    explicit FakeDocument(CztPreferences_Itf& preferences) { kernel.Attach(&kernel, &server, &preferences); }

    CztKernel& GetKernel() override { return kernel; }
    CztDataServer& GetDataServer() override { return server; }

    CztDataServer server;
    EmptyCountingKernel kernel;
};
