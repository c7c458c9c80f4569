// What switching cameras costs: reading all presets of a camera from the database,
// decoding their pictures and making the list's thumbnails, with the preset picture
// codec and, for comparison, PNG level 1, zstd level 1 on the bare pixel bytes, and the
// bare bytes themselves. Also what storing one preset costs, and how big a preset is.
//
// Needs a real photograph, since a synthetic picture compresses nothing like a camera's:
// Debian's plasma-workspace-wallpapers (apt-get install --no-install-recommends
// plasma-workspace-wallpapers), or any JPEG or PNG of at least 1920 × 1080 named in
// VELMORA_BENCH_PHOTO. Without one the program says so and runs nothing.
//
// The 30 presets are 1920 × 1080 crops at 30 different places of the photograph, as a
// camera's presets look at different parts of one scene.
//
// The list_* benchmarks fill the preset list the way the main window does, through the
// program's own store: presets stored with thumbnails, presets stored before thumbnails
// (version 1) through the same code, and those old presets the way the list read them
// before thumbnails (every picture loaded and decoded whole). Each for a camera with 30
// and with 100 presets; the 100 repeat the 30 pictures, each stored as a BLOB of its own.

#include "models.h"
#include "support/mat_frame.h"
#include "video/frame_codec.h"
#include "video/frame_convert.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sqlite3.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int preset_count = 30;
constexpr int camera_id = 1;
constexpr int thumbnail_box = 136;

std::vector<cv::Mat> g_frames;

// --- the codecs compared -------------------------------------------------------------

struct Codec {
    std::function<QByteArray(const cv::Mat &)> encode;
    // Decodes into `out`, reusing its buffer; every codec here knows the frame's shape
    // from the BLOB or, for the bare forms, from the full-HD frame they all store.
    std::function<bool(const QByteArray &, Frame &)> decode;
};

QByteArray bare_bytes(const cv::Mat &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data), int(frame.total() * frame.elemSize()));
}

const std::map<std::string, Codec> &codecs()
{
    static const std::map<std::string, Codec> all = {
        {"codec",
         {[](const cv::Mat &f) { return encode_frame(frame_of(f)); },
          [](const QByteArray &b, Frame &out) { return decode_frame(b, out); }}},
        {"zstd1_bare",
         {[](const cv::Mat &f) {
              const size_t n = f.total() * f.elemSize();
              QByteArray blob(int(ZSTD_compressBound(n)), Qt::Uninitialized);
              blob.resize(int(ZSTD_compress(blob.data(), size_t(blob.size()), f.data, n, 1)));
              return blob;
          },
          [](const QByteArray &b, Frame &out) {
              thread_local ZSTD_DCtx *ctx = ZSTD_createDCtx();
              out.create(1080, 1920, CV_8UC3);
              const size_t n = out.row_bytes() * size_t(out.rows());
              return ZSTD_decompressDCtx(ctx, out.row(0), n, b.constData(), size_t(b.size())) == n;
          }}},
        {"png1",
         {[](const cv::Mat &f) {
              std::vector<uchar> png;
              cv::imencode(".png", f, png, {cv::IMWRITE_PNG_COMPRESSION, 1});
              return QByteArray(reinterpret_cast<const char *>(png.data()), int(png.size()));
          },
          [](const QByteArray &b, Frame &out) {
              const cv::Mat buf(1, b.size(), CV_8UC1, const_cast<char *>(b.constData()));
              cv::Mat decoded = mat_of(out);
              cv::imdecode(buf, cv::IMREAD_UNCHANGED, &decoded);
              if (decoded.data != (out.empty() ? nullptr : out.row(0)))
                  out = frame_of(decoded);
              return !out.empty();
          }}},
        {"raw",
         {bare_bytes,
          [](const QByteArray &b, Frame &out) {
              out.create(1080, 1920, CV_8UC3);
              if (size_t(b.size()) != out.row_bytes() * size_t(out.rows()))
                  return false;
              std::memcpy(out.row(0), b.constData(), size_t(b.size()));
              return true;
          }}},
    };
    return all;
}

// --- the database, laid out as the program's ----------------------------------------

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3 *db, const char *sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

struct Statement {
    Statement(sqlite3 *db, const char *sql) { check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db, sql); }
    ~Statement() { sqlite3_finalize(stmt); }
    sqlite3_stmt *stmt = nullptr;
};

struct Database {
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    qint64 bytes_per_preset = 0;

