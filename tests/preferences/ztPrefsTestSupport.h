#pragma once

// Shared by the preference tests: a secret store in memory, and a settings folder of the test's own.
#include "foundation/ztPath.h"
#include "platform/ztSecretStore.h"
#include "preferences/ztPreferences.h"
#include "tests/foundation/ztTestFiles.h"

#include <QSettings>
#include <QStandardPaths>

#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include <stdlib.h>

class CztMemorySecretStore : public CztSecretStore {
public:
    CztMemorySecretStore() { CztSecretStore::Install(this); }
    ~CztMemorySecretStore() override { CztSecretStore::Install(nullptr); }

    ReadResult Read(const QString& service, const QString& key, QString& secret) override {
        if (!m_bAvailable) {
            return ReadResult::Unavailable;
        }
        const auto it = m_secrets.find({service, key});
        if (it == m_secrets.end()) {
            return ReadResult::NotFound;
        }
        secret = it->second;
        return ReadResult::Found;
    }
    bool Write(const QString& service, const QString& key, const QString& secret) override {
        if (!m_bAvailable) {
            return false;
        }
        m_secrets[{service, key}] = secret;
        return true;
    }
    bool Remove(const QString& service, const QString& key) override {
        if (!m_bAvailable) {
            return false;
        }
        m_secrets.erase({service, key});
        return true;
    }

    std::map<std::pair<QString, QString>, QString> m_secrets;
    bool m_bAvailable = true;
};

// Points the settings store at a fresh folder for the life of the object and puts the temporary
// folder override back afterwards.
class ZtTestSettingsFolder {
public:
    ZtTestSettingsFolder() {
        QStandardPaths::setTestModeEnabled(true);
        ::setenv("XDG_CONFIG_HOME", m_folder.Native().c_str(), 1);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(m_folder.Native()));
    }
    ~ZtTestSettingsFolder() { ZtSetTempFolder(CztString()); }

    const ZtTestFolder& Folder() const { return m_folder; }

private:
    ZtTestFolder m_folder;
};

// The value of a field by its name, also of the fields without accessors.
template <typename T>
T ZtFieldValue(const CztPreferences& prefs, const char* name) {
    return prefs.*std::get<T CztPreferences::*>(CztPreferences::FindField(name)->member);
}

// Gives every field a value of its own that no default holds, colours with three different bytes.
inline void ZtFillDistinct(CztPreferences& prefs) {
    int i = 0;
    for (const CztPreferenceField& field : CztPreferences::Fields()) {
        ++i;
        std::visit(
            [&](auto member) {
                auto& value = prefs.*member;
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, bool>) {
                    value = !value;
                } else if constexpr (std::is_same_v<T, int>) {
                    value = -1000 - i;
                } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                    value = 0xF0000000u + static_cast<std::uint32_t>(i);
                } else if constexpr (std::is_same_v<T, double>) {
                    value = 0.1 * i + 1e-9;
                } else if constexpr (std::is_same_v<T, CztString>) {
                    value = CztString(u"t\u00e9xt ") + CztString(std::to_string(i));
                } else if constexpr (std::is_same_v<T, CztColor>) {
                    value = CztColor{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                     static_cast<std::uint8_t>(i * 7)};
                } else {
                    value = QStringLiteral("Org %1").arg(i);
                }
            },
            field.member);
    }
}
