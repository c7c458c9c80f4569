// The compiled-in pictures and the About box. Every picture the program loads by name must
// come out of the resource collections (a path typo or a missing image plugin shows as an
// empty picture, not as an error), and the About box must look as laid out.

#include "forms/about_dlg.h"
#include "res/resources.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTranslator>
#include <QtMath>
#include <QtTest>

namespace {

// Marks every text it is asked for under the "About" context, so a test can tell that a
// text went through translation there and not under some other context or none.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (QLatin1String(context) == QLatin1String("About"))
            return QStringLiteral("<<") + QString::fromUtf8(source);
        return {};
    }
    bool isEmpty() const override { return false; }
};

bool has_opaque_pixel(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0)
                return true;
    return false;
}

bool has_colour(const QImage &image, QRgb colour)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (argb.pixel(x, y) == colour)
                return true;
    return false;
}

}  // namespace

class TestResources : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { velmora_init_resources(); }

    void picture_loads_data();
    void picture_loads();
    void arrows_point_their_way_data();
    void arrows_point_their_way();

    void about_box_is_fixed_modal_and_plain();
    void about_widgets_stand_in_place_data();
    void about_widgets_stand_in_place();
    void about_shows_logos_and_text();
    void about_text_fits_without_scrolling();
    void about_texts_are_translated_under_about();
};

void TestResources::picture_loads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // The fill the picture is drawn in; 0 for pictures whose colour is left to the artist.
    QTest::addColumn<uint>("colour");

    const QSize icon(32, 32);
    struct Row { const char *path; QSize size; QRgb colour; };
    const Row rows[] = {
        {":/img/i15.svg", icon, 0xFF727272},
        {":/img/i15_red.svg", QSize(117, 84), 0xFFFF0000},
        {":/img/i15_yellow.svg", icon, 0xFFFFF200},
        {":/img/add.svg", icon, 0xFF039C23},
        {":/img/remove.svg", icon, 0xFF1177D7},
        {":/img/i2.svg", icon, 0xFF1177D7},
        {":/img/i18.svg", icon, 0xFF1177D7},
        {":/img/i17.svg", icon, 0xFFD11C1C},
        {":/img/i20.svg", icon, 0xFF727272},
        {":/img/14.svg", icon, 0},
        {":/img/i1.svg", icon, 0},
        {":/img/i3.svg", icon, 0},
        {":/img/i4.svg", icon, 0},
        {":/img/i5.svg", icon, 0},
        {":/img/i6.svg", icon, 0},
        {":/img/i7.svg", icon, 0},
        {":/img/i8.svg", icon, 0},
        {":/img/i9.svg", icon, 0},
        {":/img/i10.svg", icon, 0},
        {":/img/i11.svg", icon, 0},
        {":/img/i12.svg", icon, 0},
        {":/img/i16.svg", icon, 0},
        {":/img/i19.svg", icon, 0},
        {":/img/i21.svg", icon, 0},
        {":/logo/img/TARNWICK_logo (R)_OL.jpg", QSize(1624, 303), 0},
        {":/logo/img/TARNWICK_contact info - OL.png", QSize(504, 80), 0},
        {":/logo/TARNWICK_logo_tagline (R)(TM).png", QSize(500, 300), 0},
    };
    for (const Row &row : rows)
        QTest::newRow(row.path) << QString::fromUtf8(row.path) << row.size << uint(row.colour);
}

void TestResources::picture_loads()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(uint, colour);

    const QPixmap pixmap(path);
    QVERIFY2(!pixmap.isNull(), qPrintable(path));
    QCOMPARE(pixmap.size(), size);
    const QImage image = pixmap.toImage();
    QVERIFY2(has_opaque_pixel(image), "the picture is blank");
    if (colour != 0)
        QVERIFY2(has_colour(image, colour), qPrintable(QColor::fromRgb(colour).name()));

    // Buttons and list items take these as icons, which go through the icon engine.
    const QPixmap as_icon = QIcon(path).pixmap(QSize(24, 24));
    QVERIFY(!as_icon.isNull());
    QVERIFY(has_opaque_pixel(as_icon.toImage()));
}

void TestResources::arrows_point_their_way_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("degrees");  // clockwise from up, as on the screen

    QTest::newRow("i5 down") << ":/img/i5.svg" << 180;
    QTest::newRow("i6 left") << ":/img/i6.svg" << 270;
    QTest::newRow("i7 down-left") << ":/img/i7.svg" << 225;
    QTest::newRow("i8 up-left") << ":/img/i8.svg" << 315;
    QTest::newRow("i9 right") << ":/img/i9.svg" << 90;
    QTest::newRow("i10 down-right") << ":/img/i10.svg" << 135;
    QTest::newRow("i11 up-right") << ":/img/i11.svg" << 45;
    QTest::newRow("i12 up") << ":/img/i12.svg" << 0;
}

