// The preset picture codec: every byte comes back, whatever the Mat looked like, and
// anything that is not one of its BLOBs is refused without a crash.

#include "utils/frame_codec.h"

#include <QtEndian>
#include <QtTest>

#include <opencv2/core.hpp>
#include <zstd.h>

#include <cstring>
#include <vector>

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

// Header offsets of the layout in frame_codec.h.
constexpr int rows_at = 8;
constexpr int cols_at = 12;
constexpr int type_at = 16;
constexpr int pixel_bytes_at = 20;
constexpr int header_size = 28;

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
        const QByteArray blob = encode_frame(frame);
        QVERIFY(!blob.isEmpty());
        cv::Mat out;
        QVERIFY(decode_frame(blob, out));
        QVERIFY(same_frame(out, frame));
    }

    // Presets outlive the build that stored them: the bytes must be the documented layout,
    // whichever code path (16 bytes at a time or pixel by pixel) produced them.
    void stored_bytes_follow_the_documented_layout()
    {
        const cv::Mat frame = natural_picture(9, 347);
        const QByteArray blob = encode_frame(frame);
        QVERIFY(blob.size() > header_size);
        QCOMPARE(blob.left(6), QByteArray("VFRZ\x01\x01", 6));
        const auto *p = reinterpret_cast<const uchar *>(blob.constData());
        QCOMPARE(qFromLittleEndian<quint16>(p + 6), quint16(0));
        QCOMPARE(qFromLittleEndian<quint32>(p + rows_at), quint32(9));
        QCOMPARE(qFromLittleEndian<quint32>(p + cols_at), quint32(347));
        QCOMPARE(qFromLittleEndian<quint32>(p + type_at), quint32(CV_8UC3));
        QCOMPARE(qFromLittleEndian<quint64>(p + pixel_bytes_at), quint64(9 * 347 * 3));

        const QByteArray expected = reference_residuals(frame);
        QByteArray residuals(expected.size(), '\0');
        const size_t n = ZSTD_decompress(residuals.data(), size_t(residuals.size()), p + header_size,
                                         size_t(blob.size()) - header_size);
        QCOMPARE(n, size_t(expected.size()));
        QVERIFY(residuals == expected);

        // And a BLOB written by another encoder that follows the layout decodes.
        QByteArray compressed(int(ZSTD_compressBound(size_t(expected.size()))), '\0');
        compressed.resize(int(ZSTD_compress(compressed.data(), size_t(compressed.size()), expected.constData(),
                                            size_t(expected.size()), 3)));
        cv::Mat out;
        QVERIFY(decode_frame(blob.left(header_size) + compressed, out));
        QVERIFY(same_frame(out, frame));
    }

    // A frame cut out of a bigger one has gaps between its rows; only its own pixels are
    // stored.
    void roi_round_trip_keeps_only_its_pixels()
    {
        const cv::Mat whole = natural_picture(300, 400);
        const cv::Mat roi = whole(cv::Rect(17, 23, 251, 199));
        QVERIFY(!roi.isContinuous());
        cv::Mat out;
        QVERIFY(decode_frame(encode_frame(roi), out));
        QVERIFY(same_frame(out, roi.clone()));
    }

    void decoding_reuses_a_buffer_of_the_right_shape()
    {
        const cv::Mat frame = natural_picture(120, 160);
        const QByteArray blob = encode_frame(frame);
        cv::Mat out(120, 160, CV_8UC3, cv::Scalar::all(1));
        const uchar *buffer = out.data;
        QVERIFY(decode_frame(blob, out));
        QCOMPARE(out.data, buffer);
        QVERIFY(same_frame(out, frame));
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
        cv::Mat out = previous.clone();
        QVERIFY(decode_frame(encode_frame(frame), out));
        QVERIFY(same_frame(out, frame));
        QVERIFY(out.isContinuous());
    }

    // An ROI of the right shape is not one block; writing into it as one would overwrite
    // the rest of the picture it was cut from.
    void decoding_into_an_roi_leaves_its_parent_alone()
    {
        const cv::Mat frame = natural_picture(50, 60);
        cv::Mat parent(100, 100, CV_8UC3, cv::Scalar(1, 2, 3));
        const cv::Mat parent_before = parent.clone();
        cv::Mat out = parent(cv::Rect(10, 10, 60, 50));
        QVERIFY(decode_frame(encode_frame(frame), out));
        QVERIFY(same_frame(out, frame));
        QVERIFY(same_frame(parent, parent_before));
    }

    void decoded_frame_shares_nothing_with_the_blob()
    {
        const cv::Mat frame = natural_picture(64, 48);
        QByteArray blob = encode_frame(frame);
        cv::Mat out;
        QVERIFY(decode_frame(blob, out));
        const auto *begin = reinterpret_cast<const uchar *>(blob.constData());
        QVERIFY(out.dataend <= begin || out.data >= begin + blob.size());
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
        QTest::newRow("three dimensions") << cv::Mat(std::vector<int>{2, 3, 4}, CV_8UC1, cv::Scalar(0));
        QTest::newRow("wider than 16384") << cv::Mat(1, 16385, CV_8UC1, cv::Scalar(0));
    }

    void encoding_refuses_what_it_cannot_store()
    {
        QFETCH(cv::Mat, frame);
        QVERIFY(encode_frame(frame).isEmpty());
    }

    void malformed_blobs_are_refused_data()
    {
        QTest::addColumn<QByteArray>("blob");
        const cv::Mat frame = natural_picture(48, 64);
        const QByteArray good = encode_frame(frame);
        const QByteArray header = good.left(header_size);
        const QByteArray payload = good.mid(header_size);
        const int last = good.size() - 1;

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("3 bytes") << good.left(3);
        QTest::newRow("header only") << header;
        QTest::newRow("header and one byte") << good.left(header_size + 1);
        QTest::newRow("truncated by one byte") << good.left(last);
        QTest::newRow("truncated to half") << good.left(good.size() / 2);
        QTest::newRow("wrong magic") << flipped(good, 0);
        QTest::newRow("unknown version") << with_byte(good, 4, 2);
        QTest::newRow("unknown filter") << with_byte(good, 5, 9);
        // Blobs whose zstd frame is sound and whose byte count fits the changed header, so
        // that only the check of the header field in question can refuse them.
        const QByteArray four_channels = encode_frame(random_picture(48, 64, CV_8UC4));
        QTest::newRow("filter on a type it does not fit") << with_byte(four_channels, 5, 1);
        QTest::newRow("five channels")
            << with_u32(with_u32(encode_frame(random_picture(48, 64 * 5, CV_8UC1)), cols_at, 64), type_at,
                        CV_8UC(5));
        QTest::newRow("half-float depth")
            << with_u32(encode_frame(random_picture(48, 64, CV_16UC3)), type_at, CV_16FC3);
        QTest::newRow("reserved bytes set") << with_byte(good, 6, 1);
        QTest::newRow("compressed frame's magic flipped") << flipped(good, header_size);
        QTest::newRow("compressed data flipped in the middle") << flipped(good, header_size + payload.size() / 2);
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
        QTest::newRow("compressed data without the header") << payload;
        QTest::newRow("two headers") << header + good;
    }

    void malformed_blobs_are_refused()
    {
        QFETCH(QByteArray, blob);
        // A previous thumbnail's frame must not survive a refusal and be shown again.
        cv::Mat out = natural_picture(48, 64);
        QVERIFY(!decode_frame(blob, out));
        QVERIFY(out.empty());
    }

    // The table above is built from this blob: if it stopped decoding, every row would
    // pass for the wrong reason.
    void the_blob_the_malformed_ones_come_from_decodes()
    {
        const cv::Mat frame = natural_picture(48, 64);
        cv::Mat out;
        QVERIFY(decode_frame(encode_frame(frame), out));
        QVERIFY(same_frame(out, frame));
    }
};

QTEST_GUILESS_MAIN(TestFrameCodec)
#include "test_frame_codec.moc"
