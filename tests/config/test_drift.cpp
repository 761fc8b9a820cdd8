// Drift from a linked profile: which settings applying the profile would change on a device,
// from the stored texts alone, and how the differences are shown.

#include "configlib.h"
#include "drift.h"
#include "messages.h"
#include "testmain.h"

#include <QTemporaryDir>

using drift::Difference;

namespace {

// "key: device -> profile" per difference, in order (values as raw bytes).
QStringList describe(const QList<Difference>& differences)
{
    QStringList out;
    for (const Difference& d : differences)
        out << QString::fromLatin1(d.key + ": " + d.deviceValue + " -> " + d.profileValue);
    return out;
}

} // namespace

class TestDrift : public QObject
{
    Q_OBJECT

private slots:
    void init() { config_store_reset_for_testing("/nonexistent/environment", "/nonexistent/timezone"); }

    void differences_data()
    {
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QStringList>("expected");

        const QByteArray device = "log_level=2\nfirewall_enabled=yes\ntimezone=Europe/Paris\npowersave=no\n";
        QTest::newRow("equal") << device << QByteArray("powersave=no\nlog_level=2\n") << QStringList();
        QTest::newRow("a differing value")
            << device << QByteArray("log_level=3\npowersave=no\n") << QStringList({"log_level: 2 -> 3"});
        QTest::newRow("missing on the device")
            << device << QByteArray("rrsh_enabled=yes\n") << QStringList({"rrsh_enabled:  -> yes"});
        QTest::newRow("only on the device is no drift")
            << device << QByteArray("timezone=Europe/Paris\n") << QStringList();
        QTest::newRow("profile order") << device << QByteArray("timezone=UTC\nlog_level=0\n")
                                       << QStringList({"timezone: Europe/Paris -> UTC", "log_level: 2 -> 0"});
        // Host name and static addresses never travel with a profile.
        QTest::newRow("identity keys excluded")
            << QByteArray("brd_hostname=desk-1\nnic_ip=10.0.0.5\nlog_level=2\n")
            << QByteArray("brd_hostname=desk-9\nnic_ip=10.0.0.9\nnic_netmask=255.0.0.0\nlog_level=2\n")
            << QStringList();
        QTest::newRow("the profile's name is not a setting")
            << QByteArray("log_level=2\n")
            << QByteArray("mrl_profile_filename=/old/profile.txt\nlog_level=2\n") << QStringList();
        QTest::newRow("lines of no category are not sent")
            << QByteArray("log_level=2\n") << QByteArray("not_a_setting=1\nlog_level=2\n") << QStringList();
        QTest::newRow("an empty profile value sets nothing")
            << QByteArray("log_level=2\n") << QByteArray("log_level=2\npowersave=\n") << QStringList();
        QTest::newRow("later profile line wins")
            << QByteArray("log_level=3\n") << QByteArray("log_level=1\nlog_level=3\n") << QStringList();
        QTest::newRow("later device line wins")
            << QByteArray("log_level=1\nlog_level=3\n") << QByteArray("log_level=1\n")
            << QStringList({"log_level: 3 -> 1"});
        QTest::newRow("empty device value is none")
            << QByteArray("powersave=\n") << QByteArray("powersave=yes\n")
            << QStringList({"powersave:  -> yes"});
        // A profile file may come from an editor: its CR LF pairs and byte order mark are read
        // as loading the profile reads them.
        QTest::newRow("profile with CR LF and BOM")
            << QByteArray("log_level=2\npowersave=no\n")
            << QByteArray("\xEF\xBB\xBFlog_level=2\r\npowersave=no\r\n") << QStringList();
        QTest::newRow("profile last line without LF")
            << QByteArray("log_level=2\n") << QByteArray("log_level=2") << QStringList();
        // Values are compared whole: white space belongs to the value, as on the device.
        QTest::newRow("trailing space differs")
            << QByteArray("time_server=pool\n") << QByteArray("time_server=pool \n")
            << QStringList({"time_server: pool -> pool "});
        QTest::newRow("device text ends at NUL")
            << QByteArray("log_level=2\n\0powersave=no\n", 26) << QByteArray("powersave=no\n")
            << QStringList({"powersave:  -> no"});
        QTest::newRow("device key compared whole")
            << QByteArray("log_level_x=3\nlog_level=2\n") << QByteArray("log_level=2\n") << QStringList();
        QTest::newRow("device CR belongs to its value")
            << QByteArray("log_level=2\r\n") << QByteArray("log_level=2\n")
            << QStringList({"log_level: 2\r -> 2"});
    }
    void differences()
    {
        QFETCH(QByteArray, device);
        QFETCH(QByteArray, profile);
        QFETCH(QStringList, expected);
        const std::optional<QList<Difference>> found = drift::drift(device, profile);
        QVERIFY(found);
        QCOMPARE(describe(*found), expected);
        const std::optional<drift::Profile> parsed = drift::Profile::fromFileText(profile);
        QVERIFY(parsed);
        QCOMPARE(parsed->countDifferences(device), expected.size());
    }

