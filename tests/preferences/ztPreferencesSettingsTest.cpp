/*
 * Saves and loads CztPreferences through the QSettings store and the secret store, and checks what
 * ends up in each. A test usually saves one record under kOrganization, loads a second one through
 * the fixture's Loaded() and compares the two by way of the field table. The organization has to
 * be set before SaveSettings or LoadSettings, because a record without one touches neither store.
 * A load also changes the cache budget and the temporary folder override, which belong to the
 * process, so tests that check them reset them before loading.
 */
#include "foundation/ztCacheManager.h"
#include "foundation/ztPath.h"
#include "preferences/ztPreferences.h"
#include "tests/preferences/ztPrefsTestSupport.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QSettings>

#include <set>
#include <string>
#include <type_traits>

namespace {

// The slash and the blank go into the path of the INI file, so saving has to cope with a nested
// folder.
const QString kOrganization = QStringLiteral("Varnholt/Orvex Kilvo");
// Holds characters outside ASCII and outside Latin-1, so a lossy conversion on the way to the
// secret store and back shows as a mismatch.
const CztString kPassword(u"p\u00e4ss-\u5bc6\u7801-w0rd");

// Fields the settings store does not hold.
const std::set<std::string> kNotStored = {
    "StitchExtraFlag",       "SphericalPreviewMode", "BlendingMethod",          "MinMatchesForPair",
    "PreFillDSRenderParams", "UseLaplacianSmart",    "UsePyraPourcentSmart",    "AuxiliaryFlag",
    "HDRMagnifierSize",      "HDRMagnifierZoom",     "HDRMagnifierToneMapSize", "HDRExpositionStep",
    "HDRMagnifierOption",    "SettingsOrganization"};

// The setters must come after ZtFillDistinct, which overwrites every field, the organization and
// the working folder included.
void FillDistinct(CztPreferences& prefs, const CztString& workingDir) {
    ZtFillDistinct(prefs);
    prefs.SetSettingsOrganization(kOrganization);
    prefs.SetWorkingDir(workingDir);
    prefs.SetProxyPasswd(kPassword);
}

// Every file under the folder, with its bytes.
std::vector<std::pair<QString, QByteArray>> FilesUnder(const QString& folder) {
    std::vector<std::pair<QString, QByteArray>> files;
    // Hidden files are listed too, so a password left in a dot file would be found.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        files.emplace_back(file.fileName(), file.readAll());
    }
    return files;
}

class PreferencesSettings : public ::testing::Test {
protected:
    // Starts from a fresh record, so whatever differs from the defaults came from the stores. The
    // load's effects on the cache manager and the temporary folder outlast the returned copy.
    CztPreferences Loaded() {
        CztPreferences prefs;
        prefs.SetSettingsOrganization(kOrganization);
        prefs.LoadSettings();
        return prefs;
    }

    // Declared before the secret store, so the settings already point at the test's own folder
    // when that store installs itself.
    ZtTestSettingsFolder m_settings;
    CztMemorySecretStore m_secrets;
};

} // namespace

