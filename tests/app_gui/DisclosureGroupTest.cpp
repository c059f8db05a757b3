// Collapsible groups of an inspector column: the four-state rules, the
// packing of the column, the click notification and the separator lines.
#include "GuiTestSupport.h"

#include "platform/NotificationCenter.h"
#include "widgets/disclosure/DisclosureGroupState.h"
#include "widgets/disclosure/TWListDisclosureBox.h"
#include "widgets/disclosure/TWListDisclosureButton.h"
#include "widgets/disclosure/TWListDisclosureColumn.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <string>
#include <vector>

using velmora::DisclosureGroupState;
using velmora::test::pumpEvents;
using Placement = DisclosureGroupState::Placement;

namespace {

// ---- The four states, by hand from the rules of the group -----------------

enum class Op { Toggle, Hide, Show, ShowAtTop, ShowContentOnly, HideContentOnly };

struct StateCase {
    const char* name;
    std::vector<Op> ops;
    bool contentVisible, isContentVisible, buttonHidden, remembered, imageSwapped;
    Placement lastPlacement;
};

Placement run(DisclosureGroupState& s, Op op) {
    switch (op) {
    case Op::Toggle: s.toggleContent(); break;
    case Op::Hide: s.hide(); break;
    case Op::Show: return s.show();
    case Op::ShowAtTop: return s.showAtTop();
    case Op::ShowContentOnly: s.showContentOnly(); break;
    case Op::HideContentOnly: s.hideContentOnly(); break;
    }
    return Placement::Stay;
}

TEST(DisclosureGroupState, FourStatesTable) {
    using enum Op;
    const StateCase cases[] = {
        {"toggle opens", {Toggle}, true, true, false, false, true, Placement::Stay},
        {"toggle twice closes", {Toggle, Toggle}, false, false, false, false, false, Placement::Stay},
        {"hiding an open group closes it and remembers", {Toggle, Hide}, false, false, true, true, false, Placement::Stay},
        {"showing reopens it at the bottom", {Toggle, Hide, Show}, true, true, false, true, true, Placement::Bottom},
        {"a closed group comes back closed", {Hide, Show}, false, false, false, false, false, Placement::Bottom},
        {"hiding twice keeps the first memory", {Toggle, Hide, Hide}, false, false, true, true, false, Placement::Stay},
        {"showing twice does nothing more", {Hide, Show, Show}, false, false, false, false, false, Placement::Stay},
        {"show at top", {Toggle, Hide, ShowAtTop}, true, true, false, true, true, Placement::Top},
        {"show at top of a shown group", {ShowAtTop}, false, false, false, false, false, Placement::Stay},
        {"content without its button", {ShowContentOnly}, true, true, true, false, false, Placement::Stay},
        {"and back", {ShowContentOnly, HideContentOnly}, false, false, true, false, false, Placement::Stay},
        {"content only of an open group does nothing", {Toggle, ShowContentOnly}, true, true, false, false, true, Placement::Stay},
        {"hiding content only of an open group", {Toggle, HideContentOnly}, false, false, true, true, false, Placement::Stay},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        DisclosureGroupState s;
        Placement last = Placement::Stay;
        for (Op op : c.ops) last = run(s, op);
        EXPECT_EQ(s.contentVisible, c.contentVisible);
        EXPECT_EQ(s.isContentVisible, c.isContentVisible);
        EXPECT_EQ(s.buttonHidden, c.buttonHidden);
        EXPECT_EQ(s.contentWasVisibleWhenButtonVisible, c.remembered);
        EXPECT_EQ(s.imageSwapped, c.imageSwapped);
        EXPECT_EQ(last, c.lastPlacement);
    }
}

// ---- A column of three groups ----------------------------------------------

class DisclosureColumn : public testing::Test {
protected:
    void SetUp() override {
        window.resize(320, 640);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        column = new TWListDisclosureColumn;
        layout->addWidget(column);
        for (const char* title : {"Alpha", "Beta", "Gamma"}) {
            TWListDisclosureButton* button = column->addGroup(QString::fromLatin1(title));
            auto* content = new QWidget;
            content->setFixedHeight(boxContent);
            (new QVBoxLayout(button->contentBox()))->addWidget(content);
            groups.push_back(button);
        }
        window.show();
        pumpEvents();
    }
    int top(QWidget* w) const {
        for (int i = 0; i < 3; ++i) pumpEvents();
        return w->mapTo(column, QPoint(0, 0)).y();
    }
    static constexpr int boxContent = 50;
    QWidget window;
    TWListDisclosureColumn* column = nullptr;
    std::vector<TWListDisclosureButton*> groups;
};

TEST_F(DisclosureColumn, OpeningPushesLowerGroupsDownByTheBoxHeight) {
    auto* alpha = groups[0];
    const int betaBefore = top(groups[1]);
    const int gammaBefore = top(groups[2]);
    EXPECT_EQ(betaBefore, top(alpha) + alpha->height());
    alpha->toggleContent();
    const int box = alpha->contentBox()->height();
    EXPECT_GE(box, boxContent);
    EXPECT_EQ(top(alpha->contentBox()), top(alpha) + alpha->height());
    EXPECT_EQ(top(groups[1]), betaBefore + box);
    EXPECT_EQ(top(groups[2]), gammaBefore + box);
    EXPECT_EQ(alpha->imageName(), QStringLiteral("TWDisclosureChevronDown"));
    alpha->toggleContent();
    EXPECT_EQ(top(groups[1]), betaBefore);
    EXPECT_FALSE(alpha->contentBox()->isVisible());
    EXPECT_EQ(alpha->imageName(), QStringLiteral("TWDisclosureChevronRight"));
}

TEST_F(DisclosureColumn, HiddenGroupsComeBackAtTheBottomOrTheTop) {
    auto* alpha = groups[0];
    auto* beta = groups[1];
    auto* gamma = groups[2];
    const int betaTop = top(beta);
    beta->hide();
    EXPECT_EQ(top(gamma), betaTop);
    EXPECT_FALSE(beta->isVisible());
    EXPECT_EQ(column->visibleDisclosureButtons(), (QList<TWListDisclosureButton*>{alpha, gamma}));
    beta->show();
    EXPECT_EQ(column->buttons(), (QList<TWListDisclosureButton*>{alpha, gamma, beta}));
    EXPECT_GT(top(beta), top(gamma));

    // An open group hidden and shown at the top opens again there.
    gamma->toggleContent();
    gamma->hide();
    EXPECT_FALSE(gamma->contentBox()->isVisible());
    gamma->showAtTop();
    EXPECT_EQ(column->buttons(), (QList<TWListDisclosureButton*>{gamma, alpha, beta}));
    EXPECT_TRUE(gamma->contentVisible());
    EXPECT_EQ(top(gamma), 0);
    EXPECT_EQ(top(alpha), top(gamma->contentBox()) + gamma->contentBox()->height());
}

TEST_F(DisclosureColumn, CompanionButtonHidesAndShowsWithTheGroup) {
    auto* aux = new QPushButton(QStringLiteral("…"));
    groups[1]->setAuxButton(aux);
    pumpEvents();
    EXPECT_TRUE(aux->isVisible());
    groups[1]->hide();
    EXPECT_FALSE(aux->isVisible());
    groups[1]->show();
    pumpEvents();
    EXPECT_TRUE(aux->isVisible());
    // Centred on its button.
    const int auxCentre = top(aux) + aux->height() / 2;
    const int buttonCentre = top(groups[1]) + groups[1]->height() / 2;
    EXPECT_LE(std::abs(auxCentre - buttonCentre), 1);
}

TEST_F(DisclosureColumn, EveryToggleIsAnnouncedWithItsButton) {
    std::vector<const void*> senders;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kListDisclosureButtonClicked, nullptr, [&](const platform::Notification& n) { senders.push_back(n.object); });
    auto* beta = groups[1];
    beta->toggleContent();
    QTest::mouseClick(beta, Qt::LeftButton, {}, QPoint(40, beta->height() / 2));
    EXPECT_FALSE(beta->contentVisible());
    // Opening or hiding without a toggle is not announced.
    groups[0]->showContent();
    groups[2]->hide();
    ASSERT_EQ(senders.size(), 2u);
    EXPECT_EQ(senders[0], static_cast<const TWListDisclosureButton*>(beta));
    EXPECT_EQ(senders[1], static_cast<const TWListDisclosureButton*>(beta));
}

