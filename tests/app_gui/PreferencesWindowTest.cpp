#include "GuiTestSupport.h"

#include "app/PreferenceItems.h"
#include "app/VLAppDelegate.h"
#include "app/VLPreferencesWindow.h"
#include "app/VLShellWindows.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/UserDefaults.h"
#include "widgets/QtConversions.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <map>
#include <memory>

using velmora::PreferenceItem;
using velmora::test::pumpEvents;
using velmora::test::pumpUntil;
using Kind = velmora::PreferenceItem::Kind;

namespace {

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

QAction* menuItem(const char* name) {
    VLAppDelegate* app = VLAppDelegate::shared();
    app->showLogWindow();
    return app->mainMenu()->findChild<QAction*>(name);
}

// Presses the named button of the next message box that shows.
void pressInNextBox(const QString& title) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, title] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == title) {
                        timer->stop();
                        timer->deleteLater();
                        b->click();
                        return;
                    }
    });
    timer->start();
}

// A value of the item other than the one it shows, within its range.
platform::Value otherValue(const PreferenceItem& item) {
    const platform::Value now = velmora::preferenceValue(item);
    switch (item.kind) {
    case Kind::Bool:
        return platform::Value(!now.toBool());
    case Kind::Integer: {
        const long long v =
            static_cast<double>(now.toInt() + 1) <= item.maximum ? now.toInt() + 1 : now.toInt() - 1;
        return platform::Value(v);
    }
    case Kind::Double: {
        const double step = std::pow(10.0, -item.decimals);
        const double v =
            now.toDouble() + step <= item.maximum ? now.toDouble() + step : now.toDouble() - step;
        return platform::Value(std::round(v / step) * step);
    }
    case Kind::Choice: {
        const long long current = now.toInt();
        const std::size_t i = current == item.choices.front().first ? 1 : 0;
        return platform::Value(static_cast<long long>(item.choices[i].first));
    }
    case Kind::Text:
        return platform::Value("Changed " + (now.string() ? *now.string() : std::string()));
    case Kind::Color:
        return platform::Value();
    }
    return {};
}

// Sets the control as a user would: a click, keys or the colour panel.
void editControl(VLPreferencesController& window, const PreferenceItem& item, const platform::Value& value) {
    window.showPane(item.pane);
    QWidget* control = window.controlForKey(item.key);
    ASSERT_TRUE(control) << item.key;
    switch (item.kind) {
    case Kind::Bool:
        QTest::mouseClick(static_cast<QCheckBox*>(control), Qt::LeftButton);
        break;
    case Kind::Integer:
    case Kind::Double: {
        auto* spin = static_cast<QDoubleSpinBox*>(control);
        spin->setFocus();
        spin->selectAll();
        const double v = item.kind == Kind::Integer ? static_cast<double>(value.toInt()) : value.toDouble();
        QTest::keyClicks(spin, spin->locale().toString(v, 'f', item.decimals));
        QTest::keyClick(spin, Qt::Key_Return);
        break;
    }
    case Kind::Choice: {
        auto* combo = static_cast<QComboBox*>(control);
        const int index = combo->findData(static_cast<int>(value.toInt()));
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        break;
    }
    case Kind::Text: {
        auto* field = static_cast<QLineEdit*>(control);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, velmora::toQString(*value.string()));
        QTest::keyClick(field, Qt::Key_Return);
        break;
    }
    case Kind::Color:
        QTest::mouseClick(static_cast<QToolButton*>(control), Qt::LeftButton);
        break;
    }
}

bool sameValue(const PreferenceItem& item, const platform::Value& a, const platform::Value& b) {
    switch (item.kind) {
    case Kind::Bool:
        return a.toBool() == b.toBool();
    case Kind::Integer:
    case Kind::Choice:
        return a.toInt() == b.toInt();
    case Kind::Double:
        return std::fabs(a.toDouble() - b.toDouble()) <= 0.5 * std::pow(10.0, -item.decimals);
    case Kind::Text:
        return a.string() && b.string() && *a.string() == *b.string();
    case Kind::Color:
        return true;
    }
    return false;
}

const QColor kChosenColour(64, 128, 192, 128);

} // namespace

