#pragma once
// A second connection to a store's file, opened beside the store's own, so that a test
// sees what is really on disk (storage classes, schema, the legacy password column)
// rather than what the store chooses to hand back.

#include <sqlite3.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVariant>
#include <QVector>

#include <stdexcept>

class SqliteProbe {
public:
    explicit SqliteProbe(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &_db, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(_db));
    }
    ~SqliteProbe() { sqlite3_close_v2(_db); }
    SqliteProbe(const SqliteProbe &) = delete;
    SqliteProbe &operator=(const SqliteProbe &) = delete;

    // Every row of a statement, each as a list of column values; `args` are bound in order.
    QVector<QVariantList> rows(const char *sql, const QVariantList &args = {}) const
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(_db));
        for (int i = 0; i < args.size(); ++i) {
            if (args[i].userType() == QMetaType::Int) {
                sqlite3_bind_int(stmt, i + 1, args[i].toInt());
            } else {
                const QByteArray text = args[i].toString().toUtf8();
                sqlite3_bind_text(stmt, i + 1, text.constData(), text.size(), SQLITE_TRANSIENT);
            }
        }
        QVector<QVariantList> result;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    row.append(sqlite3_column_int64(stmt, c));
                    break;
                case SQLITE_NULL:
                    row.append(QVariant());
                    break;
                default:
                    row.append(QString::fromUtf8(
                        reinterpret_cast<const char *>(sqlite3_column_text(stmt, c))));
                }
            }
            result.append(row);
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(_db));
        return result;
    }

    // Runs statements that return nothing; throws on an error.
    void exec(const char *sql) const
    {
        char *error = nullptr;
        if (sqlite3_exec(_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string what = std::string(sql) + ": " + (error ? error : "?");
            sqlite3_free(error);
            throw std::runtime_error(what);
        }
    }

    QVariant value(const char *sql, const QVariantList &args = {}) const
    {
        const auto r = rows(sql, args);
        return r.isEmpty() ? QVariant() : r.first().value(0);
    }

private:
    sqlite3 *_db = nullptr;
};
