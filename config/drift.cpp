#include "drift.h"

#include "configlib.h"
#include "messages.h"
#include "profiles.h"

#include <QFile>

#include <climits>
#include <cstring>

namespace drift {

namespace {

const QByteArray ProfileNameKey = QByteArrayLiteral("mrl_profile_filename");
constexpr qint64 ProfileFileMax = 1024 * 1024;

} // namespace

std::optional<Profile> Profile::fromFileText(QByteArray fileText)
{
    if (fileText.startsWith("\xEF\xBB\xBF"))
        fileText.remove(0, 3);
    fileText.replace(QByteArray("\r"), QByteArray());
    // The store decides categories, merges repeated keys and drops empty values exactly as
    // when the profile is applied.
    profiles::StoreGuard guard;
    config_store_clear();
    config_store_load_text(fileText, CATEGORY_ALL);
    const std::optional<QByteArray> collected = config_store_collect(CATEGORY_ALL);
    if (!collected || !profiles::holdsConfiguration(*collected))
        return std::nullopt;
    const std::optional<QByteArray> applied =
        config_text_replace_category(*collected, QByteArray(), CATEGORY_IDENTITY);
    if (!applied)
        return std::nullopt;

    Profile profile;
    for (const QByteArray& line : applied->split('\n')) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        if (key == ProfileNameKey)
            continue;
        profile.m_index.insert(key, profile.m_entries.size());
        profile.m_entries.append({key, line.mid(eq + 1), config_line_category(line)});
    }
    return profile;
}

std::optional<Profile> Profile::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential() || file.size() > ProfileFileMax)
        return std::nullopt;
    return fromFileText(file.readAll());
}

QVector<QByteArray> Profile::deviceValues(const QByteArray& deviceText) const
{
    QVector<QByteArray> values(m_entries.size());
    const char* text = deviceText.constData();
    const void* nul = std::memchr(text, '\0', static_cast<size_t>(deviceText.size()));
    const int length = nul ? static_cast<int>(static_cast<const char*>(nul) - text) : deviceText.size();
    int pos = 0;
    while (pos < length) {
        const void* lf = std::memchr(text + pos, '\n', static_cast<size_t>(length - pos));
        const int end = lf ? static_cast<int>(static_cast<const char*>(lf) - text) : length;
        const void* eq = std::memchr(text + pos, '=', static_cast<size_t>(end - pos));
        if (eq) {
            const int keyEnd = static_cast<int>(static_cast<const char*>(eq) - text);
            const int at = m_index.value(QByteArray::fromRawData(text + pos, keyEnd - pos), -1);
            if (at >= 0)
                values[at] = QByteArray(text + keyEnd + 1, end - keyEnd - 1);
        }
        pos = end + 1;
    }
    return values;
}

QList<Difference> Profile::compare(const QByteArray& deviceText) const
{
    const QVector<QByteArray> values = deviceValues(deviceText);
    QList<Difference> out;
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries.at(i);
        if (values.at(i) != entry.value)
            out.append({entry.category, entry.key, values.at(i), entry.value});
    }
    return out;
}

int Profile::countDifferences(const QByteArray& deviceText) const
{
    const QVector<QByteArray> values = deviceValues(deviceText);
    int n = 0;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (values.at(i) != m_entries.at(i).value)
            ++n;
    }
    return n;
}

std::optional<QList<Difference>> drift(const QByteArray& deviceConfigText, const QByteArray& profileFileText)
{
    const std::optional<Profile> profile = Profile::fromFileText(profileFileText);
    if (!profile)
        return std::nullopt;
    return profile->compare(deviceConfigText);
}

bool isSecretKey(const QByteArray& key)
{
    const QByteArray lower = key.toLower();
    return lower.contains("password") || lower.contains("passwd") || lower.contains("secret");
}

QString shownValue(const QByteArray& key, const QByteArray& value)
{
    const QString masked = QStringLiteral("********");
    if (value.isEmpty())
        return QString();
    if (isSecretKey(key))
        return masked;
    QString text = QString::fromLatin1(value);
    // Credentials inside an address: scheme://user:password@host
    const int scheme = text.indexOf(QStringLiteral("://"));
    if (scheme >= 0) {
        const int at = text.indexOf(QLatin1Char('@'), scheme + 3);
        const int colon = text.indexOf(QLatin1Char(':'), scheme + 3);
        const int slash = text.indexOf(QLatin1Char('/'), scheme + 3);
        if (at > 0 && colon > 0 && colon < at && (slash < 0 || at < slash))
            text.replace(colon + 1, at - colon - 1, masked);
    }
    return text;
}

QString categoryName(int category)
{
    const NamedCategory* named = config_named_categories();
    for (int i = 0; i < NAMED_CATEGORY_COUNT; ++i) {
        if (named[i].id == category)
            return QString::fromLatin1(named[i].label);
    }
    if (category >= 1 && category <= msg::MaxType && msg::info(static_cast<quint8>(category)).known)
        return QString::fromLatin1(msg::info(static_cast<quint8>(category)).name);
    return QString::number(category);
}

QString columnText(std::optional<int> differences)
{
    if (!differences)
        return QString();
    if (*differences == 0)
        return QStringLiteral("matches");
    return QStringLiteral("differs (%1)").arg(*differences);
}

int sortRank(std::optional<int> differences)
{
    return differences ? *differences : INT_MAX;
}

} // namespace drift
