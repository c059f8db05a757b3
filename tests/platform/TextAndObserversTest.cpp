/*
 * Exercises small platform services through their public calls: locale-free number text, UTF-8
 * validation, notifications, property observation and attributed strings. The tests share no data;
 * the static context integers serve only as addresses to recognise. Both observer mechanisms
 * return an Observation handle that keeps the registration alive, so the tests reset, move or
 * outlive handles and then compare call counts with the number of observers left.
 */
#include "platform/AttributedString.h"
#include "platform/NotificationCenter.h"
#include "platform/NumberText.h"
#include "platform/PropertyObserver.h"
#include "platform/Utf8.h"
#include "support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace platform;

TEST(NumberText, FormatIgnoresTheProcessLocale) {
    {
        // With a decimal comma in force, text made or read through the process locale would give
        // "1,5406", and parsing "3.25" would stop at 3.
        const velmora::test::DecimalCommaLocale comma;
        ASSERT_TRUE(comma.active()) << comma.failure();
        EXPECT_EQ(format("%.4f|%8.3f|%d", 1.54056, -2.5, 42), "1.5406|  -2.500|42");
        EXPECT_EQ(leadingDouble("3.25"), 3.25);
    }
    // The result is 299 zeros and a 7, so the last digit shows that long output is not cut off.
    std::string big = format("%0300d", 7);
    EXPECT_EQ(big.size(), 300u);
    EXPECT_EQ(big.back(), '7');
}

TEST(NumberText, LeadingNumbers) {
    // The used count includes leading blanks: two spaces and "1.5406" make 8. An exponent without
    // digits is left unread, so "7.e" uses 2 characters, while an overflowing "1e999" is still
    // consumed whole.
    struct Case {
        const char* text;
        double value;
        std::size_t used;
    } cases[] = {
        {"  1.5406 Cu", 1.5406, 8},
        {"-0.25", -0.25, 5},
        {"+3", 3.0, 2},
        {".5e2x", 50.0, 4},
        {"7.e", 7.0, 2},
        {"1e", 1.0, 1},
        {"abc", 0.0, 0},
        {"", 0.0, 0},
        {"-", 0.0, 0},
        {"2.5E-3", 0.0025, 6},
        {"1e999", HUGE_VAL, 5},
        {"1e-999", 0.0, 6},
    };
    for (const Case& c : cases) {
        // No case expects 99, so a call that leaves the count unset is noticed, even where the
        // expected count is 0.
        std::size_t used = 99;
        EXPECT_EQ(leadingDouble(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    EXPECT_EQ(leadingInteger(" -42abc"), -42);
    // Integers too large for the type stop at the largest value instead of wrapping round.
    EXPECT_EQ(leadingInteger("99999999999999999999999"), LLONG_MAX);
    EXPECT_EQ(leadingInteger("x1"), 0);
    // A view that ends inside a longer buffer is not read past its end.
    std::string_view partial("12345", 2);
    EXPECT_EQ(leadingInteger(partial), 12);
    // The view covers only "0.1"; reading on to the terminator would give 0.125.
    EXPECT_EQ(leadingDouble(std::string_view("0.125", 3)), 0.1);
}

// A character of two to four bytes, or a byte that begins or continues none,
// at every place before, across and after a block of eight ASCII bytes.
TEST(Utf8, ValidityAtEveryPlaceInARunOfAscii) {
    // The invalid pieces are a lead byte alone, a continuation byte alone, a cut three-byte
    // sequence, an encoded surrogate, an overlong slash and a code point above U+10FFFF.
    const std::pair<const char*, bool> pieces[] = {
        {"\u00E9", true},       {"\u20AC", true},    {"\U0001F600", true}, {"\xC3", false},
        {"\xA9", false},        {"\xE2\x82", false}, {"\xED\xA0\x80", false}, {"\xC0\xAF", false},
        {"\xF4\x90\x80\x80", false},
    };
    for (const auto& [piece, valid] : pieces) {
        // Places 0 to 17 move the piece through two whole blocks of eight and one byte beyond, so
        // it also straddles each block boundary.
        for (std::size_t at = 0; at <= 17; ++at) {
            const std::string text = std::string(at, 'a') + piece + std::string(17 - at, 'b');
            EXPECT_EQ(platform::isValidUtf8(text), valid) << at << " " << piece;
            // Without the trailing letters a cut sequence meets the end of the input instead of a
            // wrong byte, which is a separate bounds case.
            EXPECT_EQ(platform::isValidUtf8(std::string(at, 'a') + piece), valid) << at << " at the end";
        }
    }
    EXPECT_TRUE(platform::isValidUtf8(""));
    EXPECT_TRUE(platform::isValidUtf8(std::string(64, 'x')));
}

TEST(NotificationCenter, DeliversByNameAndSenderUntilTheObservationEnds) {
    NotificationCenter center;
    int a = 0, b = 0;
    int senderA = 0, senderB = 0;
    std::string info;
    // A null sender matches posts from any sender, so this observer counts both MixtureChanged
    // posts made before the first check.
    Observation anySender = center.addObserver("MixtureChanged", nullptr, [&](const Notification& n) {
        ++a;
        auto it = n.userInfo.find("title");
        // The second post carries no user info; the test on the iterator keeps the title from the
        // first one.
        if (it != n.userInfo.end()) info = *it->second.string();
    });
    Observation onlyB = center.addObserver("MixtureChanged", &senderB, [&](const Notification&) { ++b; });
    center.post("MixtureChanged", &senderA, {{"title", Value("mix")}});
    center.post("MixtureChanged", &senderB);
    // The sender matches onlyB but the name does not, so neither counter moves.
    center.post("Site Changed", &senderB);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(info, "mix");
    onlyB.reset();
    center.post("MixtureChanged", &senderB);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(center.observerCount("MixtureChanged"), 1u);
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalled) {
    NotificationCenter center;
    // Declared ahead of the first observer because that observer's callback captures this handle
    // by reference and resets it.
    Observation second;
    int secondCalls = 0;
    Observation first = center.addObserver("X", nullptr, [&](const Notification&) { second.reset(); });
    second = center.addObserver("X", nullptr, [&](const Notification&) { ++secondCalls; });
    // The check relies on delivery in order of registration: if the second observer ran first, its
    // counter would already be 1.
    center.post("X", nullptr);
    EXPECT_EQ(secondCalls, 0);
}

namespace {
// Each change is bracketed by a will and a did call with the same key, kind and indexes. The list
// is altered between the two, so a prior notification still finds the old contents.
struct Mixture : PropertyObservable {
    std::vector<int> children;
    void insertChild(int c, std::size_t at) {
        willChange("children", ChangeKind::Insertion, {at});
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), c);
        didChange("children", ChangeKind::Insertion, {at});
    }
    void setTitle() {
        willChangeValueForKey("title");
        didChangeValueForKey("title");
    }
};
} // namespace

TEST(PropertyObserver, ListChangesArriveBeforeAndAfterWithIndexes) {
    Mixture m;
    static int context;
    std::vector<PropertyChange> seen;
    // The final true asks for a call before the change as well, so one insertion yields two
    // entries. The title change adds none because only "children" is observed.
    Observation o = m.addPropertyObserver(
        {"children"}, &context, [&](const PropertyChange& c) { seen.push_back(c); }, true);
    m.insertChild(5, 0);
    m.setTitle();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].prior);
    EXPECT_FALSE(seen[1].prior);
    EXPECT_EQ(seen[1].kind, ChangeKind::Insertion);
    EXPECT_EQ(seen[1].indexes, std::vector<std::size_t>{0});
    EXPECT_EQ(seen[1].context, &context);
    Mixture copy = m; // a copy starts without observers
    EXPECT_EQ(copy.propertyObserverCount(), 0u);
    o.reset();
    EXPECT_EQ(m.propertyObserverCount(), 0u);
}

