#include "app/VLAppDelegate.h"
#include "widgets/ImageGeometry.h"
#include "widgets/NamedImages.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QWidget>

namespace {

// A picture of w × h points, left half red and right half blue.
QPixmap twoColourPicture(int w, int h) {
    QPixmap p(w, h);
    p.fill(Qt::blue);
    QPainter painter(&p);
    painter.fillRect(0, 0, w / 2, h, Qt::red);
    return p;
}

QColor pixel(const QPixmap& p, int x, int y) {
    return p.toImage().pixelColor(x, y);
}

} // namespace

TEST(ImageServices, ResizeGeometryTable) {
    struct Case {
        QSizeF picture, target;
        double scale;
        bool preserve, crop;
        QRectF drawn;
    };
    const Case cases[] = {
        // The picture 1000 × 500 into 400 × 400.
        {{1000, 500}, {400, 400}, 1.0, true, true, {-200, 0, 800, 400}},
        {{1000, 500}, {400, 400}, 1.0, true, false, {0, 100, 400, 200}},
        {{1000, 500}, {400, 400}, 0.5, false, false, {100, 100, 200, 200}},
        {{1000, 500}, {400, 400}, 1.0, false, true, {0, 0, 400, 400}},
        // Taller than the target.
        {{500, 1000}, {400, 400}, 1.0, true, true, {0, -200, 400, 800}},
        {{500, 1000}, {400, 400}, 1.0, true, false, {100, 0, 200, 400}},
        // The same shape, and a scale about the centre with preserved shape.
        {{200, 100}, {400, 200}, 1.0, true, true, {0, 0, 400, 200}},
        {{1000, 500}, {400, 400}, 2.0, true, false, {-200, 0, 800, 400}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velmora::resizeDrawingRect(c.picture, c.target, c.scale, c.preserve, c.crop), c.drawn)
            << c.picture.width() << "x" << c.picture.height() << " scale " << c.scale << " preserve "
            << c.preserve << " crop " << c.crop;
}

TEST(ImageServices, ResizedPicturesAreDrawnWhereTheGeometrySays) {
    const QPixmap picture = twoColourPicture(1000, 500);
    // Cropped: the middle 800 of the drawn width shows, red on the left.
    QPixmap cropped = velmora::resizeImage(picture, QSizeF(400, 400), 1.0, true, true);
    ASSERT_EQ(cropped.size(), QSize(400, 400));
    EXPECT_EQ(pixel(cropped, 10, 200), QColor(Qt::red));
    EXPECT_EQ(pixel(cropped, 390, 200), QColor(Qt::blue));
    EXPECT_EQ(pixel(cropped, 200, 2).alpha(), 255);
    // Fitted: margins above and below stay transparent.
    QPixmap fitted = velmora::resizeImage(picture, QSizeF(400, 400), 1.0, true, false);
    EXPECT_EQ(pixel(fitted, 200, 50).alpha(), 0);
    EXPECT_EQ(pixel(fitted, 100, 200), QColor(Qt::red));
    EXPECT_EQ(pixel(fitted, 200, 350).alpha(), 0);
    EXPECT_TRUE(velmora::resizeImage(QPixmap(), QSizeF(40, 40), 1.0, true, true).isNull());
}

TEST(ImageServices, PlainResizeNeverEnlarges) {
    const QPixmap picture = twoColourPicture(100, 50);
    EXPECT_TRUE(velmora::resizeImage(picture, QSizeF(120, 40)).isNull());
    EXPECT_TRUE(velmora::resizeImage(picture, QSizeF(80, 60)).isNull());
    QPixmap smaller = velmora::resizeImage(picture, QSizeF(40, 40)); // aspect not kept
    ASSERT_EQ(smaller.size(), QSize(40, 40));
    EXPECT_EQ(pixel(smaller, 5, 35), QColor(Qt::red));
    EXPECT_EQ(pixel(smaller, 35, 5), QColor(Qt::blue));
    EXPECT_TRUE(velmora::resizeImage(QPixmap(), QSizeF(1, 1)).isNull());
}

TEST(ImageServices, InterfaceImagesAreOnlyShrunk) {
    QPixmap icon16(16, 16);
    icon16.fill(Qt::black);
    const QPixmap same = VLAppDelegate::resizeInterfaceImage(icon16, 22);
    EXPECT_EQ(same.cacheKey(), icon16.cacheKey()); // the image itself
    QPixmap tall(32, 64);
    tall.fill(Qt::black);
    const QPixmap shrunk = VLAppDelegate::resizeInterfaceImage(tall, 16);
    EXPECT_EQ(shrunk.deviceIndependentSize(), QSizeF(8, 16));
    EXPECT_EQ(shrunk.size(), QSize(32, 64)); // the same pixels
    EXPECT_EQ(tall.deviceIndependentSize(), QSizeF(32, 64));
    EXPECT_TRUE(VLAppDelegate::resizeInterfaceImage(QPixmap(), 16).isNull());

    // Menus: every item, submenus depth first, down to the menu height.
    QMenu menu;
    QAction* item = menu.addAction(QIcon(tall), "Open");
    QMenu* sub = menu.addMenu("Recent");
    QAction* inner = sub->addAction(QIcon(tall), "NaCl.cif");
    VLAppDelegate::resizeIconsForMenu(&menu);
    for (QAction* a : {item, inner}) EXPECT_EQ(a->icon().actualSize(QSize(64, 64)), QSize(8, 16));
    QAction* small = menu.addAction(QIcon(icon16), "Save");
    const qint64 before = small->icon().cacheKey();
    VLAppDelegate::resizeIconForMenuItem(small);
    EXPECT_EQ(small->icon().cacheKey(), before); // already small enough: left alone
}

TEST(ImageServices, TintKeepsTheShape) {
    QPixmap shape(20, 20);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.fillRect(0, 0, 10, 20, Qt::black);
    }
    const QPixmap tinted = VLAppDelegate::tintImage(shape, QColor(0, 160, 0));
    EXPECT_EQ(pixel(tinted, 5, 10), QColor(0, 160, 0));
    EXPECT_EQ(pixel(tinted, 15, 10).alpha(), 0);
    EXPECT_EQ(pixel(shape, 5, 10), QColor(Qt::black)); // the source is untouched
}

