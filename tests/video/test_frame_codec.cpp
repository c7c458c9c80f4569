// The preset picture codec: every byte comes back, whatever the Mat looked like; the list's
// thumbnail comes from its own part of the BLOB, or from the whole frame of a BLOB stored
// before thumbnails; anything that is not one of its BLOBs is refused without a crash.

#include "support/mat_frame.h"
#include "video/frame_codec.h"
#include "video/frame_convert.h"

#include <QtEndian>
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <vector>

// The tables below carry OpenCV pictures.
Q_DECLARE_METATYPE(cv::Mat)


namespace {

// Smooth gradients with sensor-like noise on top: close enough to a camera picture that
// the codec's filter and zstd both have real work to do, and the same on every run.
cv::Mat natural_picture(int rows, int cols)
{
    cv::Mat picture(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y) {
        auto *p = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < cols; ++x)
            p[x] = cv::Vec3b(uchar(x * 200 / cols), uchar(y * 200 / rows),
                             uchar((x + y) * 100 / (rows + cols) + 60));
    }
    cv::Mat noise(rows, cols, CV_8UC3);
    cv::theRNG().state = 20240611;
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(48));
    picture += noise;
    return picture;
}

// Gradients and flat patches with no noise: a thumbnail made by averaging and an icon made
// by picking pixels must then look alike.
cv::Mat smooth_picture(int rows, int cols)
{
    cv::Mat picture(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y) {
        auto *p = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < cols; ++x) {
            const bool patch = (x * 4 / cols + y * 3 / rows) % 2 == 0;
            p[x] = cv::Vec3b(uchar(x * 250 / cols), uchar(patch ? 40 : 200), uchar(y * 250 / rows));
        }
    }
    return picture;
}

cv::Mat random_picture(int rows, int cols, int type)
{
    cv::Mat picture(rows, cols, type);
    cv::theRNG().state = 7;
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(1000));
    return picture;
}

// Byte for byte, row by row, so that an ROI compares by its pixels and a float NaN or -0
// compares by its bits.
bool same_frame(const cv::Mat &a, const cv::Mat &b)
{
    if (a.rows != b.rows || a.cols != b.cols || a.type() != b.type() || a.dims != b.dims)
        return false;
    const size_t row_bytes = size_t(a.cols) * a.elemSize();
    for (int y = 0; y < a.rows; ++y) {
        if (std::memcmp(a.ptr(y), b.ptr(y), row_bytes) != 0)
            return false;
    }
    return true;
}

bool same_frame(const Frame &a, const cv::Mat &b) { return same_frame(mat_of(a), b); }

// Header offsets of the layout in frame_codec.h.
constexpr int rows_at = 8;
constexpr int cols_at = 12;
constexpr int type_at = 16;
constexpr int pixel_bytes_at = 20;
constexpr int header_size_1 = 28;
constexpr int thumbnail_rows_at = 28;
constexpr int thumbnail_cols_at = 32;
constexpr int thumbnail_packed_at = 36;
constexpr int header_size = 40;

quint32 u32_at(const QByteArray &blob, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(blob.constData()) + at);
}

// Where the frame's zstd frame begins in a version-2 BLOB.
int frame_at(const QByteArray &blob)
{
    return header_size + int(u32_at(blob, thumbnail_packed_at));
}

// One zstd frame with its checksum, as the program writes them, from zstd's plain API.
QByteArray zstd(const QByteArray &bytes)
{
    QByteArray out(int(ZSTD_compressBound(size_t(bytes.size()))), '\0');
    ZSTD_CCtx *ctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 1);
    out.resize(int(ZSTD_compress2(ctx, out.data(), size_t(out.size()), bytes.constData(), size_t(bytes.size()))));
    ZSTD_freeCCtx(ctx);
    return out;
}

// A BLOB as the program stored it before thumbnails, written out the plain way.
QByteArray version_1_blob(const cv::Mat &frame);

