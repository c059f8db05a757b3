// Text with attributes: runs of UTF-8 text, each with a font, colour, baseline
// offset, underline and overbar. Positions and lengths count bytes.
#pragma once

#include "platform/Color.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TextAttributes {
    std::string fontName; // empty: the system font
    double fontSize = 12.0;
    bool bold = false;
    bool italic = false;
    std::optional<Color> color;  // none: the default text colour
    double baselineOffset = 0.0; // points; positive raises
    int superscript = 0;         // script level: 1 superscript, -1 subscript
    bool underline = false;
    bool overbar = false;

    bool operator==(const TextAttributes&) const = default;
};

class AttributedString {
public:
    struct Run {
        std::size_t start = 0;
        std::size_t length = 0;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string_view text, const TextAttributes& attributes = {});

    const std::string& string() const { return text_; }
    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    // Runs in order, covering the whole text; neighbours differ in attributes.
    const std::vector<Run>& runs() const { return runs_; }

    void append(std::string_view text, const TextAttributes& attributes);
    void append(const AttributedString& other);
    void clear();

    // Sets or edits the attributes of a range (clipped to the text).
    void setAttributes(std::size_t start, std::size_t length, const TextAttributes& attributes);
    void modifyAttributes(std::size_t start, std::size_t length,
                          const std::function<void(TextAttributes&)>& edit);
    // The attributes at a position; the last run's (or defaults) past the end.
    TextAttributes attributesAt(std::size_t index) const;

    void deleteCharacters(std::size_t start, std::size_t length);
    AttributedString substring(std::size_t start, std::size_t length) const;

    bool operator==(const AttributedString&) const = default;

private:
    void splitAt(std::size_t position);
    void mergeRuns();

    std::string text_;
    std::vector<Run> runs_;
};

} // namespace platform