// The separator lines: along a closed group's button, along an open group's box.
TEST_F(DisclosureColumn, SeparatorLinesInLightAndDarkPalettes) {
    struct Colours {
        const char* name;
        QColor window, text;
    };
    for (const Colours& p : {Colours{"light", QColor(236, 236, 236), QColor(20, 20, 20)},
                             Colours{"dark", QColor(40, 40, 44), QColor(235, 235, 235)}}) {
        SCOPED_TRACE(p.name);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, p.window);
        palette.setColor(QPalette::WindowText, p.text);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* alpha = groups[0];
        auto* beta = groups[1];
        if (!alpha->contentVisible()) alpha->toggleContent();
        pumpEvents();
        const QImage image = window.grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        auto at = [&](QWidget* w, int x, int y) {
            const QPoint q = w->mapTo(&window, QPoint(x, y));
            return image.pixel(int(q.x() * dpr), int(q.y() * dpr));
        };
        const QRgb separator = TWListDisclosureBox::separatorColor(palette).rgb();
        // Closed group: the line is on its button's last row, inset from the ends.
        EXPECT_EQ(at(beta, beta->width() / 2, beta->height() - 1), separator);
        EXPECT_EQ(at(beta, 5, beta->height() - 1), p.window.rgb());
        // Open group: no line on its button, the box draws its own at the bottom.
        EXPECT_EQ(at(alpha, alpha->width() / 2, alpha->height() - 1), p.window.rgb());
        QWidget* box = alpha->contentBox();
        EXPECT_EQ(at(box, box->width() / 2, box->height() - 1), separator);
        EXPECT_EQ(at(box, box->width() / 2, box->height() - 2), separator);
        EXPECT_EQ(at(box, 5, box->height() - 1), p.window.rgb());
        // The separator reads against the window in either palette.
        EXPECT_NE(separator, p.window.rgb());
    }
}

} // namespace