// Written by the program before it stored thumbnails: the 3 × 5 frame whose byte i is
// i * 37 + 11.
const QByteArray stored_by_version_1 = QByteArray::fromHex(
    "5646525a010100000300000005000000100000002d0000000000000028b52ffd242dc5000090db3025db9f25db0e25db7d25"
    "dbec25002b0001000c5d180f45b95b");

cv::Mat frame_of_version_1()
{
    cv::Mat m(3, 5, CV_8UC3);
    for (int i = 0; i < 3 * 5 * 3; ++i)
        m.data[i] = uchar(i * 37 + 11);
    return m;
}

QImage icon_of(const cv::Mat &frame)
{
    return convert_to_image(frame_of(frame), thumbnail_box, thumbnail_box);
}

// The thumbnail's pixels as a BGR frame again.
cv::Mat bgr_of(const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()),
                       size_t(rgb.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

template <typename T>
QByteArray with_field(QByteArray blob, int at, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    return blob.replace(at, int(sizeof(T)), bytes, int(sizeof(T)));
}

QByteArray with_u32(const QByteArray &blob, int at, quint32 value) { return with_field(blob, at, value); }
QByteArray with_u64(const QByteArray &blob, int at, quint64 value) { return with_field(blob, at, value); }

// The stored filter, written out the plain way: blue and red minus green, then every
// byte minus the one a row above (zero above the first row), all modulo 256.
QByteArray reference_residuals(const cv::Mat &frame)
{
    QByteArray out;
    auto green_difference = [&](int y, int x, int c) -> uchar {
        if (y < 0)
            return 0;
        const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
        return c == 1 ? p[1] : uchar(p[c] - p[1]);
    };
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x)
            for (int c = 0; c < 3; ++c)
                out.append(char(uchar(green_difference(y, x, c) - green_difference(y - 1, x, c))));
    return out;
}

QByteArray version_1_blob(const cv::Mat &frame)
{
    QByteArray header(header_size_1, '\0');
    header.replace(0, 6, QByteArray("VFRZ\x01\x01", 6));
    header = with_u32(with_u32(with_u32(header, rows_at, quint32(frame.rows)), cols_at, quint32(frame.cols)), type_at,
                      CV_8UC3);
    header = with_u64(header, pixel_bytes_at, quint64(frame.total() * 3));
    return header + zstd(reference_residuals(frame));
}

// A BLOB whose header tells the truth about a huge plain frame: `bytes` zeros pack into one
// zstd frame of a few tens of kilobytes. Fed a megabyte at a time, so that the test never
// holds the frame itself.
QByteArray plain_frame_blob(int version, quint32 rows, quint32 cols, int type)
{
    const quint64 bytes = quint64(rows) * cols * quint64(CV_ELEM_SIZE(type));
    QByteArray header(version == 1 ? header_size_1 : header_size, '\0');
    header.replace(0, 6, QByteArray("VFRZ", 4) + char(version) + char(0));
    header = with_u64(with_u32(with_u32(with_u32(header, rows_at, rows), cols_at, cols), type_at, quint32(type)),
                      pixel_bytes_at, bytes);

    ZSTD_CCtx *ctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setPledgedSrcSize(ctx, bytes);
    const std::vector<char> zeros(size_t(1) << 20, 0);
    QByteArray packed(1 << 20, '\0');
    size_t written = 0;
    for (quint64 fed = 0; fed < bytes;) {
        const size_t chunk = size_t(std::min<quint64>(zeros.size(), bytes - fed));
        fed += chunk;
        ZSTD_inBuffer in{zeros.data(), chunk, 0};
        const ZSTD_EndDirective mode = fed == bytes ? ZSTD_e_end : ZSTD_e_continue;
        for (;;) {
            if (packed.size() - written < 65536)
                packed.resize(packed.size() * 2);
            ZSTD_outBuffer out{packed.data() + written, size_t(packed.size()) - written, 0};
            const size_t left = ZSTD_compressStream2(ctx, &out, &in, mode);
            written += out.pos;
            if (ZSTD_isError(left))
                return {};
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size)
                break;
        }
    }
    ZSTD_freeCCtx(ctx);
    packed.resize(int(written));
    return header + packed;
}

