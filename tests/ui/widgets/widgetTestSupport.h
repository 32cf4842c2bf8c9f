#pragma once

#include "foundation/ztApplication.h"
#include "foundation/ztDataServer.h"
#include "foundation/ztWidgetServer.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <QWidget>
#include <cstdint>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Ids the fake document serves; kUnserved is nobody's.
enum FakeId {
    kBoolId = 10,
    kIntId = 11, // with the range 0..100
    kDoubleId = 12,
    kTextId = 13,
    kColorId = 14,
    kHiddenId = 15, // a bool whose reply also hides its widget
    kListId = 16,   // the choices {1: "A", 3: "B"}
    kChoiceId = 17, // an int among the choices, 3 at start
    kPointerId = 18,
    kIntTextId = 19, // replies with an int and a text
    kReadOnlyTextId = 20,
    kPresetListId = 2000155,
    kPresetId = 2000156,
    kUnservedId = 99,
};

// A document part that serves the ids above and logs every value written to it. After a write it
// refreshes the id's widgets, as the document does after a change.
class FakeDocument : public CztDataServerPart {
public:
    explicit FakeDocument(CztDataServer& server) : m_server(server) {
        m_pDataServer = &server;
        RegisterCommands();
    }

    void RegisterCommands() override {
        for (int id : {kBoolId, kIntId, kDoubleId, kTextId, kColorId, kHiddenId, kListId, kChoiceId,
                       kPointerId, kIntTextId, kReadOnlyTextId, kPresetListId, kPresetId}) {
            m_server.RegisterData(id, this);
        }
    }

    void GetValue(CztDataControl& c) override {
        switch (c.GetId()) {
        case kBoolId:
            c.SetBool(boolValue);
            break;
        case kHiddenId:
            c.SetBool(true);
            c.SetVisible(false);
            break;
        case kIntId:
            c.SetInt(intValue);
            c.SetIntRange(0, 100);
            break;
        case kDoubleId:
            c.SetDouble(doubleValue);
            break;
        case kTextId:
            c.SetText(textValue);
            break;
        case kReadOnlyTextId:
            c.SetText(textValue);
            c.SetChecked(true);
            break;
        case kIntTextId:
            c.SetInt(intValue);
            c.SetText(textValue);
            break;
        case kColorId:
            c.SetColor(color);
            break;
        case kListId:
        case kPresetListId: {
            const bool presets = c.GetId() == kPresetListId;
            const char* texts[] = {"Default", "Plandra 2010", "Vomira 2011", "Tiltrix 2010"};
            if (presets) {
                for (int i = 0; i < 4; ++i) {
                    c.AddNamedString(i + 1, texts[i]);
                }
            } else {
                c.AddNamedString(1, "A");
                c.AddNamedString(3, "B");
            }
            break;
        }
        case kChoiceId:
            c.SetInt(choice);
            break;
        case kPresetId:
            c.SetInt(preset);
            break;
        case kPointerId:
            c.SetPointer(reinterpret_cast<void*>(static_cast<std::intptr_t>(pointerValue)));
            break;
        default:
            break;
        }
        ++gets;
    }

    void SetValue(CztDataControl& c) override {
        sets.push_back(c);
        const int id = c.GetId();
        if (c.HasBool()) {
            boolValue = c.GetBool();
        }
        if (c.HasInt() && id == kIntId) {
            intValue = c.GetInt();
        }
        if (c.HasDouble()) {
            doubleValue = c.GetDouble();
        }
        if (c.HasText()) {
            textValue = c.GetText();
        }
        if (id == kColorId) {
            std::copy(c.GetColor(), c.GetColor() + 3, color);
        }
        if (c.HasPointer() && id == kChoiceId) {
            choice = c.GetInt();
        }
        if (c.HasPointer() && id == kPresetId) {
            preset = c.GetInt();
        }
        if (c.HasPointer() && id == kPointerId) {
            pointerValue = c.GetInt();
        }
        RefreshWidgets(id, 1 | 4 | 8);
    }

    // The sets written to one id.
    std::vector<CztDataControl> SetsOf(int id) const {
        std::vector<CztDataControl> found;
        for (const CztDataControl& c : sets) {
            if (c.GetId() == id) {
                found.push_back(c);
            }
        }
        return found;
    }

    bool boolValue = true;
    int intValue = 7;
    double doubleValue = 2.5;
    CztString textValue = "hello";
    std::uint8_t color[3] = {30, 20, 10}; // blue, green, red
    int choice = 3;
    int preset = 1;
    int pointerValue = 1;
    int gets = 0;
    std::vector<CztDataControl> sets;

private:
    CztDataServer& m_server;
};

// A command target whose commands are enabled and checked as the test says; it logs executions.
class FakeCommands : public CztCommandWidget {
public:
    void RegisterCommands() override {}
    void OnUpdateCommandWidget() override {}
    bool UpdateCommand(int id, int) override {
        ++updates;
        return enabled[id];
    }
    bool IsCommandChecked(int id, int) override { return checked[id]; }
    bool Execute(int id, int param) override {
        executed.push_back({id, param});
        return true;
    }

    std::map<int, bool> enabled;
    std::map<int, bool> checked;
    std::vector<std::pair<int, int>> executed;
    int updates = 0;
};

class CztShortcutManager;

// The application object the widgets reach: a widget server linked to the fake document, the
// 40 ms idle timer, the command target and, when a test sets one, a shortcut manager. Settings files
// go to a temporary folder of its own.
class FakeApplication : public CztApplication {
public:
    FakeApplication() : document(dataServer) {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
        widgetServer.SetDataServer(&dataServer);
        idle.setSingleShot(true);
        idle.setInterval(40);
    }
    ~FakeApplication() override { widgetServer.SetDataServer(nullptr); }

    CztWidgetServer* GetWidgetServer() const override { return &widgetServer; }
    QWidget* GetWindow() const override { return window.get(); }
    CztCommandWidget* GetCommandWidget() const override { return &commands; }
    CztShortcutManager* GetShortcutManager() const override { return shortcuts; }
    QTimer* IdleTimer() const override { return &idle; }

    QTemporaryDir settingsFolder;
    mutable CztWidgetServer widgetServer;
    CztDataServer dataServer;
    FakeDocument document;
    mutable QTimer idle;
    mutable FakeCommands commands;
    CztShortcutManager* shortcuts = nullptr;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
};