TEST_F(PreferencesSettings, SaveThenLoadRestoresEveryStoredField) {
    CztPreferences saved;
    FillDistinct(saved, m_settings.Folder() / CztString(u"work/"));
    // What save and load print is kept, to check further down that no message contains the
    // password.
    testing::internal::CaptureStderr();
    saved.SaveSettings();
    const CztPreferences loaded = Loaded();
    const std::string errors = testing::internal::GetCapturedStderr();

    const CztPreferences defaults;
    for (const CztPreferenceField& field : CztPreferences::Fields()) {
        // Loaded() sets the organization itself, so the field does not match the default that
        // kNotStored would call for.
        if (std::string(field.name) == "SettingsOrganization") {
            continue;
        }
        if (kNotStored.count(field.name) != 0) {
            EXPECT_TRUE(loaded.SameField(field.name, defaults)) << field.name;
        } else {
            EXPECT_TRUE(loaded.SameField(field.name, saved)) << field.name;
        }
    }
    EXPECT_EQ(loaded.GetProxyPasswd(), kPassword);
    EXPECT_EQ(ZtGetTempFolder(true), saved.GetWorkingDir()); // the loaded folder became the override

    // The password is in the secret store only.
    const QByteArray secret = QString::fromStdU16String(kPassword.Text()).toUtf8();
    const auto files = FilesUnder(QString::fromStdString(m_settings.Folder().Native()));
    // The exact count keeps the loop below from passing just because no file was found.
    ASSERT_EQ(files.size(), 2u);
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(bytes.indexOf(secret), -1) << name.toStdString();
        EXPECT_EQ(bytes.indexOf("ProxyPasswd"), -1) << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(
        QString::fromStdString(m_settings.Folder().Native("Varnholt/Orvex Kilvo/KVE_PREF.ini"))));
    EXPECT_EQ(errors.find(secret.toStdString()), std::string::npos);
    EXPECT_EQ(m_secrets.m_secrets.size(), 1u);
}

// With nothing stored, the load leaves the other fields alone but writes 0 into both codec types.
// A record that was not loaded holds kZtCodecJpeg in QTCodecType, as the test without an
// organization shows.
TEST_F(PreferencesSettings, AnEmptyStoreKeepsTheDefaultsButZeroesTheCodecs) {
    const CztPreferences loaded = Loaded();
    const CztPreferences defaults;
    for (const CztPreferenceField& field : CztPreferences::Fields()) {
        const std::string name = field.name;
        if (name == "QTCodecType" || name == "QTPreviewCodecType" || name == "SettingsOrganization") {
            continue;
        }
        EXPECT_TRUE(loaded.SameField(field.name, defaults)) << field.name;
    }
    EXPECT_EQ(ZtFieldValue<std::uint32_t>(loaded, "QTCodecType"), 0u);
    EXPECT_EQ(ZtFieldValue<std::uint32_t>(loaded, "QTPreviewCodecType"), 0u);
    EXPECT_EQ(CztCacheManager::Instance().GetBudgetPercent(),
              static_cast<int>(defaults.GetCacheSize() * 0.8));
}

TEST_F(PreferencesSettings, CacheSizeSetsTheCacheBudget) {
    // The budget is the cache size times 0.8 with the fraction cut off: 33 gives 26.4 and so 26.
    for (const auto& [size, percent] : {std::pair{75, 60}, {33, 26}, {50, 40}}) {
        CztPreferences prefs;
        prefs.SetSettingsOrganization(kOrganization);
        prefs.SetCacheSize(size);
        prefs.SaveSettings();
        // No case expects 1, so a match can only come from the load that follows.
        CztCacheManager::Instance().SetBudgetPercent(1);
        Loaded();
        EXPECT_EQ(CztCacheManager::Instance().GetBudgetPercent(), percent) << size;
    }
}

TEST_F(PreferencesSettings, CodecsAndWrongValues) {
    {
        // Values of the wrong kind cannot be stored through the record, so they are written to the
        // INI file directly. The closing brace destroys the QSettings object, which flushes the
        // values before the load reads them.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, kOrganization,
                           QStringLiteral("KVE_PREF"));
        settings.beginGroup(QStringLiteral("PrefKernel"));
        settings.setValue(QStringLiteral("QTPreviewCodecType"), 1234u);
        settings.setValue(QStringLiteral("GridColor"), QStringLiteral("not a colour"));
        settings.setValue(QStringLiteral("JPEGQuality"), QStringLiteral("many"));
        settings.setValue(QStringLiteral("WorkingDir"),
                          QString::fromStdU16String(ZtGetTempFolder(false).Text()));
    }
    // Clears the override, so the last check depends on what this load does.
    ZtSetTempFolder(CztString());
    const CztPreferences loaded = Loaded();
    const CztColor grid = loaded.GetGridColor();
    // A value that is present but cannot be converted does not fall back to the default: the
    // colour turns black and the quality 0.
    EXPECT_TRUE((grid == CztColor{0, 0, 0}));
    EXPECT_EQ(loaded.GetJPEGQuality(), 0);
    // Each codec key sets its own field only.
    EXPECT_EQ(ZtFieldValue<std::uint32_t>(loaded, "QTPreviewCodecType"), 1234u);
    EXPECT_EQ(ZtFieldValue<std::uint32_t>(loaded, "QTCodecType"), 0u);
    // A working folder equal to the system's sets no override.
    EXPECT_EQ(ZtGetTempFolder(true), ZtGetTempFolder(false));
}

