#include "app/ztWQSceneManager.h"

#include "scenegraph/sgImageLoader.h"
#include "ui/mainwindow/dvApp.h"

namespace {

CztWQSceneManager*& InstancePointer() {
    static CztWQSceneManager* instance = nullptr;
    return instance;
}

} // namespace

CztWQSceneManager::CztWQSceneManager(const CdvAppParts& parts, std::vector<std::string> arguments) {
    InstancePointer() = this;
    if (arguments.empty()) {
        arguments.emplace_back("orvexkilvo");
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The message icons and the window's images register themselves before main runs.
    m_pMainWindow = std::make_unique<CdvApp>(nullptr, static_cast<int>(arguments.size()), argv.data(), parts);
    // The first show restores the window's state; the program hides it again when the wizard comes first.
    m_pMainWindow->ShowAll();
}

CztWQSceneManager::~CztWQSceneManager() {
    // The photo loads end before the window and its views go.
    CsgImageLoader::Instance().Shutdown();
    m_pMainWindow.reset();
    if (InstancePointer() == this) {
        InstancePointer() = nullptr;
    }
}

CztWQSceneManager* CztWQSceneManager::Instance() { return InstancePointer(); }

void CztWQSceneManager::ShowMainWindow() { m_pMainWindow->ShowAll(); }

void CztWQSceneManager::HideMainWindow() { m_pMainWindow->HideAll(); }

void CztWQSceneManager::OpenProject(const QString& path) { m_pMainWindow->OpenProject(path); }
