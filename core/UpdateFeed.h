// The published-versions file of the update check and the comparison of its
// versions with the running one. The file is XML-like text; only a few of its
// parts matter and they are found by plain search, without an XML parser:
//
//   <versiondata name="Velmora" platform="Linux">
//     <versionlist>
//       <version number="7.1.3"/>
//       <version number="8.0"></version>
//     </versionlist>
//   </versiondata>
//
// The file may hold entries of several products and platforms; only the
// version list inside the running product's own entry is read. Nothing here
// keeps state; everything may run on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Answers larger than this are refused before they are read.
inline constexpr std::size_t kMaxUpdateFeedSize = 64 * 1024;

// The element of the tag name that begins at the first "<tag" of the text:
// with includeTags its whole text, tags included; without, the text between
// an opening tag written without attributes and its closing tag ("" for an
// element that closes itself). None when no such element is complete.
std::optional<std::string> substringFromString(std::string_view text, std::string_view tag,
                                               bool includeTags = false);

// The values of the attribute of every element of the tag name, in their order
// in the text (values between double quotes; empty ones left out). None for an
// empty argument; otherwise a list, perhaps empty.
std::optional<std::vector<std::string>>
arrayWithTagAttribute(std::string_view tag, std::string_view attribute, std::string_view text);

// Whether the text is a version number that versionNumberFromString reads
// whole: a one- or two-digit major, a one-digit minor, optionally a one-digit
// patch and then optionally a stage letter (d, p, a or b in either case) with
// a build of one or two digits.
bool isVersionText(std::string_view text);
// The major version: the integer before the first ".".
int majorVersion(std::string_view text);

// The published version numbers for the product on the platform: the version
// list inside the product's own versiondata element, keeping only well-formed
// version numbers. None when the text is not UTF-8, is larger than
// kMaxUpdateFeedSize, or holds no complete entry of the product with a list.
std::optional<std::vector<std::string>>
publishedVersionsFromFeed(std::string_view text, std::string_view productName, std::string_view platform);

// What a check tells the user.
struct UpdateVerdict {
    enum class Kind { UpToDate, Update, MajorRelease };
    Kind kind = Kind::UpToDate;
    // Update: the version text to get.
    std::string version;
    // MajorRelease: the newest major version published and the running one.
    int newMajor = 0;
    int currentMajor = 0;
};

// The newest update of the running major version when there is one (it goes
// before a new major release), else the newest major release, else up to date.
// Versions that are not well formed are passed over.
UpdateVerdict compareVersions(const std::vector<std::string>& published, std::string_view running);

} // namespace velmora