QByteArray with_byte(QByteArray blob, int at, char value)
{
    blob[at] = value;
    return blob;
}

QByteArray flipped(QByteArray blob, int at)
{
    blob[at] = char(blob[at] ^ 0x5a);
    return blob;
}

}  // namespace

class TestFrameCodec : public QObject {
    Q_OBJECT

private slots:
    void round_trip_is_exact_data()
    {
        QTest::addColumn<cv::Mat>("frame");
        QTest::newRow("full HD picture") << natural_picture(1080, 1920);
        QTest::newRow("odd size") << natural_picture(211, 333);
        QTest::newRow("one pixel") << natural_picture(1, 1);
        QTest::newRow("one row") << natural_picture(1, 777);
        QTest::newRow("every byte value") << [] {
            cv::Mat m(16, 16, CV_8UC3);
            for (int i = 0; i < 16 * 16 * 3; ++i)
                m.data[i] = uchar(i * 7);
            return m;
        }();
        QTest::newRow("grey") << random_picture(97, 131, CV_8UC1);
        QTest::newRow("16-bit, 4 channels") << random_picture(45, 61, CV_16UC4);
        QTest::newRow("float, 2 channels") << random_picture(30, 20, CV_32FC2);
    }

    void round_trip_is_exact()
    {
        QFETCH(cv::Mat, frame);
        const QByteArray blob = encode_frame(frame_of(frame));
        QVERIFY(!blob.isEmpty());
        Frame out;
        QVERIFY(decode_frame(blob, out));
        QVERIFY(same_frame(out, frame));
    }

    // Presets outlive the build that stored them: the bytes must be the documented layout,
    // whichever code path (16 bytes at a time or pixel by pixel) produced them.
    void stored_bytes_follow_the_documented_layout()
    {
        const cv::Mat frame = natural_picture(190, 347);
        const QByteArray blob = encode_frame(frame_of(frame));
        QVERIFY(blob.size() > header_size);
        QCOMPARE(blob.left(6), QByteArray("VFRZ\x02\x01", 6));
        const auto *p = reinterpret_cast<const uchar *>(blob.constData());
        QCOMPARE(qFromLittleEndian<quint16>(p + 6), quint16(0));
        QCOMPARE(u32_at(blob, rows_at), quint32(190));
        QCOMPARE(u32_at(blob, cols_at), quint32(347));
        QCOMPARE(u32_at(blob, type_at), quint32(CV_8UC3));
        QCOMPARE(qFromLittleEndian<quint64>(p + pixel_bytes_at), quint64(190 * 347 * 3));
        QCOMPARE(u32_at(blob, thumbnail_rows_at), quint32(74));
        QCOMPARE(u32_at(blob, thumbnail_cols_at), quint32(136));

        // The thumbnail part holds the filtered pixels of the picture the list shows.
        Frame unused;
        const cv::Mat thumbnail = bgr_of(decode_thumbnail(blob, unused));
        QCOMPARE(thumbnail.size(), cv::Size(136, 74));
        const int packed = int(u32_at(blob, thumbnail_packed_at));
        const QByteArray thumbnail_expected = reference_residuals(thumbnail);
        QByteArray thumbnail_residuals(thumbnail_expected.size(), '\0');
        QCOMPARE(ZSTD_decompress(thumbnail_residuals.data(), size_t(thumbnail_residuals.size()), p + header_size,
                                 size_t(packed)),
                 size_t(thumbnail_expected.size()));
        QVERIFY(thumbnail_residuals == thumbnail_expected);

        const QByteArray expected = reference_residuals(frame);
        QByteArray residuals(expected.size(), '\0');
        const size_t n = ZSTD_decompress(residuals.data(), size_t(residuals.size()), p + frame_at(blob),
                                         size_t(blob.size() - frame_at(blob)));
        QCOMPARE(n, size_t(expected.size()));
        QVERIFY(residuals == expected);

        // And a BLOB written by another encoder that follows the layout decodes.
        const QByteArray thumbnail_compressed = zstd(thumbnail_expected);
        const QByteArray other = with_u32(blob.left(header_size), thumbnail_packed_at,
                                          quint32(thumbnail_compressed.size()))
                                 + thumbnail_compressed + zstd(expected);
        Frame out;
        QVERIFY(decode_frame(other, out));
        QVERIFY(same_frame(out, frame));
        QVERIFY(same_frame(bgr_of(decode_thumbnail(other, out)), thumbnail));
    }

