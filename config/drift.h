#pragma once

// Drift of a device from its department's linked profile: the settings that applying the
// profile would change on the device, computed from the device's stored configuration text
// and the profile, without asking the agent.
//
// What is compared is exactly what applying sends: the profile's lines of a category, as
// the configuration store takes them in (a later line of a key wins, an empty value sets
// nothing), without the identity lines (host name, static addresses), which applying never
// carries. The profile's own name (mrl_profile_filename) is bookkeeping, not a setting, and
// does not count. A key the device holds but the profile does not set is no drift: applying
// leaves it alone. The device's text is read as the store reads it: it ends at its first
// NUL, lines end at LF, keys and values are compared whole, the last line of a key wins and
// an empty value is the same as none.
//
// Plain functions. Building a profile uses the configuration store as scratch space and
// restores it.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

#include <optional>

namespace drift {

struct Difference
{
    int category = -1;
    QByteArray key;
    QByteArray deviceValue;  // empty when the device does not hold the key
    QByteArray profileValue; // never empty

    bool operator==(const Difference& other) const
    {
        return category == other.category && key == other.key && deviceValue == other.deviceValue &&
               profileValue == other.profileValue;
    }
};

// The settings a profile applies, by key, in the order applying sends them.
class Profile
{
public:
    // From the bytes of a profile file, read as loading a profile reads them (a UTF-8 byte
    // order mark is dropped, and so is every CR, as reading in text mode does). Nothing when it holds no
    // setting to apply, as a profile that is refused when applied.
    static std::optional<Profile> fromFileText(QByteArray fileText);
    // The same from a file; nothing when it cannot be read either.
    static std::optional<Profile> fromFile(const QString& path);

    int size() const { return m_entries.size(); }

    // The settings of the device that differ, in profile order.
    QList<Difference> compare(const QByteArray& deviceText) const;
    // Only their number (what the device list shows), without building the list.
    int countDifferences(const QByteArray& deviceText) const;

private:
    struct Entry
    {
        QByteArray key;
        QByteArray value;
        int category;
    };
    Profile() = default;
    // For each entry, the device's value (null: not held), the last line of a key winning.
    QVector<QByteArray> deviceValues(const QByteArray& deviceText) const;

    QVector<Entry> m_entries;
    QHash<QByteArray, int> m_index;
};

// The differences between a device's stored text and a profile file's bytes; nothing when
// the profile holds no setting to apply.
std::optional<QList<Difference>> drift(const QByteArray& deviceConfigText, const QByteArray& profileFileText);

// ---- presentation ----------------------------------------------------------------------------
// Whether a key holds a secret (its name says password, passwd or secret).
bool isSecretKey(const QByteArray& key);
// A value as the administrator may see it: a secret's value as "********" (empty stays
// empty), the password of a "scheme://user:password@host" value as "********", every other
// value as it is (Latin-1).
QString shownValue(const QByteArray& key, const QByteArray& value);
// The name of a category: the name the configuration filter lists, else the message's.
QString categoryName(int category);
// The device list's "Profile" cell: "matches", "differs (N)", empty without a count.
QString columnText(std::optional<int> differences);
// How the cell sorts: matches first, then by the number of differences, empty cells last.
int sortRank(std::optional<int> differences);

} // namespace drift