    explicit Database(const Codec &codec)
    {
        const QByteArray path = dir.filePath(QStringLiteral("velmora.db")).toLocal8Bit();
        check(sqlite3_open(path.constData(), &db), db, "open");
        // The page size only takes before the first table; with 64 KiB pages a picture is
        // read from a few dozen overflow pages instead of a thousand.
        exec(db, "PRAGMA page_size=65536");
        exec(db, "CREATE TABLE preset (id INTEGER NOT NULL PRIMARY KEY, camera_id INTEGER NOT NULL,"
                 " name TEXT, number INTEGER, img BLOB, speed INTEGER)");
        for (int i = 0; i < preset_count; ++i) {
            const QByteArray img = codec.encode(g_frames[size_t(i)]);
            bytes_per_preset += img.size();
            insert(img, i + 1);
        }
        bytes_per_preset /= preset_count;
    }
    ~Database() { sqlite3_close(db); }

    // One transaction per preset, committed before returning, as the program stores.
    void insert(const QByteArray &img, int number)
    {
        Statement s(db, "INSERT INTO preset (camera_id, name, number, img, speed) VALUES (?, ?, ?, ?, ?)");
        sqlite3_bind_int(s.stmt, 1, camera_id);
        sqlite3_bind_text(s.stmt, 2, "preset", -1, SQLITE_STATIC);
        sqlite3_bind_int(s.stmt, 3, number);
        sqlite3_bind_blob(s.stmt, 4, img.constData(), img.size(), SQLITE_STATIC);
        sqlite3_bind_int(s.stmt, 5, 20);
        check(sqlite3_step(s.stmt), db, "insert");
    }
};

Database &database(const std::string &codec)
{
    static std::map<std::string, std::unique_ptr<Database>> dbs;
    auto &db = dbs[codec];
    if (!db)
        db = std::make_unique<Database>(codecs().at(codec));
    return *db;
}

// --- the list's thumbnail, the way the main window makes it ------------------------

QImage thumbnail(const Frame &frame, cv::Mat &small)
{
    const QSize size = QSize(frame.cols(), frame.rows()).scaled(thumbnail_box, thumbnail_box, Qt::KeepAspectRatio);
    cv::resize(mat_of(frame), small, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_NEAREST_EXACT);
    QImage image(size, QImage::Format_RGB888);
    cv::Mat rgb(size.height(), size.width(), CV_8UC3, image.bits(), size_t(image.bytesPerLine()));
    cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
    return image;
}

const char select_presets[] =
    "SELECT id, camera_id, name, number, img, speed FROM preset WHERE camera_id = ? ORDER BY id";

// --- benchmarks --------------------------------------------------------------------

// All rows are read into records first, each picture copied into its own QByteArray, and
// then decoded: the shape of a store call that hands back every preset of a camera.
void load_list_records(benchmark::State &state, const std::string &name)
{
    Database &db = database(name);
    const Codec &codec = codecs().at(name);
    struct Record {
        int id;
        QString name;
        int number;
        QByteArray img;
    };
    Frame frame;
    cv::Mat small;
    for (auto _ : state) {
        QVector<Record> records;
        {
            Statement s(db.db, select_presets);
            sqlite3_bind_int(s.stmt, 1, camera_id);
            while (sqlite3_step(s.stmt) == SQLITE_ROW) {
                records.append({sqlite3_column_int(s.stmt, 0),
                                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, 2))),
                                sqlite3_column_int(s.stmt, 3),
                                QByteArray(static_cast<const char *>(sqlite3_column_blob(s.stmt, 4)),
                                           sqlite3_column_bytes(s.stmt, 4))});
            }
        }
        std::vector<QImage> icons;
        for (const Record &r : records) {
            if (!codec.decode(r.img, frame))
                state.SkipWithError("a picture did not decode");
            icons.push_back(thumbnail(frame, small));
        }
        if (icons.size() != preset_count)
            state.SkipWithError("wrong number of presets");
        benchmark::DoNotOptimize(icons.data());
    }
    state.counters["bytes_per_preset"] = double(db.bytes_per_preset);
}

// Each picture decoded straight from SQLite's row buffer while the row is current: no
// copy of the BLOB, and SQLite reuses that buffer from row to row.
void load_list_streamed(benchmark::State &state, const std::string &name)
{
    Database &db = database(name);
    const Codec &codec = codecs().at(name);
    Frame frame;
    cv::Mat small;
    for (auto _ : state) {
        std::vector<QImage> icons;
        Statement s(db.db, select_presets);
        sqlite3_bind_int(s.stmt, 1, camera_id);
        while (sqlite3_step(s.stmt) == SQLITE_ROW) {
            const QByteArray img = QByteArray::fromRawData(
                static_cast<const char *>(sqlite3_column_blob(s.stmt, 4)), sqlite3_column_bytes(s.stmt, 4));
            if (!codec.decode(img, frame))
                state.SkipWithError("a picture did not decode");
            icons.push_back(thumbnail(frame, small));
        }
        if (icons.size() != preset_count)
            state.SkipWithError("wrong number of presets");
        benchmark::DoNotOptimize(icons.data());
    }
    state.counters["bytes_per_preset"] = double(db.bytes_per_preset);
}