    // Pictures stored before thumbnails stay as they were: the whole frame comes back, and
    // the list's icon is made from it exactly as it always was.
    void version_1_blobs_still_decode_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<cv::Mat>("frame");
        QTest::newRow("stored by the old program") << stored_by_version_1 << frame_of_version_1();
        const cv::Mat wide = natural_picture(270, 480);
        QTest::newRow("wide picture") << version_1_blob(wide) << wide;
        const cv::Mat tall = natural_picture(333, 211);
        QTest::newRow("tall picture") << version_1_blob(tall) << tall;
    }

    void version_1_blobs_still_decode()
    {
        QFETCH(QByteArray, blob);
        QFETCH(cv::Mat, frame);
        Frame out;
        QVERIFY(decode_frame(blob, out));
        QVERIFY(same_frame(out, frame));
        QVERIFY(!has_thumbnail(blob));
        Frame buffer;
        const QImage icon = decode_thumbnail(blob, buffer);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon, icon_of(frame));
    }

    // The stored thumbnail has the size of the icon the list made from the full frame, so
    // the list looks the same; it is averaged rather than sampled, so only close to it.
    void thumbnail_matches_the_icon_of_the_full_frame_data()
    {
        QTest::addColumn<cv::Mat>("frame");
        QTest::addColumn<QSize>("size");
        QTest::newRow("full HD") << smooth_picture(1080, 1920) << QSize(136, 76);
        QTest::newRow("4:3") << smooth_picture(480, 640) << QSize(136, 102);
        QTest::newRow("portrait") << smooth_picture(640, 360) << QSize(76, 136);
        QTest::newRow("less than four times the icon") << smooth_picture(300, 400) << QSize(136, 102);
        QTest::newRow("one row") << smooth_picture(1, 777) << QSize(136, 1);
        // Frames that fit the box are kept whole, and the icon enlarges them as before.
        QTest::newRow("smaller than the icon") << smooth_picture(45, 80) << QSize(80, 45);
        QTest::newRow("one pixel") << smooth_picture(1, 1) << QSize(1, 1);
    }

    void thumbnail_matches_the_icon_of_the_full_frame()
    {
        QFETCH(cv::Mat, frame);
        QFETCH(QSize, size);
        QCOMPARE(thumbnail_size(frame.rows, frame.cols), size);
        const QByteArray blob = encode_frame(frame_of(frame));
        QCOMPARE(u32_at(blob, thumbnail_rows_at), quint32(size.height()));
        QCOMPARE(u32_at(blob, thumbnail_cols_at), quint32(size.width()));
        QVERIFY(has_thumbnail(blob.left(header_size)));

        Frame buffer;
        const QImage icon = decode_thumbnail(blob, buffer);
        const QImage expected = icon_of(frame);
        QCOMPARE(icon.size(), expected.size());
        QCOMPARE(icon.format(), expected.format());
        if (size.width() >= frame.cols) {
            QCOMPARE(icon, expected);
        } else {
            cv::Mat difference;
            cv::absdiff(bgr_of(icon), bgr_of(expected), difference);
            const cv::Scalar mean = cv::mean(difference);
            QVERIFY2(mean[0] + mean[1] + mean[2] < 3 * 3.0, qPrintable(QString::number(mean[0] + mean[1] + mean[2])));
        }
        QVERIFY(buffer.empty());  // the full frame was never decoded
    }

    // Listing reads only the start of each BLOB: the thumbnail comes from it whatever became
    // of the frame's part, which the full decode still refuses.
    void thumbnail_reads_nothing_of_the_frame_data()
    {
        QTest::addColumn<QByteArray>("blob");
        const QByteArray good = encode_frame(frame_of(natural_picture(540, 960)));
        const int at = frame_at(good);
        QTest::newRow("frame's data flipped") << flipped(good, at + (good.size() - at) / 2);
        QTest::newRow("frame's zstd magic flipped") << flipped(good, at);
        QTest::newRow("frame's checksum flipped") << flipped(good, good.size() - 1);
        QTest::newRow("frame's part cut in half") << good.left(at + (good.size() - at) / 2);
        QTest::newRow("frame's part missing") << good.left(at);
        QTest::newRow("the head the list reads") << good.left(thumbnail_head_size());
    }

    void thumbnail_reads_nothing_of_the_frame()
    {
        QFETCH(QByteArray, blob);
        const QByteArray good = encode_frame(frame_of(natural_picture(540, 960)));
        QVERIFY(thumbnail_head_size() >= frame_at(good));
        Frame buffer;
        const QImage expected = decode_thumbnail(good, buffer);
        QVERIFY(!expected.isNull());
        QVERIFY(has_thumbnail(blob));
        QCOMPARE(decode_thumbnail(blob, buffer), expected);
        QVERIFY(buffer.empty());
        QVERIFY(!decode_frame(blob, buffer));
    }

    // A BLOB of a few tens of kilobytes whose header claims a frame of up to a gigabyte: the
    // list's icon looks at the header first and decompresses nothing, allocates nothing. The
    // header is honest about the data, so only the claim itself can give it away.
    void claimed_huge_frames_are_not_decoded_for_an_icon_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::newRow("1 GiB, four channels, no thumbnail") << plain_frame_blob(1, 16384, 16384, CV_8UC4);
        QTest::newRow("805 MB of picture, no thumbnail") << plain_frame_blob(1, 16384, 16384, CV_8UC3);
        QTest::newRow("8K and one row") << plain_frame_blob(1, 4321, 7680, CV_8UC3);
        QTest::newRow("1 GiB, written as version 2") << plain_frame_blob(2, 16384, 16384, CV_8UC4);
    }

    void claimed_huge_frames_are_not_decoded_for_an_icon()
    {
        QFETCH(QByteArray, blob);
        QVERIFY2(blob.size() < 100 * 1024, qPrintable(QString::number(blob.size())));
        QVERIFY(!icon_needs_whole_frame(blob));
        Frame buffer;
        QVERIFY(decode_thumbnail(blob, buffer).isNull());
        QVERIFY(buffer.empty());
    }

    // The largest frame still listed from its whole frame: 8K, a plain picture.
    void an_8k_picture_without_thumbnail_still_gets_its_icon()
    {
        const QByteArray blob = plain_frame_blob(1, 4320, 7680, CV_8UC3);
        QVERIFY(icon_needs_whole_frame(blob));
        Frame buffer;
        QCOMPARE(decode_thumbnail(blob, buffer).size(), QSize(136, 76));
    }

    // Only frames of the program's own kind get a thumbnail; the others still store and decode.
    void other_types_have_no_thumbnail()
    {
        const cv::Mat grey = random_picture(97, 131, CV_8UC1);
        const QByteArray blob = encode_frame(frame_of(grey));
        QCOMPARE(u32_at(blob, thumbnail_packed_at), quint32(0));
        QVERIFY(!has_thumbnail(blob));
        Frame out;
        QVERIFY(decode_thumbnail(blob, out).isNull());
        QVERIFY(decode_frame(blob, out));
        QVERIFY(same_frame(out, grey));
    }

    // A frame cut out of a bigger one has gaps between its rows; only its own pixels are
    // stored.
    void roi_round_trip_keeps_only_its_pixels()
    {
        const cv::Mat whole = natural_picture(300, 400);
        const cv::Mat roi = whole(cv::Rect(17, 23, 251, 199));
        QVERIFY(!roi.isContinuous());
        Frame out;
        QVERIFY(decode_frame(encode_frame(frame_of(roi)), out));
        QVERIFY(same_frame(out, roi.clone()));
    }

    void decoding_reuses_a_buffer_of_the_right_shape()
    {
        const cv::Mat frame = natural_picture(120, 160);
        const QByteArray blob = encode_frame(frame_of(frame));
        Frame out(120, 160, CV_8UC3);
        const uchar *buffer = out.row(0);
        QVERIFY(decode_frame(blob, out));
        QCOMPARE(out.row(0), buffer);
        QVERIFY(same_frame(out, frame));
    }

    // A frame handed out (a preset's picture in its dialog) keeps its pixels while the list
    // decodes the next BLOB into the same variable.
    void decoding_never_writes_a_frame_still_held()
    {
        const cv::Mat first = natural_picture(120, 160);
        const cv::Mat second = random_picture(120, 160, CV_8UC3);
        Frame out;
        QVERIFY(decode_frame(encode_frame(frame_of(first)), out));
        const Frame held = out;
        QVERIFY(decode_frame(encode_frame(frame_of(second)), out));
        QVERIFY(held.row(0) != out.row(0));
        QVERIFY(same_frame(held, first));
        QVERIFY(same_frame(out, second));
    }

    void decoding_replaces_a_buffer_of_another_shape_data()
    {
        QTest::addColumn<cv::Mat>("previous");
        QTest::newRow("bigger") << natural_picture(1080, 1920);
        QTest::newRow("smaller") << natural_picture(10, 10);
        QTest::newRow("same size, other type") << random_picture(120, 160, CV_8UC4);
        QTest::newRow("transposed") << natural_picture(160, 120);
    }

    void decoding_replaces_a_buffer_of_another_shape()
    {
        QFETCH(cv::Mat, previous);
        const cv::Mat frame = natural_picture(120, 160);
        Frame out = frame_of(previous.clone());
        QVERIFY(decode_frame(encode_frame(frame_of(frame)), out));
        QVERIFY(same_frame(out, frame));
        QVERIFY(out.is_continuous());
    }

    // An ROI of the right shape is not one block; writing into it as one would overwrite
    // the rest of the picture it was cut from.
    void decoding_into_an_roi_leaves_its_parent_alone()
    {
        const cv::Mat frame = natural_picture(50, 60);
        cv::Mat parent(100, 100, CV_8UC3, cv::Scalar(1, 2, 3));
        const cv::Mat parent_before = parent.clone();
        Frame out = frame_of(parent(cv::Rect(10, 10, 60, 50)));
        QVERIFY(decode_frame(encode_frame(frame_of(frame)), out));
        QVERIFY(same_frame(out, frame));
        QVERIFY(same_frame(parent, parent_before));
    }

    void decoded_frame_shares_nothing_with_the_blob()
    {
        const cv::Mat frame = natural_picture(64, 48);
        QByteArray blob = encode_frame(frame_of(frame));
        Frame out;
        QVERIFY(decode_frame(blob, out));
        const auto *begin = reinterpret_cast<const uchar *>(blob.constData());
        QVERIFY(out.row(out.rows() - 1) + out.row_bytes() <= begin || out.row(0) >= begin + blob.size());
        blob.fill('\0');
        blob.clear();
        blob.squeeze();
        QVERIFY(same_frame(out, frame));
    }

    void encoding_refuses_what_it_cannot_store_data()
    {
        QTest::addColumn<cv::Mat>("frame");
        QTest::newRow("empty") << cv::Mat();
        QTest::newRow("five channels") << cv::Mat(4, 4, CV_8UC(5), cv::Scalar::all(0));
        QTest::newRow("wider than 16384") << cv::Mat(1, 16385, CV_8UC1, cv::Scalar(0));
    }

    void encoding_refuses_what_it_cannot_store()
    {
        QFETCH(cv::Mat, frame);
        QVERIFY(encode_frame(frame_of(frame)).isEmpty());
    }

    void malformed_blobs_are_refused_data()
    {
        QTest::addColumn<QByteArray>("blob");
        const cv::Mat frame = natural_picture(48, 64);
        const QByteArray good = encode_frame(frame_of(frame));
        const int at = frame_at(good);
        const QByteArray header = good.left(header_size);
        const QByteArray thumbnail = good.mid(header_size, at - header_size);
        const QByteArray payload = good.mid(at);
        const int last = good.size() - 1;
        const quint32 thumbnail_packed = u32_at(good, thumbnail_packed_at);

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("3 bytes") << good.left(3);
        QTest::newRow("version 1 header only") << good.left(header_size_1);
        QTest::newRow("header cut by one byte") << good.left(header_size - 1);
        QTest::newRow("header only") << header;
        QTest::newRow("header and one byte") << good.left(header_size + 1);
        QTest::newRow("truncated inside the thumbnail") << good.left(header_size + int(thumbnail_packed) / 2);
        QTest::newRow("truncated by one byte") << good.left(last);
        QTest::newRow("truncated to half") << good.left(good.size() / 2);
        QTest::newRow("wrong magic") << flipped(good, 0);
        QTest::newRow("unknown version") << with_byte(good, 4, 3);
        QTest::newRow("version 1 with a thumbnail") << with_byte(good, 4, 1);
        QTest::newRow("version 2 without a thumbnail") << with_byte(version_1_blob(frame), 4, 2);
        QTest::newRow("unknown filter") << with_byte(good, 5, 9);
        // Blobs whose zstd frame is sound and whose byte count fits the changed header, so
        // that only the check of the header field in question can refuse them.
        const QByteArray four_channels = encode_frame(frame_of(random_picture(48, 64, CV_8UC4)));
        QTest::newRow("filter on a type it does not fit") << with_byte(four_channels, 5, 1);
        QTest::newRow("five channels")
            << with_u32(with_u32(encode_frame(frame_of(random_picture(48, 64 * 5, CV_8UC1))), cols_at, 64), type_at,
                        CV_8UC(5));
        QTest::newRow("half-float depth")
            << with_u32(encode_frame(frame_of(random_picture(48, 64, CV_16UC3))), type_at, CV_16FC3);
        QTest::newRow("reserved bytes set") << with_byte(good, 6, 1);
        QTest::newRow("thumbnail's zstd magic flipped") << flipped(good, header_size);
        QTest::newRow("thumbnail's data flipped") << flipped(good, header_size + int(thumbnail_packed) / 2);
        QTest::newRow("thumbnail's checksum flipped") << flipped(good, at - 1);
        QTest::newRow("thumbnail rows wrong") << with_u32(good, thumbnail_rows_at, 47);
        QTest::newRow("thumbnail cols wrong") << with_u32(good, thumbnail_cols_at, 65);
        QTest::newRow("thumbnail rows and cols swapped")
            << with_u32(with_u32(good, thumbnail_rows_at, 64), thumbnail_cols_at, 48);
        QTest::newRow("thumbnail's byte count one short") << with_u32(good, thumbnail_packed_at, thumbnail_packed - 1);
        QTest::newRow("thumbnail's byte count one over") << with_u32(good, thumbnail_packed_at, thumbnail_packed + 1);
        QTest::newRow("thumbnail's byte count zero") << with_u32(good, thumbnail_packed_at, 0);
        QTest::newRow("thumbnail's byte count past the end") << with_u32(good, thumbnail_packed_at, 0xfffffff0u);
        QTest::newRow("a thumbnail on a grey frame")
            << with_u32(encode_frame(frame_of(random_picture(48, 64, CV_8UC1))), thumbnail_rows_at, 48);
        QTest::newRow("compressed frame's magic flipped") << flipped(good, at);
        QTest::newRow("compressed data flipped in the middle") << flipped(good, at + payload.size() / 2);
        QTest::newRow("checksum flipped") << flipped(good, last);
        QTest::newRow("dims larger than the data")
            << with_u64(with_u32(good, rows_at, 49), pixel_bytes_at, 49 * 64 * 3);
        QTest::newRow("dims smaller than the data")
            << with_u64(with_u32(good, cols_at, 63), pixel_bytes_at, 48 * 63 * 3);
        QTest::newRow("dims disagree with the byte count") << with_u32(good, rows_at, 24);
        QTest::newRow("byte count disagrees with the dims") << with_u64(good, pixel_bytes_at, 48 * 64 * 3 + 1);
        QTest::newRow("dims 100000 x 100000")
            << with_u64(with_u32(with_u32(good, rows_at, 100000), cols_at, 100000), pixel_bytes_at,
                        quint64(100000) * 100000 * 3);
        QTest::newRow("dims 16384 x 16384, 4 channels, tiny data")
            << with_u64(with_u32(with_u32(with_u32(with_byte(good, 5, 0), rows_at, 16384), cols_at, 16384),
                                 type_at, CV_8UC4),
                        pixel_bytes_at, quint64(16384) * 16384 * 4);
        QTest::newRow("zero rows") << with_u64(with_u32(good, rows_at, 0), pixel_bytes_at, 0);
        QTest::newRow("type number out of range") << with_u32(with_byte(good, 5, 0), type_at, 0xffffff03u);
        QTest::newRow("one trailing byte") << good + QByteArray(1, '\0');
        QTest::newRow("a second compressed frame behind") << good + payload;
        QTest::newRow("compressed data without the header") << thumbnail + payload;
        QTest::newRow("two headers") << header + good;
        QTest::newRow("thumbnail twice") << header + thumbnail + thumbnail + payload;
        const QByteArray old = version_1_blob(frame);
        QTest::newRow("version 1 truncated by one byte") << old.left(old.size() - 1);
        QTest::newRow("version 1 data flipped") << flipped(old, header_size_1 + (old.size() - header_size_1) / 2);
        QTest::newRow("version 1 header only") << old.left(header_size_1);
    }

    void malformed_blobs_are_refused()
    {
        QFETCH(QByteArray, blob);
        // A previous thumbnail's frame must not survive a refusal and be shown again.
        Frame out = frame_of(natural_picture(48, 64));
        QVERIFY(!decode_frame(blob, out));
        QVERIFY(out.empty());
    }

    // The same table through the list's decoder: it refuses every BLOB whose header or
    // thumbnail is damaged, and shows the thumbnail of those where only the frame's part is.
    void malformed_blobs_give_no_thumbnail_data() { malformed_blobs_are_refused_data(); }

    void malformed_blobs_give_no_thumbnail()
    {
        QFETCH(QByteArray, blob);
        const QByteArray good = encode_frame(frame_of(natural_picture(48, 64)));
        Frame buffer;
        const QImage icon = decode_thumbnail(blob, buffer);
        if (blob.startsWith(good.left(frame_at(good))))
            QCOMPARE(icon, decode_thumbnail(good, buffer));
        else
            QVERIFY(icon.isNull());
    }

    // The table above is built from this blob: if it stopped decoding, every row would
    // pass for the wrong reason.
    void the_blob_the_malformed_ones_come_from_decodes()
    {
        const cv::Mat frame = natural_picture(48, 64);
        Frame out;
        const QByteArray blob = encode_frame(frame_of(frame));
        QVERIFY(decode_frame(blob, out));
        QVERIFY(same_frame(out, frame));
        Frame buffer;
        QVERIFY(!decode_thumbnail(blob, buffer).isNull());
        QVERIFY(!decode_thumbnail(version_1_blob(frame), buffer).isNull());
    }
};

QTEST_GUILESS_MAIN(TestFrameCodec)
#include "test_frame_codec.moc"