TEST(ImageServices, IconsAndCursorsOfTheApplication) {
    VLAppDelegate* app = VLAppDelegate::shared();
    ASSERT_TRUE(app);
    for (const QPixmap* icon : {&app->mixtureImage(), &app->datasetImage(), &app->crystalImage()}) {
        ASSERT_FALSE(icon->isNull());
        EXPECT_EQ(icon->deviceIndependentSize(), QSizeF(40, 40));
    }
    ASSERT_TRUE(app->magnifyPlusCursor() && app->magnifyMinusCursor() && app->moveCursor() && app->moveCursorDown());
    EXPECT_EQ(app->magnifyPlusCursor()->hotSpot(), QPoint(13, 13));
    EXPECT_EQ(app->moveCursor()->hotSpot(), QPoint(16, 16));
    EXPECT_FALSE(VLAppDelegate::loadCursorWithImageNamed("NoSuchCursor", QPointF(1, 1)));
    EXPECT_TRUE(velmora::namedImage("NoSuchImage").isNull());
}

TEST(ImageServices, DarkModeFollowsThePalette) {
    QWidget light, dark;
    QPalette p = light.palette();
    p.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setPalette(p);
    p.setColor(QPalette::Window, QColor(40, 40, 44));
    dark.setPalette(p);
    EXPECT_FALSE(VLAppDelegate::isDarkModeForObject(&light));
    EXPECT_TRUE(VLAppDelegate::isDarkModeForObject(&dark));
    EXPECT_FALSE(VLAppDelegate::isDarkModeForObject(nullptr));
}
