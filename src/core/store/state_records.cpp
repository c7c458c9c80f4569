/*
 * Builds and parses the one-line JSON records that keep window geometry. The writers format the
 * text directly with QString::arg. The parsers first go through json_object, which accepts only a
 * non-empty string that parses to a JSON object, then through json_rect, which needs all four of
 * x, y, w and h to pass json_int, so a single bad field rejects the whole record.
 */
#include "store/state_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace state_records {

namespace {

// A whole number within ±limit; toDouble's default of 0.5 is never whole, so a value that
// is no number at all fails too.
std::optional<int> json_int(const QJsonValue &value, double limit)
{
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || std::floor(number) != number || std::abs(number) > limit)
        return std::nullopt;
    // Both limits used here, 1e6 and 1e9, lie below int's maximum of about 2.1e9, so the cast
    // keeps the value exactly.
    return static_cast<int>(number);
}

std::optional<QJsonObject> json_object(const QString &record)
{
    if (record.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(record.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QRect> json_rect(const QJsonObject &object, double limit)
{
    const auto x = json_int(object.value(QLatin1String("x")), limit);
    const auto y = json_int(object.value(QLatin1String("y")), limit);
    const auto w = json_int(object.value(QLatin1String("w")), limit);
    const auto h = json_int(object.value(QLatin1String("h")), limit);
    // For example, {"x": 1, "y": 2, "w": 3.5, "h": 4} yields none because w is not whole.
    if (!x || !y || !w || !h)
        return std::nullopt;
    return QRect(*x, *y, *w, *h);
}

}  // namespace

QString player_state_record(const QRect &g)
{
    return QString(R"({"x": %1, "y": %2, "w": %3, "h": %4})").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

std::optional<QRect> parse_player_state(const QString &record)
{
    const auto object = json_object(record);
    if (!object)
        return std::nullopt;
    return json_rect(*object, 1e6);
}

QString window_state_record(const QRect &g, const std::vector<int> &active_players)
{
    QStringList ids;
    for (int id : active_players)
        ids << QString::number(id);
    return QString(R"({"x": %1, "y": %2, "w": %3, "h": %4, "active_players": [%5]})")
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height())
        .arg(ids.join(QLatin1String(", ")));
}

std::optional<WindowState> parse_window_state(const QString &record)
{
    const auto object = json_object(record);
    if (!object)
        return std::nullopt;
    const auto geometry = json_rect(*object, 1e9);
    if (!geometry)
        return std::nullopt;
    WindowState state{*geometry, {}};
    // A missing key gives a value whose toArray() is empty, so the loop does not run; [3, "a",
    // 1.5, 3] yields {3, 3}.
    for (const QJsonValue &value : object->value(QLatin1String("active_players")).toArray()) {
        if (const auto id = json_int(value, 1e9))
            state.active_players.push_back(*id);
    }
    return state;
}

}  // namespace state_records