    // A profile that applying refuses has no drift to show.
    void profilesWithoutSettings_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only its name") << QByteArray("mrl_profile_filename=/p.txt\n");
        QTest::newRow("no category") << QByteArray("hello=world\n# comment\n");
    }
    void profilesWithoutSettings()
    {
        QFETCH(QByteArray, profile);
        QVERIFY(!drift::drift("log_level=2\n", profile));
    }

    void categoriesAndTheStoreLeftAlone()
    {
        config_store_set("log_level", "4");
        const std::optional<QList<Difference>> found =
            drift::drift("log_level=2\n", "log_level=3\nx11vnc_password=c2VjcmV0\n");
        QVERIFY(found && found->size() == 2);
        QCOMPARE(found->at(0).category, msg::category(msg::Type::LogLevel));
        QCOMPARE(found->at(1).category, msg::category(msg::Type::VncServer));
        QCOMPARE(drift::categoryName(found->at(0).category), QString("Log Level"));
        QCOMPARE(drift::categoryName(found->at(1).category), QString("VNC Server"));
        QCOMPARE(drift::categoryName(msg::category(msg::Type::Gateway)), QString("Gateway"));
        // The selected device's settings in the store are as they were.
        QCOMPARE(config_store_get("log_level"), QByteArray("4"));
    }

    void fromFile()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("p.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("log_level=1\r\n");
        file.close();
        const std::optional<drift::Profile> profile = drift::Profile::fromFile(file.fileName());
        QVERIFY(profile);
        QCOMPARE(profile->size(), 1);
        QCOMPARE(profile->countDifferences("log_level=1\n"), 0);
        QVERIFY(!drift::Profile::fromFile(dir.filePath("missing.txt")));
    }

    void shownValues_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("log_level") << QByteArray("2") << "2";
        QTest::newRow("empty") << QByteArray("nic_password") << QByteArray() << "";
        QTest::newRow("network password")
            << QByteArray("nic_wireless_password") << QByteArray("c2VjcmV0") << "********";
        QTest::newRow("autologin password")
            << QByteArray("rdp_autologin_password") << QByteArray("eA==") << "********";
        QTest::newRow("restricted password")
            << QByteArray("zylconfig_password") << QByteArray("abc") << "********";
        QTest::newRow("upper case") << QByteArray("MY_PASSWD") << QByteArray("x") << "********";
        QTest::newRow("proxy with credentials")
            << QByteArray("http_proxy") << QByteArray("http://bob:s%40cret@proxy:3128")
            << "http://bob:********@proxy:3128";
        QTest::newRow("proxy without credentials")
            << QByteArray("http_proxy") << QByteArray("http://proxy:3128") << "http://proxy:3128";
        QTest::newRow("at sign in the path only")
            << QByteArray("web_server") << QByteArray("http://host:80/a:b@c") << "http://host:80/a:b@c";
        QTest::newRow("latin-1") << QByteArray("description") << QByteArray("caf\xE9")
                                 << QString::fromUtf8("café");
    }
    void shownValues()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, shown);
        QCOMPARE(drift::shownValue(key, value), shown);
    }

    void columnTextsAndOrder()
    {
        QCOMPARE(drift::columnText(std::nullopt), QString());
        QCOMPARE(drift::columnText(0), QString("matches"));
        QCOMPARE(drift::columnText(12), QString("differs (12)"));
        QVERIFY(drift::sortRank(0) < drift::sortRank(2));
        QVERIFY(drift::sortRank(2) < drift::sortRank(10)); // by number, not by text
        QVERIFY(drift::sortRank(10) < drift::sortRank(std::nullopt));
    }
};

RVX_TEST_MAIN(TestDrift)
#include "test_drift.moc"