// Encode, INSERT and commit one preset; the row is taken out again outside the timing.
void store_preset(benchmark::State &state, const std::string &name)
{
    Database &db = database(name);
    const Codec &codec = codecs().at(name);
    qint64 bytes = 0;
    int i = 0;
    for (auto _ : state) {
        const QByteArray img = codec.encode(g_frames[size_t(i++ % preset_count)]);
        db.insert(img, 100);
        bytes += img.size();
        state.PauseTiming();
        exec(db.db, "DELETE FROM preset WHERE number = 100");
        state.ResumeTiming();
    }
    state.counters["bytes_per_preset"] = double(bytes) / double(state.iterations());
}

// One picture, codec alone, into a reused Mat or into a new Mat every time. glibc mostly
// hands a freed frame buffer straight back, so the second shows the fresh-memory cost
// only when that does not happen.
void decode_one(benchmark::State &state, const std::string &name, bool reuse)
{
    const Codec &codec = codecs().at(name);
    const QByteArray img = codec.encode(g_frames[0]);
    Frame frame;
    for (auto _ : state) {
        if (!reuse)
            frame.release();
        if (!codec.decode(img, frame))
            state.SkipWithError("did not decode");
        benchmark::DoNotOptimize(frame.row(0));
    }
    state.counters["bytes"] = double(img.size());
}

// The codec's own encoder at other zstd levels.
void encode_level(benchmark::State &state)
{
    const int level = int(state.range(0));
    QByteArray img;
    for (auto _ : state) {
        img = encode_frame(frame_of(g_frames[0]), level);
        benchmark::DoNotOptimize(img.data());
    }
    state.counters["bytes"] = double(img.size());
}

void decode_level(benchmark::State &state)
{
    const QByteArray img = encode_frame(frame_of(g_frames[0]), int(state.range(0)));
    Frame frame;
    for (auto _ : state) {
        if (!decode_frame(img, frame))
            state.SkipWithError("did not decode");
        benchmark::DoNotOptimize(frame.row(0));
    }
    state.counters["bytes"] = double(img.size());
}

// zstd's own worker threads on the bare bytes, against the same single-threaded: the
// encode of a preset happens once, behind a dialog, so this only tells whether it pays.
void encode_bare_workers(benchmark::State &state)
{
    const cv::Mat &f = g_frames[0];
    const size_t n = f.total() * f.elemSize();
    std::vector<char> out(ZSTD_compressBound(n));
    ZSTD_CCtx *ctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, 1);
    const size_t workers_set = ZSTD_CCtx_setParameter(ctx, ZSTD_c_nbWorkers, int(state.range(0)));
    if (ZSTD_isError(workers_set))
        state.SkipWithError("this libzstd has no worker threads");
    size_t size = 0;
    for (auto _ : state) {
        size = ZSTD_compress2(ctx, out.data(), out.size(), f.data, n);
        benchmark::DoNotOptimize(out.data());
    }
    ZSTD_freeCCtx(ctx);
    state.counters["bytes"] = double(size);
}

// --- the preset list, through the program's store ----------------------------------

// A version-2 BLOB with its thumbnail cut out and the version set to 1: byte for byte what
// the program stored before thumbnails.
QByteArray without_thumbnail(const QByteArray &blob)
{
    const auto *p = reinterpret_cast<const uchar *>(blob.constData());
    QByteArray old = blob.left(28) + blob.mid(40 + int(qFromLittleEndian<quint32>(p + 36)));
    old[4] = 1;
    return old;
}

// Camera 1 has 30 presets, camera 2 has 100.
struct ListStore {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    qint64 bytes_per_preset = 0;
    qint64 thumbnail_bytes = 0;

    explicit ListStore(bool thumbnails)
    {
        store = std::make_unique<Store>(dir.filePath(QStringLiteral("velmora.db")));
        std::vector<QByteArray> pictures;
        for (const cv::Mat &frame : g_frames) {
            const QByteArray blob = encode_frame(frame_of(frame));
            thumbnail_bytes +=
                40 + qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(blob.constData()) + 36) - 28;
            pictures.push_back(thumbnails ? blob : without_thumbnail(blob));
            bytes_per_preset += pictures.back().size();
        }
        bytes_per_preset /= qint64(pictures.size());
        thumbnail_bytes /= qint64(pictures.size());
        for (const auto &[camera, count] : {std::pair{1, 30}, std::pair{2, 100}}) {
            for (int i = 0; i < count; ++i) {
                Preset preset;
                preset.camera_id = camera;
                preset.name = QStringLiteral("preset");
                preset.number = i + 1;
                preset.img = pictures[size_t(i) % pictures.size()];
                store->add_preset(preset);
            }
        }
    }
};

