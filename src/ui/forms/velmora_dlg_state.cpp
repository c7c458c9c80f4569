// The main window's place and its open video windows, kept across runs in one JSON record:
// '{"x": 10, "y": 20, "w": 212, "h": 750, "active_players": [3, 1]}'.

#include "forms/player_dlg.h"
#include "forms/screen_fit.h"
#include "forms/store_guard.h"
#include "forms/velmora_dlg.h"

#include <QCloseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStringList>

#include <cmath>

namespace {
std::optional<int> json_int(const QJsonValue &value)
{
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || std::floor(number) != number || std::abs(number) > 1e9)
        return std::nullopt;
    return static_cast<int>(number);
}
}  // namespace

QString VelmoraDlg::_window_state_record() const
{
    QStringList ids;
    for (int id : _players.ids())
        ids << QString::number(id);
    const QRect g = geometry();
    return QString(R"({"x": %1, "y": %2, "w": %3, "h": %4, "active_players": [%5]})")
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height())
        .arg(ids.join(", "));
}

void VelmoraDlg::closeEvent(QCloseEvent *event)
{
    // Written before any player closes, so it lists exactly the players open now.
    const QString record = _window_state_record();
    store_guarded(this, [&] { _store.save_app_settings(record); });

    _players.close_all();
    hide();
    event->accept();
}

void VelmoraDlg::_restore_window_state()
{
    std::optional<QString> record;
    store_guarded(this, [&] { record = _store.load_app_settings(); });
    if (!record)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(record->toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject object = doc.object();
    // A record we did not write whole restores nothing rather than a made-up geometry.
    const auto x = json_int(object.value("x")), y = json_int(object.value("y"));
    const auto w = json_int(object.value("w")), h = json_int(object.value("h"));
    if (!x || !y || !w || !h)
        return;
    // The size limits apply first, so that the window is fitted at the size it will have.
    const QSize size = QSize(*w, *h).expandedTo(minimumSize()).boundedTo(maximumSize());
    setGeometry(fit_on_screen(QRect(QPoint(*x, *y), size)));

    for (const QJsonValue &value : object.value("active_players").toArray()) {
        const auto id = json_int(value);
        QStandardItem *item = id ? find_camera_item(_model, *id) : nullptr;
        // A camera listed twice gets one player.
        if (!item || _players.player(*id))
            continue;
        _show_players(*id);
        // The item change finds the player in the registry and opens no second one.
        item->setCheckState(Qt::Checked);
    }
}