// An arrow's head is wide and its shaft narrow: a little off the axis, the picture is
// painted on the head's side of the centre and empty on the tail's side.
void TestResources::arrows_point_their_way()
{
    QFETCH(QString, path);
    QFETCH(int, degrees);

    const int side = 128;
    const QImage image = QIcon(path).pixmap(QSize(side, side)).toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(side, side));

    const double a = qDegreesToRadians(double(degrees));
    const QPointF ahead(std::sin(a), -std::cos(a));
    const QPointF across(std::cos(a), std::sin(a));
    const QPointF centre(side / 2.0, side / 2.0);
    const double unit = side / 32.0;  // one step of the 32 x 32 view box
    const auto alpha_at = [&](double along, double aside) {
        const QPointF p = centre + (ahead * along + across * aside) * unit;
        return qAlpha(image.pixel(int(p.x()), int(p.y())));
    };
    for (const double aside : {-5.0, 5.0}) {
        QCOMPARE(alpha_at(7, aside), 255);
        QCOMPARE(alpha_at(-7, aside), 0);
    }
}

void TestResources::about_box_is_fixed_modal_and_plain()
{
    AboutDlg about;
    QCOMPARE(about.parentWidget(), nullptr);
    QCOMPARE(about.objectName(), QStringLiteral("About"));
    QCOMPARE(about.size(), QSize(561, 370));
    QCOMPARE(about.minimumSize(), QSize(561, 370));
    QCOMPARE(about.maximumSize(), QSize(561, 370));
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QVERIFY(about.isModal());
    QCOMPARE(about.windowModality(), Qt::WindowModal);
    QVERIFY(!(about.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(!about.windowIcon().pixmap(QSize(32, 32)).isNull());
    QCOMPARE(about.layout(), nullptr);

    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    about.resize(800, 600);
    QCOMPARE(about.size(), QSize(561, 370));
}

void TestResources::about_widgets_stand_in_place_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("plainTextEdit") << "plainTextEdit" << QRect(10, 110, 541, 151);
    QTest::newRow("label") << "label" << QRect(10, 10, 541, 101);
    QTest::newRow("label_2") << "label_2" << QRect(10, 258, 541, 101);
}

void TestResources::about_widgets_stand_in_place()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);

    AboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QWidget *widget = about.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
}

void TestResources::about_shows_logos_and_text()
{
    AboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));

    // Creation order decides which widget is drawn on top where they overlap.
    QStringList order;
    for (QObject *child : about.children())
        if (child->isWidgetType())
            order << child->objectName();
    QCOMPARE(order, (QStringList{"plainTextEdit", "label", "label_2"}));
    QCOMPARE(about.childAt(100, 259)->objectName(), QStringLiteral("label_2"));

    const struct { const char *name; QSize size; } logos[] = {
        {"label", QSize(1624, 303)},
        {"label_2", QSize(504, 80)},
    };
    for (const auto &logo : logos) {
        const QLabel *label = about.findChild<QLabel *>(logo.name);
        QVERIFY(label);
        QVERIFY(label->text().isEmpty());
        QVERIFY(label->hasScaledContents());
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        QVERIFY2(!pixmap.isNull(), logo.name);
        QCOMPARE(pixmap.size(), logo.size);
    }

    const auto *text = about.findChild<QPlainTextEdit *>("plainTextEdit");
    QVERIFY(text);
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->frameShape(), QFrame::NoFrame);
    QCOMPARE(text->document()->blockCount(), 5);
    QCOMPARE(text->document()->firstBlock().text(),
             QStringLiteral("Quorvane IP Camera Controller v1.0 beta"));
    const QString body = text->toPlainText();
    QVERIFY(body.contains(QStringLiteral("Windows 10")));
    QVERIFY(body.contains(QStringLiteral("macOS 10.15 Catalina")));
    QVERIFY(body.contains(QStringLiteral("TARNWICK")));
}

// The text must be read whole without scrolling at the size desktops give dialog text
// (9 points); the offscreen platform's own default of 12 points is larger than any of them.
void TestResources::about_text_fits_without_scrolling()
{
    const QFont old_font = QApplication::font();
    QFont desktop_font(QStringLiteral("DejaVu Sans"));
    desktop_font.setPointSize(9);
    QApplication::setFont(desktop_font);
    AboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const auto *text = about.findChild<QPlainTextEdit *>("plainTextEdit");
    QApplication::setFont(old_font);
    QVERIFY(text);
    QCOMPARE(text->verticalScrollBar()->maximum(), 0);
}

void TestResources::about_texts_are_translated_under_about()
{
    MarkingTranslator marker;
    QVERIFY(QCoreApplication::installTranslator(&marker));
    AboutDlg about;
    QCoreApplication::removeTranslator(&marker);

    QCOMPARE(about.windowTitle(), QStringLiteral("<<About"));
    const auto *text = about.findChild<QPlainTextEdit *>("plainTextEdit");
    QVERIFY(text);
    QVERIFY(text->toPlainText().startsWith(QStringLiteral("<<Quorvane IP Camera Controller")));
}

QTEST_MAIN(TestResources)
#include "test_resources.moc"