ListStore &list_store(bool thumbnails)
{
    static std::map<bool, std::unique_ptr<ListStore>> stores;
    auto &s = stores[thumbnails];
    if (!s)
        s = std::make_unique<ListStore>(thumbnails);
    return *s;
}

// What the main window's _load_active_cam_presets does, short of the list widget.
void fill_list(Store &store, int camera, Frame &buffer, std::vector<QImage> &icons)
{
    const int head_size = thumbnail_head_size();
    store.visit_presets_of_camera(camera, head_size, [&](const Preset &head) {
        if (head.img.size() < head_size || !icon_needs_whole_frame(head.img)) {
            icons.push_back(decode_thumbnail(head.img, buffer));
            return;
        }
        const std::optional<Preset> whole = store.preset_by_id(camera, head.id);
        icons.push_back(decode_thumbnail(whole ? whole->img : head.img, buffer));
    });
}

// The list before thumbnails: every picture read whole and decoded, then scaled.
void fill_list_before(Store &store, int camera, Frame &buffer, std::vector<QImage> &icons)
{
    store.visit_presets_of_camera(camera, [&](const Preset &preset) {
        if (decode_frame(preset.img, buffer))
            icons.push_back(convert_to_image(buffer, thumbnail_box, thumbnail_box));
    });
}

enum class Listing { thumbnails, fallback, before };

void list_presets(benchmark::State &state, Listing listing)
{
    ListStore &s = list_store(listing == Listing::thumbnails);
    const int count = int(state.range(0));
    const int camera = count == 30 ? 1 : 2;
    Frame buffer;
    for (auto _ : state) {
        std::vector<QImage> icons;
        if (listing == Listing::before)
            fill_list_before(*s.store, camera, buffer, icons);
        else
            fill_list(*s.store, camera, buffer, icons);
        if (icons.size() != size_t(count) || icons.back().size() != QSize(thumbnail_box, 76))
            state.SkipWithError("wrong icons");
        benchmark::DoNotOptimize(icons.data());
    }
    state.counters["bytes_per_preset"] = double(s.bytes_per_preset);
    if (listing == Listing::thumbnails)
        state.counters["thumbnail_bytes"] = double(s.thumbnail_bytes);
}

// --- the photograph ----------------------------------------------------------------

std::vector<std::string> photo_candidates()
{
    std::vector<std::string> paths;
    if (const char *env = std::getenv("VELMORA_BENCH_PHOTO"))
        paths.emplace_back(env);
    for (const char *p : {"/usr/share/wallpapers/Path/contents/images/2560x1600.jpg",
                          "/usr/share/wallpapers/Path/contents/images/2560x1440.jpg",
                          "/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg",
                          "/usr/share/wallpapers/Path/contents/images/1920x1080.jpg"})
        paths.emplace_back(p);
    return paths;
}

bool load_frames()
{
    for (const std::string &path : photo_candidates()) {
        const cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
        if (photo.empty() || photo.cols < 1920 || photo.rows < 1080)
            continue;
        const int spare_x = photo.cols - 1920;
        const int spare_y = photo.rows - 1080;
        for (int i = 0; i < preset_count; ++i) {
            const int x = spare_x * (i % 6) / 5;
            const int y = spare_y * (i / 6) / 4;
            g_frames.push_back(photo(cv::Rect(x, y, 1920, 1080)).clone());
        }
        std::fprintf(stderr, "photograph: %s (%d x %d), %d crops of 1920 x 1080\n", path.c_str(), photo.cols,
                     photo.rows, preset_count);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!load_frames()) {
        std::fprintf(stderr,
                     "SKIPPED: no photograph of at least 1920 x 1080 found. Install Debian's "
                     "plasma-workspace-wallpapers or set VELMORA_BENCH_PHOTO to a JPEG or PNG.\n");
        return 0;
    }

    for (const char *name : {"codec", "zstd1_bare", "png1", "raw"}) {
        const std::string n = name;
        benchmark::RegisterBenchmark(("load_list_records/" + n).c_str(), load_list_records, n)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("load_list_streamed/" + n).c_str(), load_list_streamed, n)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("store_preset/" + n).c_str(), store_preset, n)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode_reused_mat/" + n).c_str(), decode_one, n, true)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto &[name, listing] : {std::pair{"list_thumbnails", Listing::thumbnails},
                                        std::pair{"list_fallback", Listing::fallback},
                                        std::pair{"list_before_thumbnails", Listing::before}})
        benchmark::RegisterBenchmark(name, list_presets, listing)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("decode_new_mat/codec", decode_one, std::string("codec"), false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("encode_level", encode_level)
        ->Arg(-5)->Arg(-1)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("decode_level", decode_level)
        ->Arg(-5)->Arg(-1)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("encode_bare_workers", encode_bare_workers)
        ->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
