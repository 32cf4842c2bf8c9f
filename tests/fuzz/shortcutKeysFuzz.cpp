// Fuzzes the shortcut table with arbitrary key texts: one per line of the input, stored in the
// settings file under the entries' labels in index order, loaded, then matched against view events
// and turned into shortcut descriptions.
#include "foundation/ztApplication.h"
#include "ui/widgets/ztShortcutManager.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

const int kEventFlags[] = {0, CztToolEvent::kMouseEvent | CztToolEvent::kLeftButton,
                           CztToolEvent::kMouseEvent | CztToolEvent::kMiddleButton | CztToolEvent::kAlt,
                           CztToolEvent::kWheel | CztToolEvent::kControl,
                           CztToolEvent::kControl | CztToolEvent::kShift | CztToolEvent::kMeta};
const int kKeys[] = {0, Qt::Key_S, Qt::Key_Plus, -1};

void UseSettingsOfOurOwn() {
    static QTemporaryDir folder;
    static const bool once = [] {
        if (!folder.isValid()) {
            std::abort();
        }
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        return true;
    }();
    (void)once;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UseSettingsOfOurOwn();
    const QStringList texts =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
            .split(QLatin1Char('\n'));

    // One table for the whole run; every input sets every entry, so runs do not depend on each other.
    static CdvShortcutManager manager;
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, CztApplication::SettingsOrganization(),
                           QStringLiteral("KVE_SHORTCUT"));
        settings.clear();
        settings.setValue(QStringLiteral("firstUse"), true);
        qsizetype line = 0;
        for (const auto& [index, shortcut] : manager.GetShortcuts()) {
            settings.setValue(shortcut->GetLabel(), line < texts.size() ? texts[line++] : QString());
        }
    }
    manager.Load();
    for (const auto& [index, shortcut] : manager.GetShortcuts()) {
        for (int flags : kEventFlags) {
            for (int key : kKeys) {
                CztToolEvent event;
                event.m_nFlags = flags;
                event.m_nKey = key;
                manager.MatchesShortcut(event, index);
            }
        }
        manager.DescriptionOf(index);
        (void)shortcut->DisplayText();
    }
    for (const QString& text : texts) {
        CztShortcutManager::DescriptionFromText(text);
    }
    for (int preset = 0; preset < 4; ++preset) {
        manager.ApplyNavigationPreset(preset); // quiet: never asks
    }
    return 0;
}
