/*
 * Turns a camera's state into the operator's texts, each translated in the "CameraState" context.
 * health_text picks a line by health and uses cannot_send only while nothing is settled.
 * position_text and position_units both look up the scale from the reported version, so degrees
 * and magnification appear only for a listed model.
 */
#include "camera_state/state_text.h"

#include "camera_state/position_scale.h"

#include <QCoreApplication>

namespace {
QString tr(const char *text) { return QCoreApplication::translate("CameraState", text); }
}  // namespace

QString health_text(const CameraState &state, const QDate &today)
{
    switch (state.health) {
    case Health::Answering:
        return state.standby ? tr("answering (standby)") : tr("answering");
    case Health::NotAnswering: {
        // The date is shown only when the silence began on a day other than `today`.
        const QString format = state.silent_since.date() == today ? QStringLiteral("HH:mm:ss")
                                                                  : QStringLiteral("yyyy-MM-dd HH:mm:ss");
        return tr("no answer since %1").arg(state.silent_since.toString(format));
    }
    case Health::Unknown:
        break;
    }
    // Unknown health lands here, telling an unsendable address apart from a camera not yet asked.
    return state.cannot_send ? tr("address or port not usable") : tr("not asked yet");
}

QString position_text(const CameraState &state, bool two_lines)
{
    if (!state.pan_tilt && !state.zoom)
        return QString();
    const PositionScale *scale = known_scale(state.version);
    QStringList parts;
    if (state.pan_tilt) {
        if (scale)
            parts << tr("Pan %1°").arg(degrees(*scale, state.pan_tilt->pan), 0, 'f', 1)
                  << tr("Tilt %1°").arg(degrees(*scale, state.pan_tilt->tilt), 0, 'f', 1);
        else
            parts << tr("Pan %1").arg(state.pan_tilt->pan) << tr("Tilt %1").arg(state.pan_tilt->tilt);
    }
    QString text = parts.join(QStringLiteral("  "));
    if (state.zoom) {
        const QString zoom = scale ? tr("Zoom %1×").arg(magnification(*scale, *state.zoom), 0, 'f', 1)
                                   : tr("Zoom %1").arg(*state.zoom);
        // Zoom alone needs no separator; after pan and tilt it takes two blanks, or a new line
        // when two_lines.
        text = text.isEmpty() ? zoom : text + (two_lines ? QStringLiteral("\n") : QStringLiteral("  ")) + zoom;
    }
    return text;
}

QString position_units(const CameraState &state)
{
    if (const PositionScale *scale = known_scale(state.version))
        return tr("Degrees and magnification on the scale of %1.").arg(QLatin1String(scale->name));
    return tr("The camera's own units: its model's scale is not known.");
}