// The first observers of an object may come from several threads at once;
// each is registered once, and a handle that outlives the object ends quietly.
TEST(PropertyObserver, FirstObserversFromSeveralThreadsAreAllKept) {
    auto m = std::make_unique<Mixture>();
    EXPECT_EQ(m->propertyObserverCount(), 0u);
    m->setTitle(); // nobody to tell
    constexpr int kThreads = 8;
    static int context;
    std::atomic<int> calls{0};
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<Observation> handles(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            handles[static_cast<std::size_t>(t)] =
                m->addPropertyObserver({"title"}, &context, [&](const PropertyChange& c) {
                    if (c.key == "title") ++calls;
                });
        });
    // Joining first makes the handles and registrations complete before this thread reads them.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(m->propertyObserverCount(), static_cast<std::size_t>(kThreads));
    m->setTitle();
    EXPECT_EQ(calls.load(), kThreads);
    // Moving transfers the registration, so resetting the new handle removes exactly one observer
    // and leaves seven.
    Observation moved = std::move(handles[0]);
    EXPECT_FALSE(handles[0].active());
    moved.reset();
    EXPECT_EQ(m->propertyObserverCount(), static_cast<std::size_t>(kThreads - 1));
    // The object goes before its seven remaining handles, so clearing them must not reach back
    // into it.
    m.reset();
    handles.clear(); // the object is gone: nothing to remove from
}

TEST(AttributedString, RunsSplitMergeAndDelete) {
    TextAttributes plain;
    TextAttributes bold = plain;
    bold.bold = true;
    AttributedString s("Ca3(PO4)2", plain);
    // Index 2 is the "3", so one run splits into lengths 2, 1 and 6.
    s.modifyAttributes(2, 1, [](TextAttributes& a) { a.baselineOffset = -3; });
    ASSERT_EQ(s.runs().size(), 3u);
    EXPECT_EQ(s.runs()[1].start, 2u);
    EXPECT_EQ(s.runs()[1].length, 1u);
    // An offset of zero makes the middle run equal to its neighbours again, and equal adjacent
    // runs must merge into one.
    s.modifyAttributes(2, 1, [](TextAttributes& a) { a.baselineOffset = 0; });
    EXPECT_EQ(s.runs().size(), 1u);
    s.append(" bold", bold);
    EXPECT_EQ(s.attributesAt(s.length() - 1), bold);
    // The nine characters are the whole plain run, so the bold run has to move back to start at 0.
    s.deleteCharacters(0, 9);
    EXPECT_EQ(s.string(), " bold");
    ASSERT_EQ(s.runs().size(), 1u);
    EXPECT_EQ(s.runs()[0].start, 0u);
    // A length past the end is clipped: from index 1 only four characters remain.
    EXPECT_EQ(s.substring(1, 100).string(), "bold");
    s.setAttributes(100, 5, plain); // outside: nothing happens
    EXPECT_EQ(s.runs().size(), 1u);
}