TEST(PreferencesWindow, EveryPreferenceRoundTripsThroughTheUserDefaultsAndTheResetRestoresTheFactoryValues) {
    VLPreferencesController::colorPanel = [](const QColor&, QWidget*) -> std::optional<QColor> {
        return kChosenColour;
    };
    defaults().set("AtomicScatteringFactors", platform::Value(platform::Bytes{1, 2, 3}));
    defaults().set("IsFirstLaunch", platform::Value(false));
    // Not preferences: the reset keeps them.
    const platform::Value recent(
        platform::Array{platform::Value(std::string(VELMORA_TEST_DATA_DIR) + "/cif/corundum_hex.cif")});
    defaults().set("RecentDocumentURLs", recent);
    defaults().set("DocumentAutoReopenURLs", recent);

    // Every item set through its control, as a user would.
    VLPreferencesController window;
    window.show();
    std::map<std::string, platform::Value> chosen;
    for (const PreferenceItem& item : velmora::preferenceItems()) {
        const platform::Value value = otherValue(item);
        editControl(window, item, value);
        chosen[item.key] = value;
        ASSERT_TRUE(defaults().hasStoredValue(item.key)) << item.key;
        if (item.kind == Kind::Color) {
            EXPECT_EQ(defaults().colorForKey(item.key), velmora::fromQColor(kChosenColour)) << item.key;
        } else {
            EXPECT_TRUE(sameValue(item, defaults().object(item.key), value)) << item.key;
        }
    }

    // A new window shows what is stored.
    VLPreferencesController again;
    for (const PreferenceItem& item : velmora::preferenceItems()) {
        QWidget* control = again.controlForKey(item.key);
        ASSERT_TRUE(control) << item.key;
        const platform::Value& value = chosen[item.key];
        switch (item.kind) {
        case Kind::Bool:
            EXPECT_EQ(static_cast<QCheckBox*>(control)->isChecked(), value.toBool()) << item.key;
            break;
        case Kind::Integer:
            EXPECT_EQ(static_cast<QDoubleSpinBox*>(control)->value(), static_cast<double>(value.toInt()))
                << item.key;
            break;
        case Kind::Double:
            EXPECT_NEAR(static_cast<QDoubleSpinBox*>(control)->value(), value.toDouble(), 1e-9) << item.key;
            break;
        case Kind::Choice:
            EXPECT_EQ(static_cast<QComboBox*>(control)->currentData().toInt(), value.toInt()) << item.key;
            break;
        case Kind::Text:
            EXPECT_EQ(static_cast<QLineEdit*>(control)->text().toStdString(), *value.string()) << item.key;
            break;
        case Kind::Color:
            EXPECT_EQ(control->property("colour").value<QColor>(), kChosenColour) << item.key;
            break;
        }
    }

    // The reset, from its pane: every stored preference goes but the scattering factors.
    again.show();
    again.showPane("VLPreferencesResetToolbarItem");
    pressInNextBox("Reset");
    QTest::mouseClick(again.findChild<QPushButton*>("resetPreferences"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([] { return !defaults().hasStoredValue("IsFirstLaunch"); }));
    EXPECT_EQ(defaults().storedKeys(),
              (std::vector<std::string>{"AtomicScatteringFactors", "DocumentAutoReopenURLs",
                                        "RecentDocumentURLs"}));
    EXPECT_EQ(defaults().object("RecentDocumentURLs"), recent);
    defaults().removeObjects({"RecentDocumentURLs", "DocumentAutoReopenURLs"});
    EXPECT_TRUE(VLPreferencesController::isFirstLaunch());
    for (const PreferenceItem& item : velmora::preferenceItems()) {
        QWidget* control = again.controlForKey(item.key);
        const platform::Value factory = velmora::preferenceValue(item);
        if (item.kind == Kind::Bool) {
            EXPECT_EQ(static_cast<QCheckBox*>(control)->isChecked(), factory.toBool()) << item.key;
        } else if (item.kind == Kind::Choice) {
            EXPECT_EQ(static_cast<QComboBox*>(control)->currentData().toInt(), factory.toInt()) << item.key;
        } else if (item.kind == Kind::Text) {
            EXPECT_EQ(static_cast<QLineEdit*>(control)->text().toStdString(), *factory.string()) << item.key;
        }
    }
}

TEST(PreferencesWindow, ACancelledResetChangesNothing) {
    defaults().set("ShowGrid", platform::Value(false));
    VLPreferencesController window;
    window.show();
    window.showPane("VLPreferencesResetToolbarItem");
    pressInNextBox("Cancel");
    window.requestResetPreferences();
    ASSERT_TRUE(pumpUntil([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return false;
        return true;
    }));
    pumpEvents();
    EXPECT_TRUE(defaults().hasStoredValue("ShowGrid"));
    EXPECT_FALSE(static_cast<QCheckBox*>(window.controlForKey("ShowGrid"))->isChecked());
}

TEST(PreferencesWindow, TheMenuOpensTheGeneralPaneAndTheToolbarSwitchesPanesKeepingTheTopEdge) {
    QAction* item = menuItem("showPreferencesPanel:");
    ASSERT_TRUE(item);
    item->trigger();
    VLPreferencesController* window = VLAppDelegate::shared()->shellWindows().preferencesController();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->windowTitle(), "General Preferences");
    EXPECT_EQ(window->currentPane(), "VLPreferencesGeneralToolbarItem");
    // The ten toolbar items in order.
    std::vector<std::string> identifiers;
    for (QAction* a : window->toolbar()->actions()) identifiers.push_back(a->objectName().toStdString());
    ASSERT_EQ(identifiers.size(), 10u);
    EXPECT_EQ(identifiers.front(), "VLPreferencesGeneralToolbarItem");
    EXPECT_EQ(identifiers.back(), "VLPreferencesResetToolbarItem");

    const int top = window->geometry().top();
    const int chrome = window->height() - window->centralWidget()->height();
    QAction* rietveld = window->toolbarItem("VLPreferencesRietveldToolbarItem");
    QTest::mouseClick(window->toolbar()->widgetForAction(rietveld), Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(window->windowTitle(), "Rietveld Preferences");
    EXPECT_EQ(window->currentPane(), "VLPreferencesRietveldToolbarItem");
    EXPECT_EQ(window->geometry().top(), top);
    QWidget* pane = window->paneWidget("VLPreferencesRietveldToolbarItem");
    EXPECT_EQ(window->height(), chrome + pane->sizeHint().height());
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(window->paneWidget("VLPreferencesGeneralToolbarItem")->isVisible());
    // The same item again changes nothing.
    const QRect before = window->geometry();
    QTest::mouseClick(window->toolbar()->widgetForAction(rietveld), Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(window->geometry(), before);

    // A later showing keeps the pane last chosen.
    window->close();
    item->trigger();
    ASSERT_TRUE(pumpUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->windowTitle(), "Rietveld Preferences");
}

TEST(PreferencesWindow, TheFontOfGraphTextReachesNewPlotSettings) {
    VLPreferencesController::fontPanel = [](const QFont&, QWidget*) -> std::optional<QFont> {
        QFont font("DejaVu Serif");
        font.setPointSizeF(12.0);
        return font;
    };
    VLPreferencesController::colorPanel = [](const QColor&, QWidget*) -> std::optional<QColor> {
        return QColor(200, 0, 0);
    };
    VLPreferencesController window;
    window.show();
    window.showPane("VLPreferencesDisplayToolbarItem");
    auto* name = window.findChild<QLabel*>("defaultFontDisplayName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Helvetica 10 pt");
    QTest::mouseClick(window.findChild<QPushButton*>("chooseFont"), Qt::LeftButton);
    EXPECT_EQ(defaults().doubleForKey("FontSize"), 12.0);
    EXPECT_EQ(defaults().stringForKey("FontName"), "DejaVu Serif");
    EXPECT_EQ(name->text(), "DejaVu Serif 12 pt");
    EXPECT_EQ(window.defaultFontDisplayName(), "DejaVu Serif 12 pt");
    QTest::mouseClick(window.findChild<QToolButton*>("FontColor"), Qt::LeftButton);
    EXPECT_EQ(VLPreferencesController::defaultFontColor(), QColor(200, 0, 0));

    // New plot settings take them; a value that is not a colour gives none.
    VLPlotSpecs specs;
    EXPECT_EQ(specs.textAttributes().fontName, "DejaVu Serif");
    EXPECT_EQ(specs.textAttributes().fontSize, 12.0);
    EXPECT_EQ(specs.textAttributes().color, velmora::fromQColor(QColor(200, 0, 0)));
    defaults().set("FontColor", platform::Value("not a colour"));
    EXPECT_EQ(VLPreferencesController::defaultFontColor(), std::nullopt);

    // The reset brings the factory font back into the window.
    window.requestResetPreferences();
    pressInNextBox("Reset");
    ASSERT_TRUE(pumpUntil([&] { return name->text() == "Helvetica 10 pt"; }));
}

TEST(PreferencesWindow, FirstLaunchFlag) {
    EXPECT_TRUE(VLPreferencesController::isFirstLaunch());
    VLPreferencesController::clearFirstLaunch();
    EXPECT_FALSE(VLPreferencesController::isFirstLaunch());
    VLPreferencesController::setFirstLaunch();
    EXPECT_TRUE(VLPreferencesController::isFirstLaunch());
    defaults().removeObject("IsFirstLaunch");
    defaults().registerDefaults({{"IsFirstLaunch", platform::Value(false)}});
    EXPECT_FALSE(VLPreferencesController::isFirstLaunch());
}

TEST(AboutWindow, ShowsTheVersion) {
    QAction* item = menuItem("showAboutWindow:");
    ASSERT_TRUE(item);
    item->trigger();
    VLAboutController* about = VLAppDelegate::shared()->shellWindows().aboutController();
    ASSERT_TRUE(about);
    ASSERT_TRUE(pumpUntil([&] { return about->isVisible(); }));
    EXPECT_EQ(about->versionField()->text(), "Version 7.0.0");
    // Kept and shown again.
    about->close();
    item->trigger();
    EXPECT_EQ(VLAppDelegate::shared()->shellWindows().aboutController(), about);
    EXPECT_TRUE(about->isVisible());
}