TEST_F(PreferencesSettings, ThePasswordWithoutASecretStoreStaysInMemory) {
    // From here the store answers Unavailable, which the load must tell apart from NotFound: only
    // the first lets the record keep its password.
    m_secrets.m_bAvailable = false;
    CztPreferences prefs;
    prefs.SetSettingsOrganization(kOrganization);
    prefs.SetProxyPasswd(kPassword);
    prefs.SaveSettings();
    EXPECT_EQ(prefs.GetProxyPasswd(), kPassword);
    prefs.LoadSettings(); // the store still cannot answer: the session keeps its password
    EXPECT_EQ(prefs.GetProxyPasswd(), kPassword);
    m_secrets.m_bAvailable = true;
    // With the store answering again, a fresh record finds nothing, so the failed save was not
    // made good later.
    EXPECT_TRUE(Loaded().GetProxyPasswd().IsEmpty());
    const QByteArray secret = QString::fromStdU16String(kPassword.Text()).toUtf8();
    for (const auto& [name, bytes] : FilesUnder(QString::fromStdString(m_settings.Folder().Native()))) {
        EXPECT_EQ(bytes.indexOf(secret), -1) << name.toStdString();
    }
}

// Saving an empty password erases the entry instead of storing an empty string under it.
TEST_F(PreferencesSettings, AnEmptyPasswordRemovesTheStoredOne) {
    CztPreferences prefs;
    prefs.SetSettingsOrganization(kOrganization);
    prefs.SetProxyPasswd(kPassword);
    prefs.SaveSettings();
    ASSERT_EQ(m_secrets.m_secrets.size(), 1u);
    prefs.SetProxyPasswd(CztString());
    prefs.SaveSettings();
    EXPECT_TRUE(m_secrets.m_secrets.empty());
    EXPECT_TRUE(Loaded().GetProxyPasswd().IsEmpty());
}

TEST_F(PreferencesSettings, ARecordWithoutOrganizationTouchesNoStore) {
    CztPreferences prefs;
    prefs.SetProxyPasswd(kPassword);
    prefs.SaveSettings();
    prefs.LoadSettings();
    EXPECT_TRUE(FilesUnder(QString::fromStdString(m_settings.Folder().Native())).empty());
    EXPECT_TRUE(m_secrets.m_secrets.empty());
    // Shows that the load stopped early: a load that reaches an empty store would have set this
    // field to 0.
    EXPECT_EQ(ZtFieldValue<std::uint32_t>(prefs, "QTCodecType"), kZtCodecJpeg);
}

namespace {

TEST_F(PreferencesSettings, TheStoredPasswordCanBeRemovedOnItsOwn) {
    CztPreferences prefs;
    prefs.SetSettingsOrganization(kOrganization);
    prefs.SetProxyPasswd(kPassword);
    prefs.SaveSettings();
    // An entry under another service name with the same key, to show that removal goes by both.
    m_secrets.m_secrets[{QStringLiteral("Other/KVE_PROXY"), QStringLiteral("ProxyPasswd")}] =
        QStringLiteral("x");
    EXPECT_TRUE(CztPreferences::RemoveStoredPassword(kOrganization));
    EXPECT_TRUE(Loaded().GetProxyPasswd().IsEmpty());
    EXPECT_EQ(m_secrets.m_secrets.size(), 1u);                        // another organisation's stays
    EXPECT_TRUE(CztPreferences::RemoveStoredPassword(kOrganization)); // nothing left to remove
}

} // namespace
